/*
 * The program's trims, each a scan inward from both ends that stops at the first character kept,
 * with its own test of what to drop; inner characters are never looked at. The versions taking a
 * QStringView return a view into their input, and those taking a QString return the input itself
 * when nothing was removed.
 */
#include "common/Trim.h"

namespace common {

namespace {

template <typename Trimmed> QString trimmedBy(const QString &text, Trimmed trimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmed(text.at(begin)))
        ++begin;
    while (end > begin && trimmed(text.at(end - 1)))
        --end;
    // Nothing removed: the input comes back as it is, sharing its data instead of copying it.
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool isControl(QChar c)
{
    // U+0000..U+0020 by code, plus the rest of the control category (U+007F..U+009F, U+0085 among
    // them).
    return c.unicode() <= 0x20 || c.category() == QChar::Other_Control;
}

// QChar::isSpace, spelled out: the blanks QString::trimmed removes.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= 0x09 && u <= 0x0D);
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

} // namespace

QStringView trimAtOrBelowSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString trimControls(const QString &text)
{
    return trimmedBy(text, isControl);
}

QString trimBlanksAndControls(const QString &text)
{
    return trimmedBy(text, [](QChar c) { return isControl(c) || isSpace(c); });
}

QString trimSpaces(const QString &text)
{
    const QStringView trimmed = trimSpaces(QStringView(text));
    // Comparing sizes is enough: trimming only ever shortens, so the same size means nothing was
    // cut.
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

QStringView trimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace common
