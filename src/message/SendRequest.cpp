#include "message/SendRequest.h"

#include <array>

namespace message {

const QStringList kTemplateVariables = {
    QStringLiteral("stuname"), QStringLiteral("school"),  QStringLiteral("day"),
    QStringLiteral("date"),    QStringLiteral("time"),    QStringLiteral("jalase"),
    QStringLiteral("dars"),    QStringLiteral("marasem"), QStringLiteral("mahal"),
    QStringLiteral("ellat"),   QStringLiteral("mony")};

const QString kNotUsed = QStringLiteral("-1");

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control;
}

// The variables' columns, in kTemplateVariables' order.
constexpr std::array<QString QueuedMessage::*, 11> kVariableColumns = {
    &QueuedMessage::stuname, &QueuedMessage::school, &QueuedMessage::day,  &QueuedMessage::date,
    &QueuedMessage::time,    &QueuedMessage::jalase, &QueuedMessage::dars, &QueuedMessage::marasem,
    &QueuedMessage::mahal,   &QueuedMessage::ellat,  &QueuedMessage::mony};

// Empty text, never null: a NULL column is sent as an empty value.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

QString trimBlanks(const QString &value)
{
    qsizetype b = 0, e = value.size();
    while (b < e && isBlank(value.at(b)))
        ++b;
    while (e > b && isBlank(value.at(e - 1)))
        --e;
    return value.mid(b, e - b);
}

bool isNotUsed(const QString &value)
{
    return trimBlanks(value) == kNotUsed;
}

QString recipientText(const QueuedMessage &row)
{
    const QString name = trimBlanks(row.stuname);
    const QString phone = trimBlanks(row.SmsRecivier);
    if (name.isEmpty() || isNotUsed(name))
        return phone;
    return phone.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, phone);
}

QList<Field> requestFields(const account::Account &account, const QueuedMessage &row)
{
    QList<Field> fields{
        {QStringLiteral("user"), text(account.UserName)},
        {QStringLiteral("pass"), text(account.Password)},
        {QStringLiteral("toNum"), text(row.SmsRecivier)},
        {QStringLiteral("pattern_code"), text(row.paterncode)},
    };
    for (std::size_t i = 0; i < kVariableColumns.size(); ++i) {
        const QString &value = row.*kVariableColumns[i];
        if (!isNotUsed(value))
            fields.append({kTemplateVariables.at(qsizetype(i)), text(value)});
    }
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
