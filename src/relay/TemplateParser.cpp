#include "relay/TemplateParser.h"

#include "common/AppError.h"
#include "common/Trim.h"
#include "store/Sql.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <optional>
#include <vector>

namespace relay {

namespace {

const QString kPlaceholder = QStringLiteral("_");
constexpr qsizetype kMaxValue = 256;         // characters kept of one value
constexpr qsizetype kErrorExcerpt = 100;     // characters of the page in the error
constexpr qsizetype kRowsPerStatement = 100; // keeps the compound SELECT well under SQLite's limits

// The first `n` characters (code points: a surrogate pair stays whole).
QString firstChars(QStringView s, qsizetype n)
{
    if (s.size() <= n)
        return s.toString();
    qsizetype i = 0;
    for (qsizetype count = 0; i < s.size() && count < n; ++count)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return s.first(i).toString();
}

bool has(QStringView text, QLatin1StringView what)
{
    return text.contains(what, Qt::CaseInsensitive);
}

// The normal form of a markup token: the first of these texts that the token
// contains anywhere, letter case ignored, stands for the whole token (so a
// comment that holds "<td" counts as a cell tag); a token that contains none
// is kept as it is.
QStringView classify(QStringView token)
{
    static const std::array<std::pair<QLatin1StringView, QString>, 10> forms{{
        {QLatin1StringView("<table"), QStringLiteral("<table>")},
        {QLatin1StringView("<thead"), QStringLiteral("<thead>")},
        {QLatin1StringView("<tr"), QStringLiteral("<tr>")},
        {QLatin1StringView("<th"), QStringLiteral("<th>")},
        {QLatin1StringView("<td"), QStringLiteral("<td>")},
        {QLatin1StringView("</table"), QStringLiteral("</table>")},
        {QLatin1StringView("</thead"), QStringLiteral("</thead>")},
        {QLatin1StringView("</tr"), QStringLiteral("</tr>")},
        {QLatin1StringView("</th"), QStringLiteral("</th>")},
        {QLatin1StringView("</td"), QStringLiteral("</td>")},
    }};
    for (const auto &[contains, normal] : forms)
        if (has(token, contains))
            return normal;
    return token;
}

class Parser
{
public:
    explicit Parser(const QString &page);
    TemplatePage run();

private:
    enum class Cell
    {
        None,
        Data,
        Header
    };
    struct Table
    {
        qsizetype columns = 0;
        qsizetype rowCount = 0;
        QList<std::array<QString, 4>> rows; // only kept for slot 0, first four values
    };

    qsizetype findClose(qsizetype from) const;
    qsizetype markupEnd(qsizetype start) const;
    void markup(QStringView token, qsizetype start);
    void textToken(QStringView token);
    void endRow(qsizetype start);
    void endBody(qsizetype start);
    Table &openSlot(bool *created = nullptr);
    void append(Table &table);
    int lineAt(qsizetype position) const;
    [[noreturn]] void unterminated(qsizetype start) const;

