/*
 * Reads .xlsx packages held in memory through libzip. Package opens the archive and rejects any
 * encrypted entry. PartXml streams one part through QXmlStreamReader, inflating 64 KiB at a time
 * under a size cap. The constructor follows relationships from the package root to the workbook
 * part, its shared-strings part and each worksheet part. readSheet walks one sheet's rows in
 * order, stops past lastRow and stores only cells inside the window; shared-string cells are
 * collected and filled afterwards in one forward pass over the shared-strings part. Broken
 * structure throws WorkbookError with Damaged, and an unusable cell value throws BadCell with the
 * cell's name.
 */
#include "roster/XlsxReader.h"

#include "roster/WorkbookError.h"
#include "roster/Zip.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace roster {

namespace {

using Reason = WorkbookError::Reason;
using Token = QXmlStreamReader::TokenType;

// The last row and column a sheet can have (1-based).
constexpr int kMaxRow = 1048576;
// These limits bound both parseCellName and the row numbers read in readSheet.
constexpr int kMaxColumn = 16384;

// Because it never returns, callers can use it on paths where a value would otherwise be needed.
[[noreturn]] void damaged(const QString &what)
{
    throw WorkbookError(Reason::Damaged, what);
}

// Compares the local name only, so a namespace prefix does not matter.
bool is(QStringView name, QLatin1StringView what)
{
    return name == what;
}

// Texts in the package may carry characters as "_xHHHH_" (ST_Xstring).
QString unescaped(QString text)
{
    // Texts without "_x" are returned unchanged, without a copy.
    if (!text.contains(QLatin1StringView("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A match needs seven characters: "_x", four hex digits and "_", so "_x0041_" becomes "A".
        // If the four characters are not hex, the underscore is kept and scanning continues at the
        // next character.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' &&
            text.at(i + 6) == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// "B12" as 0-based row 11 and column 1; false when it is not a cell name.
bool parseCellName(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    int c = 0;
    // Only ASCII letters count, in either case, read as bijective base 26: "AB" is 1×26 + 2 = 28,
    // so column 27. The limit is checked after every letter and every digit, so neither value can
    // overflow.
    while (i < ref.size() && ref.at(i).isLetter() && ref.at(i).unicode() < 128) {
        c = c * 26 + (ref.at(i).toUpper().unicode() - u'A' + 1);
        if (c > kMaxColumn)
            return false;
        ++i;
    }
    // Rejects names with no letters, and names with no digits after the letters.
    if (i == 0 || i == ref.size())
        return false;
    int r = 0;
    for (; i < ref.size(); ++i) {
        const char16_t d = ref.at(i).unicode();
        if (d < u'0' || d > u'9')
            return false;
        r = r * 10 + (d - u'0');
        if (r > kMaxRow)
            return false;
    }
    // A row number of 0 is rejected, so "A0" is not a cell name.
    if (r < 1)
        return false;
    row = r - 1;
    column = c - 1;
    return true;
}

// The folder of a part ("xl/" for "xl/workbook.xml").
QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// The relationships part of a part.
QString relsOf(const QString &part)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". A name without a slash gives "_rels/"
    // plus the name plus ".rels".
    const qsizetype slash = part.lastIndexOf(u'/');
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// A relationship's target as a part name.
QString resolve(const QString &from, const QString &target)
{
    // A target starting with "/" is taken from the package root; any other target is joined to the
    // folder of `from`. For example, "worksheets/sheet1.xml" from "xl/workbook.xml" becomes
    // "xl/worksheets/sheet1.xml". After cleanPath, a path that still leads above the root is
    // treated as damage.
    QString path = target.startsWith(u'/') ? target.mid(1) : folderOf(from) + target;
    path = QDir::cleanPath(path);
    if (path.isEmpty() || path.startsWith(QLatin1StringView("..")) || path.startsWith(u'/'))
        damaged(QStringLiteral("relationship target %1").arg(target));
    return path;
}

} // namespace

// The zip archive, opened over the bytes in memory.
class XlsxReader::Package
{
public:
    // The buffer source reads the bytes of `file` in place and does not free them, so they must
    // stay alive as long as the archive. If opening fails, the source is freed here; once opened,
    // the archive owns it.
    explicit Package(const QByteArray &file)
    {
        zip_error_t error;
        libzip().error_init(&error);
        zip_source_t *source =
            libzip().source_buffer_create(file.constData(), zip_uint64_t(file.size()), 0, &error);
        if (source)
            m_zip = libzip().open_from_source(source, ZIP_RDONLY, &error);
        if (!m_zip) {
            const QString why = QString::fromUtf8(libzip().error_strerror(&error));
            libzip().error_fini(&error);
            if (source)
                libzip().source_free(source);
            throw WorkbookError(Reason::NotAWorkbook, QStringLiteral("zip: %1").arg(why));
        }
        libzip().error_fini(&error);
        // A package with an encrypted entry cannot be read at all.
        const zip_int64_t count = libzip().get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            if (libzip().stat_index(m_zip, zip_uint64_t(i), 0, &st) == 0 &&
                (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
                // The constructor is throwing, so the destructor will not run; the archive is
                // therefore discarded here first.
                libzip().discard(m_zip);
                throw WorkbookError(Reason::Encrypted);
            }
        }
    }
    ~Package() { libzip().discard(m_zip); }
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    zip_t *zip() const { return m_zip; }

private:
    zip_t *m_zip = nullptr;
};

namespace {

// One part of the package, read as XML while it is inflated, in pieces.
class PartXml
{
public:
    // The name is looked up case-insensitively. A missing part is not an error: m_file stays null
    // and exists() returns false. When the size is known, it is checked against the cap before any
    // data is inflated.
    PartXml(zip_t *zip, const QString &name, qint64 cap) : m_name(name), m_cap(cap)
    {
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = libzip().name_locate(zip, utf8.constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return;
        zip_stat_t st;
        if (libzip().stat_index(zip, zip_uint64_t(index), 0, &st) != 0)
            damaged(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(libzip().strerror(zip))));
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(cap))
            throw WorkbookError(Reason::TooLarge,
                                QStringLiteral("%1: %2 MB").arg(name).arg(st.size >> 20));
        if ((st.valid & ZIP_STAT_COMP_METHOD) &&
            !libzip().compression_method_supported(st.comp_method, 0))
            damaged(QStringLiteral("%1: compression method %2").arg(name).arg(st.comp_method));
        m_file = libzip().fopen_index(zip, zip_uint64_t(index), 0);
        if (!m_file)
            damaged(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(libzip().strerror(zip))));
    }
    ~PartXml()
    {
        if (m_file)
            libzip().fclose(m_file);
    }
    PartXml(const PartXml &) = delete;
    PartXml &operator=(const PartXml &) = delete;

    bool exists() const { return m_file != nullptr; }
    const QString &name() const { return m_name; }
    QXmlStreamReader &xml() { return m_xml; }

    // The next token, inflating more of the part when the parser needs it.
    Token next()
    {
        for (;;) {
            const Token t = m_xml.readNext();
            if (t == Token::DTD)
                damaged(QStringLiteral("%1: a document type declaration").arg(m_name));
            if (t != Token::Invalid)
                return t;
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_end)
                damaged(QStringLiteral("%1: %2").arg(m_name, m_xml.errorString()));
            feed();
        }
    }

    // The next start element, or false at the end of the element that
    // holds it (or of the document).
    bool nextChild()
    {
        for (;;) {
            const Token t = next();
            if (t == Token::StartElement)
                return true;
            if (t == Token::EndElement || t == Token::EndDocument)
                return false;
        }
    }

    // Skips the rest of the current element.
    void skip()
    {
        // Depth starts at 1 because the start tag has already been read; the loop ends just after
        // the matching end tag.
        int depth = 1;
        while (depth > 0) {
            const Token t = next();
            if (t == Token::StartElement)
                ++depth;
            else if (t == Token::EndElement)
                --depth;
            else if (t == Token::EndDocument)
                return;
        }
    }

    // The text of the current element (child elements left out). A text of
    // one piece (almost every one) takes the memory of its characters only.
    QString text()
    {
        QString out;
        int depth = 1;
        while (depth > 0) {
            const Token t = next();
            // The parser can deliver one text as several Characters tokens, for example when the
            // data arrives in pieces, so later pieces are appended.
            if (t == Token::Characters && out.isEmpty())
                out = m_xml.text().toString();
            else if (t == Token::Characters)
                out += m_xml.text();
            else if (t == Token::StartElement)
                ++depth;
            else if (t == Token::EndElement)
                --depth;
            else if (t == Token::EndDocument)
                break;
        }
        return out;
    }

    // The text of a shared or inline string: its <t> elements, directly or
    // in rich-text runs <r>; phonetic runs <rPh> left out.
    QString richText()
    {
        QString out;
        int depth = 1;
        while (depth > 0) {
            const Token t = next();
            if (t == Token::StartElement) {
                const QStringView n = m_xml.name();
                if (is(n, QLatin1StringView("t")) && out.isEmpty())
                    out = text();
                else if (is(n, QLatin1StringView("t")))
                    out += text();
                else if (is(n, QLatin1StringView("r")))
                    ++depth;
                else
                    skip();
            } else if (t == Token::EndElement) {
                --depth;
            } else if (t == Token::EndDocument) {
                break;
            }
        }
        return unescaped(out);
    }

    // Returns an empty string when the attribute is absent.
    QString attribute(QLatin1StringView name) const
    {
        return m_xml.attributes().value(name).toString();
    }

private:
    void feed()
    {
        char buffer[64 * 1024];
        // Reads up to 64 KiB of inflated data into a stack buffer.
        const zip_int64_t n = libzip().fread(m_file, buffer, sizeof buffer);
        if (n < 0)
            damaged(QStringLiteral("%1: %2").arg(m_name, QString::fromUtf8(libzip().error_strerror(
                                                             libzip().file_get_error(m_file)))));
        if (n == 0) {
            m_end = true;
            return;
        }
        // Counting the inflated bytes enforces the cap even when the entry's size was not
        // available from stat.
        m_read += n;
        if (m_read > m_cap)
            throw WorkbookError(Reason::TooLarge,
                                QStringLiteral("%1: more than %2 MB").arg(m_name).arg(m_cap >> 20));
        // Once n is 0, m_end is set, and next() then treats a premature end as damage.
        m_xml.addData(QByteArray(buffer, qsizetype(n)));
    }

    QString m_name;
    qint64 m_cap;
    qint64 m_read = 0;
    bool m_end = false;
    zip_file_t *m_file = nullptr;
    QXmlStreamReader m_xml;
};

// One relationship of a part: its type and its target, resolved to a part name.
struct Relationship
{
    QString type;
    QString target; // a part name
};

// The relationships of `part` by id; empty when it has none.
QHash<QString, Relationship> relationships(zip_t *zip, const QString &part)
{
    QHash<QString, Relationship> out;
    PartXml xml(zip, part.isEmpty() ? QStringLiteral("_rels/.rels") : relsOf(part),
                XlsxReader::kMaxSmallPart);
    if (!xml.exists())
        return out;
    // The first child read is the root element; the loop below walks its children.
    if (!xml.nextChild())
        return out;
    while (xml.nextChild()) {
        if (is(xml.xml().name(), QLatin1StringView("Relationship")) &&
            xml.attribute(QLatin1StringView("TargetMode")) != QLatin1StringView("External")) {
            const QString target = xml.attribute(QLatin1StringView("Target"));
            if (!target.isEmpty())
                out.insert(xml.attribute(QLatin1StringView("Id")),
                           {xml.attribute(QLatin1StringView("Type")), resolve(part, target)});
        }
        xml.skip();
    }
    return out;
}

// Matching on "/" plus the kind accepts any type URI whose last path segment is the kind.
bool typeIs(const Relationship &r, QLatin1StringView kind)
{
    // Transitional and strict packages differ in the start of the type.
    return r.type.endsWith(u'/' + QString(kind));
}

} // namespace

XlsxReader::XlsxReader(const QByteArray &file) : m_file(file), m_package(new Package(m_file))
{
    zip_t *zip = m_package->zip();
    QString workbook;
    for (const Relationship &r : relationships(zip, QString()))
        if (typeIs(r, QLatin1StringView("officeDocument")))
            workbook = r.target;
    if (workbook.isEmpty())
        throw WorkbookError(Reason::NotAWorkbook, QStringLiteral("no workbook in the package"));
    // A workbook target that is not an .xml part is reported as a binary workbook.
    if (!workbook.endsWith(QLatin1StringView(".xml"), Qt::CaseInsensitive))
        throw WorkbookError(Reason::NotAWorkbook, QStringLiteral("binary workbook (xlsb)"));

    const QHash<QString, Relationship> rels = relationships(zip, workbook);
    for (const Relationship &r : rels)
        if (typeIs(r, QLatin1StringView("sharedStrings")))
            m_sharedStrings = r.target;

    PartXml xml(zip, workbook, kMaxSmallPart);
    if (!xml.exists())
        damaged(QStringLiteral("part %1 is missing").arg(workbook));
    if (!xml.nextChild())
        damaged(QStringLiteral("%1 is empty").arg(workbook));
    // Only the <sheets> child of the workbook root is read; the others are skipped whole.
    while (xml.nextChild()) {
        if (!is(xml.xml().name(), QLatin1StringView("sheets"))) {
            xml.skip();
            continue;
        }
        while (xml.nextChild()) {
            if (is(xml.xml().name(), QLatin1StringView("sheet"))) {
                // The id is taken from any attribute named "id" that has a namespace, so the
                // prefix used for it does not matter.
                QString id;
                for (const QXmlStreamAttribute &a : xml.xml().attributes())
                    if (a.name() == QLatin1StringView("id") && !a.namespaceUri().isEmpty())
                        id = a.value().toString();
                const auto r = rels.constFind(id);
                if (r == rels.constEnd())
                    damaged(QStringLiteral("sheet %1 has no part").arg(id));
                // Sheets whose relationship is not a worksheet are left out, so readSheet's index
                // counts worksheets only and matches sheetNames.
                if (typeIs(*r, QLatin1StringView("worksheet")))
                    m_sheets.push_back({xml.attribute(QLatin1StringView("name")), r->target});
            }
            xml.skip();
        }
    }
}

XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheetNames() const
{
    QStringList names;
    for (const Sheet &s : m_sheets)
        names << s.name;
    return names;
}

SheetCells XlsxReader::readSheet(int index, int firstRow, int lastRow, int columns) const
{
    // An index outside the listed worksheets throws NoSheet.
    if (index < 0 || size_t(index) >= m_sheets.size())
        throw WorkbookError(Reason::NoSheet);
    zip_t *zip = m_package->zip();
    SheetCells cells(firstRow, lastRow, columns);

    // Cells that hold shared strings: filled in after the sheet.
    struct Shared
    {
        int row;
        int column;
        quint32 index;
    };
    std::vector<Shared> shared;

    // Throws BadCell with the cell's name, for example "B12" for row 11, column 1.
    auto bad = [](int row, int column, const QString &why) {
        throw WorkbookError(Reason::BadCell, why, WorkbookError::cellName(row, column));
    };

    {
        // This block ends before the shared strings are opened, so the sheet part's reader is
        // released first.
        PartXml xml(zip, m_sheets[size_t(index)].part, kMaxSheetPart);
        if (!xml.exists())
            damaged(QStringLiteral("part %1 is missing").arg(m_sheets[size_t(index)].part));
        if (!xml.nextChild())
            damaged(QStringLiteral("%1 is empty").arg(xml.name()));
        bool done = false;
        // `done` also stops the outer loop once a row past the window has been reached.
        while (!done && xml.nextChild()) {
            if (!is(xml.xml().name(), QLatin1StringView("sheetData"))) {
                xml.skip();
                continue;
            }
            int row = -1;
            while (!done && xml.nextChild()) {
                if (!is(xml.xml().name(), QLatin1StringView("row"))) {
                    xml.skip();
                    continue;
                }
                const QStringView r = xml.xml().attributes().value(QLatin1StringView("r"));
                // A row without an "r" attribute is the row after the previous one. Row numbers
                // must strictly increase.
                int next = row + 1;
                if (!r.isEmpty()) {
                    bool ok = false;
                    next = r.toInt(&ok) - 1;
                    if (!ok || next < 0 || next >= kMaxRow)
                        damaged(QStringLiteral("row number %1").arg(r.toString()));
                }
                if (next <= row)
                    damaged(QStringLiteral("rows out of order at row %1").arg(next + 1));
                row = next;
                // The rest of the part is never read, so rows after the window cost nothing.
                if (row > lastRow) {
                    done = true; // rows after the window are not read
                    break;
                }
                // A cell without "r" is the column after the previous cell's: "C5" followed by a
                // cell with no name is D5, column 3. A named cell must belong to its own row.
                int column = -1;
                while (xml.nextChild()) {
                    if (!is(xml.xml().name(), QLatin1StringView("c"))) {
                        xml.skip();
                        continue;
                    }
                    const QXmlStreamAttributes attrs = xml.xml().attributes();
                    const QStringView ref = attrs.value(QLatin1StringView("r"));
                    if (ref.isEmpty()) {
                        ++column;
                    } else {
                        int refRow = 0;
                        if (!parseCellName(ref, refRow, column) || refRow != row)
                            damaged(QStringLiteral("cell name %1 in row %2")
                                        .arg(ref.toString())
                                        .arg(row + 1));
                    }
                    if (column >= kMaxColumn)
                        damaged(QStringLiteral("column past the last in row %1").arg(row + 1));
                    // Cells outside the window are skipped without their values being parsed.
                    if (!cells.contains(row, column)) {
                        xml.skip();
                        continue;
                    }
                    const QString type = attrs.value(QLatin1StringView("t")).toString();
                    QString value;
                    bool hasValue = false, hasFormula = false;
                    while (xml.nextChild()) {
                        const QStringView n = xml.xml().name();
                        if (is(n, QLatin1StringView("v"))) {
                            value = xml.text();
                            hasValue = true;
                        } else if (is(n, QLatin1StringView("is"))) {
                            value = xml.richText();
                            hasValue = true;
                        } else {
                            hasFormula = hasFormula || is(n, QLatin1StringView("f"));
                            xml.skip();
                        }
                    }
                    // A cell with neither <v> nor <is> is left empty, unless it has a formula; a
                    // formula without a saved value is a BadCell.
                    if (!hasValue) {
                        if (hasFormula)
                            bad(row, column, QStringLiteral("فرمول آن مقدار ذخیره شده ندارد"));
                        continue;
                    }
                    // Shared-string cells keep only the string's index here; their text is filled
                    // in after the sheet.
                    if (type == QLatin1StringView("s")) {
                        bool ok = false;
                        const quint32 i = value.trimmed().toUInt(&ok);
                        if (!ok)
                            bad(row, column, QStringLiteral("شماره متن مشترک آن درست نیست"));
                        shared.push_back({row, column, i});
                    } else if (type == QLatin1StringView("inlineStr") ||
                               type == QLatin1StringView("str")) {
                        // richText has already unescaped inline strings, so only a formula's
                        // string result is unescaped here.
                        cells.setOwnText(row, column,
                                         type == QLatin1StringView("str") ? unescaped(value)
                                                                          : value);
                    } else if (type == QLatin1StringView("b")) {
                        const QString v = value.trimmed();
                        // A boolean is stored as its text "0" or "1"; anything else is a BadCell.
                        if (v != QLatin1StringView("0") && v != QLatin1StringView("1"))
                            bad(row, column, QStringLiteral("مقدار درست و نادرست آن خوانده نشد"));
                        cells.set(row, column, v);
                    } else if (type == QLatin1StringView("e")) {
                        bad(row, column, QStringLiteral("مقدار خطای %1 دارد").arg(value.trimmed()));
                    } else if (type == QLatin1StringView("d")) {
                        // A date cell keeps its text as it stands.
                        cells.set(row, column, value.trimmed());
                    } else if (type.isEmpty() || type == QLatin1StringView("n")) {
                        const QString v = value.trimmed();
                        // An empty number value leaves the cell empty, while text that is not a
                        // finite number is a BadCell.
                        if (v.isEmpty())
                            continue;
                        bool ok = false;
                        const double d = v.toDouble(&ok);
                        if (!ok || !std::isfinite(d))
                            bad(row, column, QStringLiteral("عدد آن خوانده نشد"));
                        cells.set(row, column, numberText(d));
                    } else {
                        bad(row, column, QStringLiteral("نوع آن (%1) شناخته نیست").arg(type));
                    }
                }
            }
        }
    }

    // With no shared-string cells, the shared-strings part is never opened.
    if (shared.empty())
        return cells;
    // Only the shared strings that the window uses are read, each put into
    // its cells as it comes: in the order of the strings, a cell's place
    // after that.
    std::sort(shared.begin(), shared.end(), [](const Shared &a, const Shared &b) {
        // Sorting by index means one forward pass over the <si> elements serves every cell. Ties
        // are ordered by row and column.
        return std::tie(a.index, a.row, a.column) < std::tie(b.index, b.row, b.column);
    });
    size_t next = 0;
    if (!m_sharedStrings.isEmpty()) {
        PartXml xml(zip, m_sharedStrings, kMaxSheetPart);
        if (xml.exists() && xml.nextChild()) {
            quint32 i = 0;
            // The loop stops as soon as every wanted string has been set, so strings after the
            // last wanted index are not parsed. `i` counts only <si> elements.
            while (next < shared.size() && xml.nextChild()) {
                if (!is(xml.xml().name(), QLatin1StringView("si"))) {
                    xml.skip();
                    continue;
                }
                // One string read serves every cell with that index. For wanted indices [2, 2, 5]:
                // strings 0 and 1 are skipped, string 2 is set into two cells, 3 and 4 are
                // skipped, and 5 is read, ending the loop.
                if (i == shared[next].index) {
                    const QString text = xml.richText();
                    for (; next < shared.size() && shared[next].index == i; ++next)
                        cells.set(shared[next].row, shared[next].column, text);
                } else {
                    xml.skip();
                }
                ++i;
            }
        }
    }
    if (next < shared.size()) {
        // Strings the part does not have: the first cell that wants one.
        const auto first = std::min_element(
            shared.begin() + qsizetype(next), shared.end(), [](const Shared &a, const Shared &b) {
                return std::tie(a.row, a.column) < std::tie(b.row, b.column);
            });
        bad(first->row, first->column,
            QStringLiteral("متن مشترک شماره %1 در فایل نیست").arg(first->index));
    }
    return cells;
}

} // namespace roster
