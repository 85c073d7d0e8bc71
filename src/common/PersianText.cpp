#include "common/PersianText.h"

#include <bitset>

namespace common {

namespace {

constexpr char16_t kKashida = 0x0640;
constexpr char16_t kPersianYeh = 0x06CC;
constexpr char16_t kPersianKaf = 0x06A9;

// What a character becomes in the folded text: itself, another one, or
// nothing (0).
char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u;
    switch (u) {
    case 0x064A: // Arabic yeh
    case 0x0649: // alef maksura, the yeh without dots of some keyboards
        return kPersianYeh;
    case 0x0643: // Arabic kaf
        return kPersianKaf;
    case kKashida:
        return 0;
    default:
        break;
    }
    if (c.category() == QChar::Other_Format)
        return 0;
    if (c.isDigit())
        return char16_t(u'0' + c.digitValue());
    return u;
}

// Which characters of the basic plane folded() changes, worked out once
// from folded() itself: a search scans every cell it compares, and most
// cells need no change.
class Changed
{
public:
    Changed()
    {
        for (char32_t u = 0; u <= 0xFFFF; ++u)
            m_changed[u] = folded(QChar(char16_t(u))) != u;
    }
    bool operator[](char16_t u) const { return m_changed[u]; }

private:
    std::bitset<0x10000> m_changed;
};

const Changed &changed()
{
    static const Changed table;
    return table;
}

// The index of the first character that folds to something else; -1.
qsizetype firstChange(QStringView text)
{
    const Changed &table = changed();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (table[text[i].unicode()])
            return i;
    return -1;
}

QString foldFrom(QStringView text, qsizetype first)
{
    QString out;
    out.reserve(text.size());
    out.append(text.left(first));
    for (qsizetype i = first; i < text.size(); ++i)
        if (const char16_t u = folded(text[i]))
            out.append(QChar(u));
    return out;
}

} // namespace

QString persianFold(QStringView text)
{
    const qsizetype first = firstChange(text);
    return first < 0 ? text.toString() : foldFrom(text, first);
}

QString persianFold(const QString &text)
{
    const qsizetype first = firstChange(text);
    return first < 0 ? text : foldFrom(text, first);
}

bool persianFoldKeepsUtf8(const char *utf8, qsizetype bytes)
{
    const Changed &table = changed();
    const auto *b = reinterpret_cast<const unsigned char *>(utf8);
    for (qsizetype i = 0; i < bytes;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        char32_t code = 0;
        if ((lead & 0xE0) == 0xC0 && i + 1 < bytes) {
            code = char32_t(lead & 0x1F) << 6 | (b[i + 1] & 0x3F);
            i += 2;
        } else if ((lead & 0xF0) == 0xE0 && i + 2 < bytes) {
            code = char32_t(lead & 0x0F) << 12 | char32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
            i += 3;
        } else if ((lead & 0xF8) == 0xF0 && i + 3 < bytes) {
            i += 4; // beyond the basic plane: a pair of surrogates, which stay
            continue;
        } else {
            return false;
        }
        if (table[char16_t(code)])
            return false;
    }
    return true;
}

bool samePersianText(QStringView a, QStringView b)
{
    return persianFold(a) == persianFold(b);
}

} // namespace common