    QString m_text;
    QStringList m_rowList;
    bool m_capture = false;
    Cell m_lastCell = Cell::None;
    qsizetype m_headerCells = 0;
    bool m_inHead = false;
    qsizetype m_tableIndex = 0;
    std::vector<std::optional<Table>> m_slots;
};

Parser::Parser(const QString &page)
{
    // The text as the parser reads it: U+0000 ends it; spaces become "*",
    // then "_" becomes "=" (the stored template text and flags turn them
    // back).
    const qsizetype nul = page.indexOf(QChar(0));
    m_text = nul < 0 ? page : page.left(nul);
    QChar *c = m_text.data();
    for (qsizetype i = 0, n = m_text.size(); i < n; ++i) {
        if (c[i] == QLatin1Char(' '))
            c[i] = QLatin1Char('*');
        else if (c[i] == QLatin1Char('_'))
            c[i] = QLatin1Char('=');
    }
}

int Parser::lineAt(qsizetype position) const
{
    return 1 + int(QStringView(m_text).first(position).count(QLatin1Char('\n')));
}

void Parser::unterminated(qsizetype start) const
{
    throw AppError(QStringLiteral("LineNum:") + QString::number(lineAt(start)) +
                   QStringLiteral("خق·¨صزµ½Tag½لتّµم:") +
                   firstChars(QStringView(m_text).sliced(start), kErrorExcerpt));
}

// The quote-aware search: the first ">" outside double quotes from `from`.
qsizetype Parser::findClose(qsizetype from) const
{
    bool quoted = false;
    const QChar *c = m_text.constData();
    for (qsizetype i = from, n = m_text.size(); i < n; ++i) {
        if (c[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (c[i] == QLatin1Char('>') && !quoted)
            return i;
    }
    return -1;
}

// Where the markup token that starts at `start` ends (its ">"), by its form:
// a comment at "-->", a bracketed section at "]>", a processing instruction
// at "?>", a declaration or a tag at the first ">" outside double quotes; -1
// when the text ends first.
qsizetype Parser::markupEnd(qsizetype start) const
{
    const QStringView t(m_text);
    auto at = [&](qsizetype i) { return i < t.size() ? t[i] : QChar(0); };
    // Searches from `from` until `accept` takes a found ">"; -1 if none does.
    auto searchUntil = [&](qsizetype from, auto accept) -> qsizetype {
        for (;;) {
            const qsizetype close = findClose(from);
            if (close < 0 || accept(close))
                return close;
            from = close + 1;
        }
    };
    if (at(start + 1) == QLatin1Char('!')) {
        if (at(start + 2) == QLatin1Char('-'))
            return searchUntil(start + 3, [&](qsizetype g) {
                return t[g - 1] == QLatin1Char('-') && t[g - 2] == QLatin1Char('-');
            });
        if (at(start + 2) == QLatin1Char('['))
            return searchUntil(start + 3,
                               [&](qsizetype g) { return t[g - 1] == QLatin1Char(']'); });
        return findClose(start + 3);
    }
    if (at(start + 1) == QLatin1Char('?'))
        return searchUntil(start + 2, [&](qsizetype g) { return t[g - 1] == QLatin1Char('?'); });
    return findClose(start + 2);
}

Parser::Table &Parser::openSlot(bool *created)
{
    if (qsizetype(m_slots.size()) < m_tableIndex + 1)
        m_slots.resize(size_t(m_tableIndex + 1));
    std::optional<Table> &slot = m_slots[size_t(m_tableIndex)];
    if (created)
        *created = !slot.has_value();
    if (!slot)
        slot.emplace();
    return *slot;
}

void Parser::append(Table &table)
{
    ++table.rowCount;
    if (m_tableIndex != 0)
        return; // rows of later tables are never stored
    std::array<QString, 4> row;
    for (qsizetype i = 0; i < qMin<qsizetype>(4, table.columns); ++i)
        row[size_t(i)] = i < m_rowList.size() ? firstChars(m_rowList[i], kMaxValue) : kPlaceholder;
    table.rows.append(std::move(row));
}

// A row ends. Header cells start the table at the current slot afresh, one
// column a header cell (the header itself is not kept); a data row under a
// header goes to that table, an error when there is none; a row without
// header cells, outside a head section, goes to the table at the current
// slot, the first such row fixing its column count.
void Parser::endRow(qsizetype start)
{
    if (m_headerCells > 0 && m_lastCell == Cell::Header) {
        Table &table = openSlot();
        table.rows.clear();
        table.rowCount = 0;
        table.columns = m_rowList.size();
    } else if (m_headerCells > 0) {
        if (qsizetype(m_slots.size()) <= m_tableIndex || !m_slots[size_t(m_tableIndex)])
            throw AppError(QStringLiteral("صفحه قالب پیامک ها در سطر %1 ردیفی دارد که به هیچ "
                                          "جدولی تعلق ندارد")
                               .arg(lineAt(start)));
        append(*m_slots[size_t(m_tableIndex)]);
    } else if (!m_inHead && !m_rowList.isEmpty()) {
        bool created = false;
        Table &table = openSlot(&created);
        if (created)
            table.columns = m_rowList.size();
        append(table);
    }
}

// A table body ends: header cells are counted from zero again. After data
// cells, an error when no slot reaches the current one; when the body's last
// row held a real value (not only "_", quotes and control characters), the
// rows that follow go to the next slot.
void Parser::endBody(qsizetype start)
{
    m_headerCells = 0;
    if (m_lastCell != Cell::Data)
        return;
    if (qsizetype(m_slots.size()) <= m_tableIndex)
        throw AppError(QStringLiteral("صفحه قالب پیامک ها در سطر %1 بدنه جدولی دارد که به هیچ "
                                      "جدولی تعلق ندارد")
                           .arg(lineAt(start)));
    if (!m_slots[size_t(m_tableIndex)])
        return;
    bool filled = m_rowList.size() >= 2;
    if (m_rowList.size() == 1) {
        for (const QChar c : m_rowList.first())
            if (c != QLatin1Char('_') && c != QLatin1Char('"') && c.unicode() > 0x20) {
                filled = true;
                break;
            }
    }
    if (filled)
        ++m_tableIndex;
}

// A markup token, in its normal form: starts tables, head sections and rows;
// turns capture on for the text that follows a cell tag (or a "k-input"
// element) and off after any other markup; ends rows, head sections and
// bodies. A table closed after data cells sends the rows that follow to the
// next slot.
void Parser::markup(QStringView token, qsizetype start)
{
    const QStringView t = classify(token);
    if (has(t, QLatin1StringView("<table>"))) {
        m_headerCells = 0;
        m_rowList.clear();
    }
    if (has(t, QLatin1StringView("<thead>")))
        m_inHead = true;
    if (has(t, QLatin1StringView("<tr>")))
        m_rowList.clear();
    const bool td = has(t, QLatin1StringView("<td>"));
    const bool th = has(t, QLatin1StringView("<th>"));
    if (td || th || has(t, QLatin1StringView("class=\"k-input\""))) {
        m_capture = true;
        if (td)
            m_lastCell = Cell::Data;
        if (th) {
            m_lastCell = Cell::Header;
            ++m_headerCells;
        }
    } else {
        m_capture = false;
    }
    if (has(t, QLatin1StringView("</tr>")))
        endRow(start);
    if (has(t, QLatin1StringView("</thead>")))
        m_inHead = false;
    if (has(t, QLatin1StringView("</tbody>")))
        endBody(start);
    if (has(t, QLatin1StringView("</table>")) && m_lastCell == Cell::Data)
        ++m_tableIndex;
}

// A text token: dropped unless it directly follows a cell tag; otherwise one
// value of the row, trimmed of control characters ("_" when nothing is
// left), with CR LF pairs removed and "/" made ".".
void Parser::textToken(QStringView token)
{
    if (!m_capture)
        return;
    const QStringView trimmed = common::trimAtOrBelowSpace(token);
    if (trimmed.isEmpty()) {
        m_rowList.append(kPlaceholder);
        return;
    }
    QString value = trimmed.toString();
    value.remove(QStringLiteral("\r\n"));
    value = common::trimAtOrBelowSpace(value).toString();
    value.replace(QLatin1Char('/'), QLatin1Char('.'));
    m_rowList.append(value);
}

TemplatePage Parser::run()
{
    const QStringView text(m_text);
    qsizetype pos = 0;
    while (pos < text.size()) {
        if (text[pos] != QLatin1Char('<')) {
            qsizetype next = text.indexOf(QLatin1Char('<'), pos);
            if (next < 0)
                next = text.size();
            textToken(text.sliced(pos, next - pos));
            pos = next;
            continue;
        }
        const qsizetype close = markupEnd(pos);
        if (close < 0)
            unterminated(pos);
        markup(text.sliced(pos, close - pos + 1), pos);
        pos = close + 1;
    }

    // A page without any table fails. A first table that started at a later
    // slot stores nothing and keeps the old rows; that is no error.
    if (m_slots.empty())
        throw AppError(QStringLiteral("در پاسخ سرور جدولی از قالب پیامک ها پیدا نشد"));
    TemplatePage page;
    if (!m_slots[0]) {
        page.replace = false;
        return page;
    }
    // The first table's rows become the templates: it needs a row and four
    // columns; "*" in the text is a space again and "=" in the flags a "_".
    const Table &table = *m_slots[0];
    if (table.rowCount == 0)
        throw AppError(QStringLiteral("جدول قالب پیامک ها در پاسخ سرور هیچ قالبی ندارد؛ قالب های "
                                      "پیشین نگه داشته شدند"));
    if (table.columns < 4)
        throw AppError(QStringLiteral("جدول قالب پیامک ها در پاسخ سرور کمتر از چهار ستون دارد"));
    QSet<QString> seen;
    for (const std::array<QString, 4> &v : table.rows) {
        TemplateRow row{v[0], v[1], v[2], v[3]};
        row.text.replace(QLatin1Char('*'), QLatin1Char(' '));
        row.flags.replace(QLatin1Char('='), QLatin1Char('_'));
        const QString key =
            row.audience + QChar(0) + row.code + QChar(0) + row.text + QChar(0) + row.flags;
        if (seen.contains(key))
            continue; // the compound SELECT joins with UNION: equal rows once
        seen.insert(key);
        page.rows.append(std::move(row));
    }
    return page;
}

// The columns of SmsPatern and the field of a template row each holds, in the
// order a row's values are bound.
struct TemplateColumn
{
    QLatin1StringView column;
    QString TemplateRow::*field;
};
constexpr std::array<TemplateColumn, 4> kTemplateColumns = {{
    {QLatin1StringView("sort"), &TemplateRow::audience},
    {QLatin1StringView("paternmatn"), &TemplateRow::text},
    {QLatin1StringView("paterncode"), &TemplateRow::code},
    {QLatin1StringView("panelcode"), &TemplateRow::flags},
}};

QString insertStatement(qsizetype rows)
{
    QStringList values;
    for (const TemplateColumn &c : kTemplateColumns)
        values << QStringLiteral("? as ") + c.column;
    const QString select = QStringLiteral("SELECT ") + values.join(QStringLiteral(", "));
    QStringList selects;
    for (qsizetype i = 0; i < rows; ++i)
        selects << select;
    return QStringLiteral("with table2 as (") + selects.join(QStringLiteral(" union ")) +
           QStringLiteral(
               ")  INSERT INTO   SmsPatern( sort, paterncode,  paternmatn,  panelcode)   ") +
           QStringLiteral("  select sort,  paterncode,  paternmatn,  panelcode from table2  ");
}

} // namespace

TemplatePage parseTemplatePage(const QString &page)
{
    return Parser(page).run();
}

void storeTemplates(const QSqlDatabase &db, const QList<TemplateRow> &rows)
{
    store::Transaction transaction(db);
    store::exec(db, QStringLiteral("   delete from SmsPatern  where 1=1   "));
    // The rows go in slices, so that a long list stays within SQLite's limits
    // on compound SELECTs; the list holds no duplicates, so the slices store
    // what one statement would.
    QSqlQuery full(db);
    bool fullPrepared = false;
    for (qsizetype first = 0; first < rows.size(); first += kRowsPerStatement) {
        const qsizetype count = qMin(kRowsPerStatement, rows.size() - first);
        QSqlQuery partial(db);
        QSqlQuery &query = count == kRowsPerStatement ? full : partial;
        if (&query == &partial || !fullPrepared) {
            query = store::prepare(db, insertStatement(count));
            fullPrepared = fullPrepared || &query == &full;
        }
        int index = 0;
        for (qsizetype i = first; i < first + count; ++i) {
            for (const TemplateColumn &c : kTemplateColumns)
                query.bindValue(index++, rows[i].*c.field);
        }
        store::exec(query);
    }
    transaction.commit();
}

void ParserHTMLSMS(const QString &page, const QSqlDatabase &db)
{
    const TemplatePage parsed = parseTemplatePage(page);
    if (parsed.replace)
        storeTemplates(db, parsed.rows);
}

} // namespace relay
