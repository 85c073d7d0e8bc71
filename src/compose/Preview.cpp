/*
 * Computes the compose dialog's preview. readMarkedRecipients loads the marked rows with their
 * stop-list flag. MessagePreview::setRecipients counts them once and puts them in groups whose
 * names yield the same number of parts. summarize renders the template for the first recipient and
 * then once per group to total the parts. recipientRowsQuery and unmarkRecipients pass all rowids
 * as one JSON value that json_each expands.
 */
#include "compose/Preview.h"

#include "common/Trim.h"
#include "message/MobileNumber.h"
#include "message/OptOut.h"
#include "message/Render.h"
#include "message/SendRequest.h"
#include "message/SqlFunctions.h"
#include "store/Sql.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace compose {

namespace {

// A name whose every character takes one unit in either encoding and that
// is sent as it is: such names change a text's parts only by their length
// and by whether they are in the GSM alphabet.
bool isPlainName(const QString &name)
{
    // A surrogate or a GSM extension character takes two units in one encoding, so such a name
    // cannot be grouped by its length alone. Names that isNotUsed flags are also kept out of the
    // length groups.
    for (const QChar c : name)
        if (c.isSurrogate() || message::isGsmExtension(c.unicode()))
            return false;
    return !message::isNotUsed(name);
}

} // namespace

QList<MarkedRecipient> readMarkedRecipients(const QSqlDatabase &db, store::RosterKind audience)
{
    const store::RosterTable &r = store::rosterTable(audience);
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT rowid, %1, %2, %3, %4 FROM %5 WHERE sel = 1 "
                                                 "ORDER BY rowid")
                                      .arg(r.nameSql(), r.codeColumn, r.numberColumn,
                                           message::optedOutSql(r.numberColumn), r.table));
    QList<MarkedRecipient> recipients;
    while (q.next())
        recipients.append({q.value(0).toLongLong(), store::textOf(q.value(1)),
                           store::textOf(q.value(2)), store::textOf(q.value(3)),
                           q.value(4).toInt() != 0});
    return recipients;
}

RecipientRowsQuery recipientRowsQuery(store::RosterKind audience, const QList<qint64> &rowids)
{
    const store::RosterTable &r = store::rosterTable(audience);
    return {QStringLiteral("SELECT rowid, sel, %1 AS stuname, %2, %3 FROM %4 WHERE rowid IN "
                           "(SELECT value FROM json_each(?)) ORDER BY rowid")
                .arg(r.nameSql(), r.codeColumn, r.numberColumn, r.table),
            {store::jsonIds(rowids)}};
}

int unmarkRecipients(const QSqlDatabase &db, store::RosterKind audience,
                     const QList<qint64> &rowids)
{
    QSqlQuery q = store::exec(db,
                              QStringLiteral("UPDATE %1 SET sel = 0 WHERE rowid IN "
                                             "(SELECT value FROM json_each(?))")
                                  .arg(store::rosterTable(audience).table),
                              {store::jsonIds(rowids)});
    return q.numRowsAffected();
}

QString previewText(const QString &templateText, const VariableValues &values,
                    const std::optional<QString> &name)
{
    message::QueuedMessage row;
    // Each variable's value is stored through its member pointer, looked up by the variable's
    // flag, so rendering sees the same fields generation stores.
    for (const message::Variable &v : message::kVariables)
        row.*v.member = values.values.at(v.flag);
    if (values.nameUsed)
        row.recipientName = name ? *name : message::kNotUsed;
    return message::renderMessage(templateText, message::requestFields({}, row));
}

void MessagePreview::setRecipients(QList<MarkedRecipient> recipients)
{
    m_recipients = std::move(recipients);
    m_groups.clear();
    m_withoutMobile = 0;
    m_optedOut = 0;
    m_sharedNumbers = 0;
    QHash<QString, int> messagesTo;     // number -> messages
    QHash<qint64, std::size_t> plain;   // (alphabet, length) -> group
    QHash<QString, std::size_t> others; // the name itself -> group
    for (const MarkedRecipient &r : std::as_const(m_recipients)) {
        if (!message::isMobileNumber(r.number))
            ++m_withoutMobile;
        // Opted-out recipients are still counted in m_withoutMobile, which is checked first, but
        // they stay out of the shared-number count and the groups. This matches summarize's
        // messages, which is all recipients minus the opted-out ones.
        if (r.optedOut) {
            ++m_optedOut;
            continue;
        }
        if (const QString number = common::trimBlanksAndControls(r.number); !number.isEmpty())
            if (++messagesTo[message::numberKey(number)] == 2)
                ++m_sharedNumbers;
        const std::size_t next = m_groups.size();
        // groupOf returns the key's existing group or registers the key under next, the index a
        // new group would take. group == next then means this recipient opened a new group.
        const auto groupOf = [next](auto &groups, const auto &key) {
            auto it = groups.find(key);
            if (it == groups.end())
                it = groups.insert(key, next);
            return *it;
        };
        const std::size_t group =
            isPlainName(r.name)
                ? groupOf(plain, (qint64(message::isGsm7(r.name)) << 32) | qint64(r.name.size()))
                : groupOf(others, r.name);
        if (group == next)
            m_groups.push_back({r.name, 0});
        ++m_groups[group].count;
    }
}

QList<MarkedRecipient> MessagePreview::withoutMobileNumber() const
{
    QList<MarkedRecipient> listed;
    for (const MarkedRecipient &r : m_recipients)
        if (!message::isMobileNumber(r.number))
            listed.append(r);
    return listed;
}

MessagePreview::Summary MessagePreview::summarize(const QString &templateText,
                                                  const VariableValues &values) const
{
    Summary s;
    s.messages = int(m_recipients.size()) - m_optedOut;
    s.text = previewText(templateText, values,
                         m_recipients.isEmpty() ? std::nullopt
                                                : std::optional(m_recipients.first().name));
    s.size = message::smsSize(s.text);
    s.mostParts = s.size.parts;
    // With no name token, each message has the first text's parts. For example, 40 messages of 2
    // parts give 80.
    if (!values.nameUsed) {
        // Everyone reads the same text.
        s.parts = qint64(s.messages) * s.size.parts;
        return s;
    }
    // mostParts starts from the first recipient's text and rises to the largest group's parts.
    // Opted-out recipients add nothing, because they are in no group.
    for (const Group &g : m_groups) {
        const int parts = message::smsSize(previewText(templateText, values, g.name)).parts;
        s.parts += qint64(g.count) * parts;
        s.mostParts = std::max(s.mostParts, parts);
    }
    return s;
}

} // namespace compose
