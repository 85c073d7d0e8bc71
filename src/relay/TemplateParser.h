#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace relay {

// One template as stored in SmsPatern.
struct TemplateRow
{
    QString audience; // "s" students, "t" teachers
    QString code;     // the template's code at the SMS provider
    QString text;     // the template text
    QString flags;    // variable flags separated by "_"

    friend bool operator==(const TemplateRow &, const TemplateRow &) = default;
};

// What a template page yields.
struct TemplatePage
{
    // false: the page's first table with rows sat at a later slot than the
    // first; nothing is stored and SmsPatern keeps its rows (not an error).
    bool replace = true;
    // The rows to store, exact duplicates removed, in page order.
    QList<TemplateRow> rows;
};

// Reads the template page (the decoded answer of the template download) with
// the page tokenizer: the first table's rows, each value transformed as the
// relay's page format prescribes. Throws AppError for a page that cannot be
// read: an unterminated markup token ("LineNum:..." message), rows or table
// bodies with no table to go to, no table at all, a first table of fewer than
// four columns, or a first table without any template row.
TemplatePage parseTemplatePage(const QString &page);

// Replaces every row of SmsPatern by `rows` in one transaction (delete, then
// the insert of the rows through the common table expression table2, values
// bound). On any failure the transaction is rolled back, the old rows stay,
// and AppError carries the database's message.
void storeTemplates(const QSqlDatabase &db, const QList<TemplateRow> &rows);

// parseTemplatePage, then storeTemplates unless the page says to keep the
// old rows. On an error SmsPatern is unchanged.
void ParserHTMLSMS(const QString &page, const QSqlDatabase &db);

} // namespace relay
