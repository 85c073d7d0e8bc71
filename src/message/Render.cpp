/*
 * Fills %name% tokens in a template text. renderTemplate scans from each "%", measures a name with
 * nameLength, and replaces a closed token with the first field of that name. templateFields keeps
 * only the request fields that variableOfToken recognises, and renderMessage chains the two.
 */
#include "message/Render.h"

#include "message/Variables.h"

#include <algorithm>

namespace message {

namespace {

// ASCII only: a "%" followed by a Persian letter, a digit or a blank never opens a token.
bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// The length of the name at `from`, or 0 when none starts there.
qsizetype nameLength(const QString &text, qsizetype from)
{
    if (from >= text.size() || !isNameStart(text.at(from)))
        return 0;
    qsizetype n = 1;
    while (from + n < text.size() && isNameChar(text.at(from + n)))
        ++n;
    return n;
}

} // namespace

QString renderTemplate(const QString &text, const QList<QPair<QString, QString>> &fields,
                       QStringList *unfilled)
{
    QString out;
    out.reserve(text.size() + 64);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'%', i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype length = nameLength(text, open + 1);
        const qsizetype close = open + 1 + length;
        // In "%a %b%", the first "%" reads the name "a" but finds a blank, not "%", after it. That
        // "%" is copied, "a " follows as plain text, and "%b%" is then read as a token.
        if (length == 0 || close >= text.size() || text.at(close) != u'%') {
            // Not a token: the "%" stays and the search goes on after it, so
            // a "%" that closes nothing may still open the next token.
            out += u'%';
            i = open + 1;
            continue;
        }
        const QStringView name = QStringView(text).mid(open + 1, length);
        const auto field = std::find_if(fields.cbegin(), fields.cend(),
                                        [&](const auto &f) { return f.first == name; });
        if (field != fields.cend()) {
            out += field->second;
        } else {
            // length + 2 copies the name with both of its "%" signs, so an unfilled token reads
            // exactly as written.
            out += QStringView(text).mid(open, length + 2);
            if (unfilled && !unfilled->contains(name.toString()))
                unfilled->append(name.toString());
        }
        i = close + 1;
    }
    return out;
}

QList<QPair<QString, QString>> templateFields(const QList<QPair<QString, QString>> &requestFields)
{
    QList<QPair<QString, QString>> variables;
    for (const auto &field : requestFields)
        if (variableOfToken(field.first))
            variables.append(field);
    return variables;
}

QString renderMessage(const QString &text, const QList<QPair<QString, QString>> &requestFields,
                      QStringList *unfilled)
{
    return renderTemplate(text, templateFields(requestFields), unfilled);
}

} // namespace message
