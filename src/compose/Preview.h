#pragma once

#include "compose/Generation.h"
#include "compose/Templates.h"
#include "message/SmsParts.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace compose {

// A marked recipient as generation would queue it.
struct MarkedRecipient
{
    qint64 rowid = -1;
    QString name;   // stuname (RosterTable::nameSql): null when a part of the name is NULL
    QString code;   // StudentCode or teacherCode, as stored
    QString number; // SmsNumber or Telephone, as stored (null for NULL)
    bool optedOut = false; // the number is on the stop list: generation makes no message
};

// The marked recipients (sel = 1) of the audience's table, in the table's
// stored order (the order generation queues them), each with whether its
// number is on the stop list. Throws AppError with the
// database's message.
QList<MarkedRecipient> readMarkedRecipients(const QSqlDatabase &db, store::RosterKind audience);

// The rows of the audience's table with these rowids, for a list that can
// unmark them: rowid, sel, the name as stuname, the code, the number, in
// rowid order; the rowids are one bound value.
struct RecipientRowsQuery
{
    QString sql;
    QVariantList values;
};
RecipientRowsQuery recipientRowsQuery(store::RosterKind audience, const QList<qint64> &rowids);

// Unmarks (sel = 0) the rows of the audience's table with these rowids; the
// rowids are one bound value. Returns the rows written. Throws AppError with
// the database's message.
int unmarkRecipients(const QSqlDatabase &db, store::RosterKind audience,
                     const QList<qint64> &rowids);

// The text a recipient reads: the template text filled as the relay fills it
// from the send request of the recipient's queued row (message::renderMessage
// over message::requestFields): the values generation stores, a variable
// holding "-1" left out of the request so its token stays as it stands, NULL
// sent as empty text, unknown tokens left alone. `name` is the recipient's
// stuname when the template uses the name; with no recipient (nullopt) the
// name's token stays as it stands.
QString previewText(const QString &templateText, const VariableValues &values,
                    const std::optional<QString> &name);

// The preview of the compose dialog: what the first marked recipient reads
// and what all of them cost together. The recipients are read once (when
// the dialog shows or the marks change); summarize() runs on every keystroke
// and costs one rendering a kind of name, not one a recipient: a name of
// characters that each take one unit changes a text's parts only by its
// length and alphabet, so recipients are counted in groups of those.
class MessagePreview
{
public:
    struct Summary
    {
        QString text;          // what the first marked recipient reads
        message::SmsSize size; // its length and parts
        int messages = 0;      // one a marked recipient not on the stop list
        qint64 parts = 0;      // the parts of all of them together
        // The parts of the longest message (names differ in length); the
        // first text's when no recipient is marked.
        int mostParts = 0;
    };
    // More parts than this in one message is worth a word before it is
    // queued for everyone: each part is paid for.
    static constexpr int kPartsWithoutWarning = 2;
    static bool manyParts(const Summary &s) { return s.mostParts > kPartsWithoutWarning; }

    void setRecipients(QList<MarkedRecipient> recipients);
    const QList<MarkedRecipient> &recipients() const { return m_recipients; }

    // The marked recipients whose number is not a mobile number
    // (isMobileNumber), in the order read.
    QList<MarkedRecipient> withoutMobileNumber() const;
    int withoutMobileNumberCount() const { return m_withoutMobile; }
    // The marked recipients whose number is on the stop list: no message is
    // made for them, and they count in none of the figures below.
    int optedOutCount() const { return m_optedOut; }
    // How many numbers would get more than one message (siblings sharing a
    // parent's number): each message still names its own recipient. A
    // mobile number is counted as the number it is however it is written
    // (message::numberKey); blank numbers do not count.
    int sharedNumberCount() const { return m_sharedNumbers; }

    Summary summarize(const QString &templateText, const VariableValues &values) const;

private:
    struct Group
    {
        QString name; // one name of the group: all of them give the same parts
        int count = 0;
    };

    QList<MarkedRecipient> m_recipients;
    std::vector<Group> m_groups;
    int m_withoutMobile = 0;
    int m_optedOut = 0;
    int m_sharedNumbers = 0;
};

} // namespace compose
