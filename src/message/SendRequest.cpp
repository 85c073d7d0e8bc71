#include "message/SendRequest.h"

#include "common/Trim.h"
#include "message/MobileNumber.h"

namespace message {

namespace {

// Empty text, never null: a NULL column is sent as an empty value.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

QString recipientText(const QueuedMessage &row)
{
    const QString name = common::trimBlanksAndControls(row.recipientName);
    const QString phone = common::trimBlanksAndControls(row.number);
    if (name.isEmpty() || isNotUsed(name))
        return phone;
    return phone.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, phone);
}

namespace {

// The variable fields of `row`, in flag order, the unused left out.
void appendVariables(QList<Field> &fields, const QueuedMessage &row)
{
    for (const Variable &v : kVariables) {
        const QString &value = row.*v.member;
        if (!isNotUsed(value))
            fields.append({QString(v.token), text(value)});
    }
}

} // namespace

QString variableFields(const QueuedMessage &row)
{
    QList<Field> fields;
    appendVariables(fields, row);
    return encodeForm(fields);
}

QList<Field> requestFields(const account::Account &account, const QueuedMessage &row)
{
    QList<Field> fields{
        {QStringLiteral("user"), text(account.userName)},
        {QStringLiteral("pass"), text(account.password)},
        {QStringLiteral("toNum"), canonicalMobile(row.number).value_or(text(row.number))},
        {QStringLiteral("pattern_code"), text(row.templateCode)},
    };
    appendVariables(fields, row);
    return fields;
}
QString encodeForm(const QList<Field> &fields)
{
    // The application/x-www-form-urlencoded serializer: ASCII letters and
    // digits and "*-._" stay, a blank becomes "+", every other byte of the
    // UTF-8 form becomes %XX.
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    bool first = true;
    for (const Field &field : fields) {
        if (!first)
            out += '&';
        first = false;
        out += field.first.toUtf8();
        out += '=';
        for (const char ch : field.second.toUtf8()) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_') {
                out += char(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
    }
    return QString::fromLatin1(out);
}

QString requestBody(const account::Account &account, const QueuedMessage &row)
{
    return encodeForm(requestFields(account, row));
}

} // namespace message
