// The .xlsx reader on packages built here with libzip: every kind of cell,
// the ways other programs lay out a package, and damaged or hostile ones.
#include "common/AppError.h"
#include "roster/CompoundFile.h"
#include "roster/Roster.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"
#include "roster/XlsxReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zip.h>

using roster::SheetCells;
using roster::WorkbookError;
using roster::WorkbookReader;
using Reason = WorkbookError::Reason;
using Parts = QList<QPair<QString, QByteArray>>;

namespace {

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// A zip archive of `parts`, made in memory.
QByteArray zipOf(const Parts &parts)
{
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source starts empty and takes the whole archive; zip_source_keep adds a reference
    // so the buffer outlives zip_close, which frees the sources it was given, and is read back
    // below.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    // ZIP_TRUNCATE makes the archive start empty inside the buffer rather than parsing the buffer
    // as an existing zip.
    zip_t *zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto &[name, data] : parts) {
        // With freep 0 libzip neither copies nor frees `data`; it must stay alive until zip_close
        // writes the archive, which holds because `parts` is borrowed from the caller for the
        // whole call.
        zip_source_t *s = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        // Entry names are written as UTF-8 with the UTF-8 flag, so a name such as
        // "xl/Worksheets/Sheet1.XML" is stored exactly as given.
        zip_file_add(zip, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    // The archive bytes exist in the buffer only after zip_close, so the buffer is read from here
    // on.
    zip_close(zip);
    QByteArray out;
    // Seeking to the end and taking tell gives the archive length; the buffer is then rewound and
    // read whole into `out`.
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    out.resize(qsizetype(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, out.data(), zip_uint64_t(out.size()));
    zip_source_close(buffer);
    // Drops the reference taken by zip_source_keep, freeing the buffer.
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

QByteArray relationship(const char *id, const QByteArray &type, const QByteArray &target)
{
    // Type is kRel plus "/" plus `type`, so relationship("rId1", "worksheet",
    // "worksheets/sheet1.xml") gives Type ".../relationships/worksheet" with Target
    // "worksheets/sheet1.xml".
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + kRel + "/" + type +
           "\" Target=\"" + target + "\"/>";
}

// The parts of a workbook of one sheet whose <sheetData> holds `rows`,
// with `strings` as its shared strings (<si> elements).
Parts package(const QByteArray &rows, const QByteArray &strings = QByteArray())
{
    // The six parts come in a fixed order that tests index by position: [1] the package
    // relationships, [2] the workbook, [3] the workbook's relationships, [4] the sheet, [5] shared
    // strings. The shared strings part is present even when `strings` is empty.
    return {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                "content-types\"/>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + kPackageRel + "\">" +
                            relationship("rId1", "officeDocument", "xl/workbook.xml") +
                            "</Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<workbook xmlns=\"" +
                                kMain + "\" xmlns:r=\"" + kRel +
                                "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + kPackageRel + "\">" +
             relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
             relationship("rId2", "sharedStrings", "sharedStrings.xml") + "</Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain +
                                         "\"><dimension ref=\"A1\"/>"
                                         "<sheetData>" +
                                         rows + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + kMain + "\">" + strings + "</sst>"},
    };
}

// Works on a copy: every part named `name` gets `data`; an unknown name changes nothing and adds
// no part.
Parts replaced(Parts parts, const QString &name, const QByteArray &data)
{
    for (auto &p : parts)
        if (p.first == name)
            p.second = data;
    return parts;
}

// Removes every part named `name` from the copy; an unknown name leaves the list as it was.
Parts without(Parts parts, const QString &name)
{
    parts.removeIf([&](const auto &p) { return p.first == name; });
    return parts;
}

// Sets a bit of the general-purpose flags of every entry: bit 0 says that
// the entry is encrypted.
QByteArray withFlag(QByteArray zip, quint16 flag)
{
    // Local file headers start with "PK\x03\x04" and hold the flags at offset 6; stepping 4 past
    // each match moves the search beyond that signature.
    for (qsizetype at = 0; (at = zip.indexOf("PK\x03\x04", at)) >= 0; at += 4)
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(zip.constData() + at + 6) | flag,
                                 zip.data() + at + 6);
    // Central directory entries start with "PK\x01\x02" and hold the flags at offset 8, so both
    // copies of each entry's flags carry the bit, whichever one a reader checks.
    for (qsizetype at = 0; (at = zip.indexOf("PK\x01\x02", at)) >= 0; at += 4)
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(zip.constData() + at + 8) | flag,
                                 zip.data() + at + 8);
    return zip;
}

// The central directory says that `name` inflates to `size` bytes.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray &name, quint32 size)
{
    // Only central directory entries are changed: the name length is at offset 28, the name at 46
    // and the uncompressed size at 24. The local header keeps the true size.
    for (qsizetype at = 0; (at = zip.indexOf("PK\x01\x02", at)) >= 0; at += 4) {
        const quint16 length = qFromLittleEndian<quint16>(zip.constData() + at + 28);
        if (zip.mid(at + 46, length) == name)
            qToLittleEndian<quint32>(size, zip.data() + at + 24);
    }
    return zip;
}

QByteArray cellsRow(int row, const QByteArray &cells)
{
    // cellsRow(3, "...") gives <row r="3">...</row>.
    return "<row r=\"" + QByteArray::number(row) + "\">" + cells + "</row>";
}

SheetCells readWindow(const QByteArray &bytes, int lastRow = 100, int columns = 10)
{
    // Reads sheet 0 from row index 0 up to `lastRow` across `columns` columns; row and column
    // indexes count from zero.
    return WorkbookReader::open(bytes)->readSheet(0, 0, lastRow, columns);
}

} // namespace

// Each *_data slot supplies the rows for the test slot of the same name, which reads them with
// QFETCH.
class XlsxTest : public QObject
{
    Q_OBJECT

private slots:
    void everyKindOfCell();
    void packageLayouts_data();
    void packageLayouts();
    void unreadableCellsNameTheCell_data();
    void unreadableCellsNameTheCell();
    void damagedPackagesAreClearErrors_data();
    void damagedPackagesAreClearErrors();
    void inflatingMoreThanTheCapStops_data();
    void inflatingMoreThanTheCapStops();
    void millionRowsAreReadUpToTheLastRowOnly();
};

// Shared strings (plain, rich text with a phonetic run, escaped characters,
// blanks kept), inline strings, numbers in any notation, booleans, formula
// values (text and number), rows and cells without their names.
void XlsxTest::everyKindOfCell()
{
    // Shared string indexes 0 to 3. In index 1 the rich runs are joined and the rPh phonetic text
    // is left out. In index 2, _x000D_ becomes a carriage return and _x005F_ stands for an
    // underscore, so "_x005F_x" reads "_x".
    const QByteArray strings =
        "<si><t>علی</t></si>"
        "<si><r><rPr><b/></rPr><t>سه </t></r><r><t xml:space=\"preserve\">رنگ </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>"
        "<si><t>line_x000D_break_x005F_x</t></si>"
        "<si><t xml:space=\"preserve\">  blanks  </t></si>";
    // B2 in E notation reads "12345678901", and D2, despite its style, keeps its number 45371.
    // Booleans read "1" and "0", a formula gives its saved value (empty when <v> is empty), and an
    // empty styled cell reads blank. The unnamed row becomes row 5, row 6 is absent, and the
    // unnamed cell after C7 takes D7.
    const QByteArray rows =
        cellsRow(1, "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>") +
        cellsRow(2, "<c r=\"A2\"><v>123</v></c><c r=\"B2\" t=\"n\"><v>1.2345678901E+10</v></c>"
                    "<c r=\"C2\"><v>-0.5</v></c><c r=\"D2\" s=\"3\"><v>45371</v></c>"
                    "<c r=\"E2\"><v>9121234567</v></c>") +
        cellsRow(3,
                 "<c r=\"A3\" t=\"inlineStr\"><is><t>درون خط</t></is></c>"
                 "<c r=\"B3\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>"
                 "<c r=\"C3\" t=\"str\"><f>A3&amp;\"x\"</f><v>درون خطx</v></c>"
                 "<c r=\"D3\"><f>2*3</f><v>6</v></c><c r=\"E3\" t=\"str\"><f>\"\"</f><v></v></c>") +
        cellsRow(4, "<c r=\"A4\" t=\"b\"><v>1</v></c><c r=\"B4\" t=\"b\"><v>0</v></c>"
                    "<c r=\"C4\" s=\"1\"/><c r=\"D4\" t=\"s\"><v>0</v></c>") +
        // no names: the row after row 4, the cells from A on
        "<row><c t=\"inlineStr\"><is><t>A5</t></is></c><c><v>2</v></c></row>" +
        cellsRow(7, "<c r=\"C7\" t=\"inlineStr\"><is><t>C7</t></is></c><c><v>4</v></c>");
    const SheetCells cells = readWindow(zipOf(package(rows, strings)));
    // One line per row of five columns joined by "|", so empty cells leave adjacent bars and row
    // 6, which has no cells, reads "||||".
    const QStringList expected = {
        "علی|سه رنگ |line\rbreak_x|  blanks  |",
        "123|12345678901|-0.5|45371|9121234567",
        "درون خط|ab|درون خطx|6|",
        "1|0||علی|",
        "A5|2|||",
        "||||",
        "||C7|4|",
    };
    QStringList got;
    // rowEnd is one past the last row holding a cell, here 7 (row 7 at index 6), so the loop
    // covers every expected line.
    for (int r = 0; r < cells.rowEnd(); ++r) {
        QStringList row;
        for (int c = 0; c < 5; ++c)
            row << cells.text(r, c);
        got << row.join(u'|');
    }
    QCOMPARE(got, expected);
}

// Packages laid out by other programs give the same cells: targets given
// from the package's root, part names in another letter case, the strict
// flavour's namespaces, no shared strings at all, a chart sheet listed
// first (the first worksheet is read).
void XlsxTest::packageLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray rows = cellsRow(1, "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>7</v></c>");
    const QByteArray strings = "<si><t>x</t></si>";
    const Parts plain = package(rows, strings);
    QTest::newRow("as Excel writes it") << zipOf(plain);

    Parts absolute = plain;
    // Entry [3] is the workbook's relationships; its sheet target now starts with "/" and is taken
    // from the package root, not from xl/.
    absolute[3].second.replace("Target=\"worksheets/sheet1.xml\"",
                               "Target=\"/xl/worksheets/sheet1.xml\"");
    QTest::newRow("absolute targets") << zipOf(absolute);

    Parts cased = plain;
    // Only the sheet part's stored name changes case; the relationship still targets
    // "worksheets/sheet1.xml", so part lookup has to ignore letter case.
    cased[4].first = QStringLiteral("xl/Worksheets/Sheet1.XML");
    QTest::newRow("letter case of part names") << zipOf(cased);

    Parts strict = plain;
    // Both the main and the relationships namespaces are replaced in every part; kPackageRel is
    // left as it is.
    for (auto &p : strict) {
        p.second.replace(kRel, "http://purl.oclc.org/ooxml/officeDocument/relationships");
        p.second.replace(kMain, "http://purl.oclc.org/ooxml/spreadsheetml/main");
    }
    QTest::newRow("strict namespaces") << zipOf(strict);

    Parts chartFirst = plain;
    // The chart sheet comes before Sheet1 in <sheets>, yet packageLayouts still expects
    // sheetNames() to be just "Sheet1" and sheet 0 to be the worksheet.
    chartFirst[2].second.replace("<sheets>",
                                 "<sheets><sheet name=\"Chart\" sheetId=\"2\" r:id=\"rId9\"/>");
    chartFirst[3].second.replace("</Relationships>",
                                 relationship("rId9", "chartsheet", "chartsheets/sheet1.xml") +
                                     "</Relationships>");
    chartFirst << QPair<QString, QByteArray>("xl/chartsheets/sheet1.xml", "<chartsheet/>");
    QTest::newRow("a chart sheet first") << zipOf(chartFirst);

    // The sheet now uses an inline string and the shared strings part is removed, while the
    // workbook relationships still list "sharedStrings.xml"; that dangling relationship has to be
    // tolerated.
    Parts inline_ = without(replaced(plain, "xl/worksheets/sheet1.xml",
                                     "<worksheet xmlns=\"" + kMain + "\"><sheetData>" +
                                         cellsRow(1, "<c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is>"
                                                     "</c><c r=\"B1\"><v>7</v></c>") +
                                         "</sheetData></worksheet>"),
                            "xl/sharedStrings.xml");
    QTest::newRow("no shared strings part") << zipOf(inline_);
}

void XlsxTest::packageLayouts()
{
    QFETCH(QByteArray, bytes);
    const auto reader = WorkbookReader::open(bytes);
    QCOMPARE(reader->sheetNames(), QStringList{QStringLiteral("Sheet1")});
    // Every layout has to give the same result: A1 "x" (shared or inline), B1 "7", and a single
    // row.
    const SheetCells cells = reader->readSheet(0, 0, 10, 5);
    QCOMPARE(cells.text(0, 0), QStringLiteral("x"));
    QCOMPARE(cells.text(0, 1), QStringLiteral("7"));
    QCOMPARE(cells.rowEnd(), 1);
}

// A cell of the window that cannot be read is an error that names it; the
// same cell outside the window (here: in row 1, or in column K) is never
// looked at.
void XlsxTest::unreadableCellsNameTheCell_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("says");
    // Each row gives the broken cell's content and a piece of text its error message must contain.
    QTest::newRow("formula without a saved value") << QByteArray("<f>1+1</f>") << "فرمول";
    QTest::newRow("error value") << QByteArray("<v>#N/A</v>") << "#N/A";
    // Index 5 is out of range because the package built below has one shared string, at index 0.
    QTest::newRow("shared string out of range") << QByteArray("<v>5</v>") << "5";
    QTest::newRow("shared string index not a number") << QByteArray("<v>x</v>") << "متن مشترک";
    QTest::newRow("number that is not one") << QByteArray("<v>12a</v>") << "عدد";
    QTest::newRow("boolean that is not one") << QByteArray("<v>yes</v>") << "درست";
    QTest::newRow("unknown type") << QByteArray("<v>1</v>") << "zz";
}

void XlsxTest::unreadableCellsNameTheCell()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, says);
    // The cell type comes from the data tag: "error value" gives e, tags starting "shared" give s,
    // "boolean" gives b, "unknown type" gives zz, and the rest give n. For example "shared string
    // out of range" becomes t="s" with <v>5</v>.
    const QByteArray type = QTest::currentDataTag() == QByteArray("error value")        ? "e"
                            : QByteArray(QTest::currentDataTag()).startsWith("shared")  ? "s"
                            : QByteArray(QTest::currentDataTag()).startsWith("boolean") ? "b"
                            : QByteArray(QTest::currentDataTag()) == "unknown type"     ? "zz"
                                                                                        : "n";
    auto bad = [&](const char *name) {
        return "<c r=\"" + QByteArray(name) + "\" t=\"" + type + "\">" + cell + "</c>";
    };
    // The same broken cell appears three times: D1 before the window's first row, K2 in column
    // index 10 just past columns A to J, and D3 inside the window.
    const QByteArray rows = cellsRow(1, bad("D1")) +
                            cellsRow(2, "<c r=\"A2\"><v>1</v></c>" + bad("K2")) +
                            cellsRow(3, "<c r=\"A3\"><v>1</v></c>" + bad("D3"));
    const QByteArray bytes = zipOf(package(rows, "<si><t>a</t></si>"));
    const auto reader = WorkbookReader::open(bytes);
    // A window of only row index 1 (row 2) reads A2, even though row 2 also holds the broken K2
    // and row 1 holds D1, so neither of them is parsed.
    QCOMPARE(reader->readSheet(0, 1, 1, 10).text(1, 0), QStringLiteral("1"));
    try {
        // Widening the window to row 100 takes in D3, which must raise BadCell naming D3.
        reader->readSheet(0, 1, 100, 10);
        QFAIL("no error");
    } catch (const WorkbookError &e) {
        QCOMPARE(e.reason(), Reason::BadCell);
        QCOMPARE(e.cell(), QStringLiteral("D3"));
        QVERIFY2(e.message().contains(QStringLiteral("D3")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
    }
}

void XlsxTest::damagedPackagesAreClearErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Reason>("reason");
    const QByteArray rows = cellsRow(1, "<c r=\"A1\"><v>1</v></c>");
    const Parts good = package(rows);
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");

    // Keeping 200 bytes drops the end of the archive, including the central directory.
    QTest::newRow("zip that is cut short") << zipOf(good).left(200) << Reason::NotAWorkbook;
    QTest::newRow("no package relationships")
        << zipOf(without(good, "_rels/.rels")) << Reason::NotAWorkbook;
    QTest::newRow("an OpenDocument file")
        << zipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"content.xml", "<office:document-content/>"}})
        << Reason::NotAWorkbook;
    Parts binary = good;
    // Entry [1] is the package relationships; the office document now points to xl/workbook.bin,
    // which is not in the package, and this counts as not a workbook rather than as damage.
    binary[1].second.replace("xl/workbook.xml", "xl/workbook.bin");
    QTest::newRow("binary workbook (xlsb)") << zipOf(binary) << Reason::NotAWorkbook;
    QTest::newRow("workbook part missing")
        << zipOf(without(good, "xl/workbook.xml")) << Reason::Damaged;
    QTest::newRow("sheet part missing") << zipOf(without(good, sheet)) << Reason::Damaged;
    Parts noRel = good;
    // Entry [2] is the workbook; its sheet now refers to rId7, which the workbook relationships do
    // not define.
    noRel[2].second.replace("r:id=\"rId1\"", "r:id=\"rId7\"");
    QTest::newRow("sheet without its relationship") << zipOf(noRel) << Reason::Damaged;
    QTest::newRow("target outside the package")
        << zipOf(replaced(good, "xl/_rels/workbook.xml.rels",
                          "<Relationships xmlns=\"" + kPackageRel + "\">" +
                              relationship("rId1", "worksheet", "../../etc/passwd") +
                              "</Relationships>"))
        << Reason::Damaged;
    QTest::newRow("no worksheet") << zipOf(replaced(good, "xl/workbook.xml",
                                                    "<workbook xmlns=\"" + kMain +
                                                        "\"><sheets/></workbook>"))
                                  << Reason::NoSheet;
    QTest::newRow("sheet that is not XML")
        << zipOf(replaced(good, sheet, "<worksheet><sheetData>")) << Reason::Damaged;
    // A sheet carrying a document type declaration with nested entities is refused as Damaged.
    QTest::newRow("document type declaration")
        << zipOf(
               replaced(good, sheet,
                        "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                        "<worksheet><sheetData><row r=\"2\"><c t=\"inlineStr\"><is><t>&b;</t></is>"
                        "</c></row></sheetData></worksheet>"))
        << Reason::Damaged;
    QTest::newRow("rows out of order") << zipOf(package(cellsRow(3, "<c r=\"A3\"><v>1</v></c>") +
                                                        cellsRow(2, "<c r=\"A2\"><v>1</v></c>")))
                                       << Reason::Damaged;
    QTest::newRow("cell name in another row")
        << zipOf(package(cellsRow(2, "<c r=\"A3\"><v>1</v></c>"))) << Reason::Damaged;
    // XFD is the last column a sheet may have, so XFE is one column past it.
    QTest::newRow("column past XFD")
        << zipOf(package(cellsRow(2, "<c r=\"XFE2\"><v>1</v></c>"))) << Reason::Damaged;
    QTest::newRow("encrypted entries (zip flag)")
        << withFlag(zipOf(good), 0x0001) << Reason::Encrypted;
    // A compound file holding an EncryptionInfo stream is expected to be reported as an encrypted
    // workbook.
    QTest::newRow("encrypted workbook (compound file)")
        << roster::compoundFile(QStringLiteral("EncryptionInfo"), QByteArray(200, '\x04'))
        << Reason::Encrypted;
    // Only the central directory claims 0xF0000000 bytes (4026531840); the refusal follows from
    // the declared size.
    QTest::newRow("sheet declared larger than read")
        << withDeclaredSize(zipOf(good), sheet.toUtf8(), 0xF0000000u) << Reason::TooLarge;
    // The cell refers to shared string 0, so the oversized shared strings part is needed to read
    // the sheet.
    QTest::newRow("shared strings declared larger than read")
        << withDeclaredSize(
               zipOf(package(cellsRow(2, "<c r=\"A2\" t=\"s\"><v>0</v></c>"), "<si><t>a</t></si>")),
               "xl/sharedStrings.xml", 0xF0000000u)
        << Reason::TooLarge;
}

// Nothing of a damaged package is applied, and the message says why.
void XlsxTest::damagedPackagesAreClearErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Reason, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    try {
        roster::readWorkbook(path, store::RosterKind::Students);
        QFAIL("no error");
    } catch (const WorkbookError &e) {
        QVERIFY2(e.reason() == reason, qPrintable(e.message()));
        // The message has to name the file by its native path.
        QVERIFY(e.message().contains(QDir::toNativeSeparators(path)));
    }
}

// A zip bomb: a sheet part that inflates to more than the reader takes
// (elements skipped before the sheet data, so parsing keeps no text). It is
// refused by its declared size, and when the zip lies about that size, by
// what it inflates to; either way before the cap is passed.
void XlsxTest::inflatingMoreThanTheCapStops_data()
{
    QTest::addColumn<quint32>("declared");
    // 0 keeps the size the zip was written with; 4096 makes the central directory understate the
    // sheet part, so only the inflated bytes can trip the cap.
    QTest::newRow("declared") << 0u;
    QTest::newRow("declared small") << 4096u;
}

void XlsxTest::inflatingMoreThanTheCapStops()
{
    QFETCH(quint32, declared);
    // Static, so the bomb is built once and shared by both data rows.
    static const QByteArray bomb = [] {
        QByteArray filler;
        filler.reserve(roster::XlsxReader::kMaxSheetPart + 1024 * 1024);
        // 16384 copies of the four-byte "<x/>" give a unit of 65536 bytes; the loop stops once the
        // filler passes kMaxSheetPart, overshooting by less than one unit.
        const QByteArray unit = QByteArray("<x/>").repeated(16 * 1024);
        while (filler.size() <= roster::XlsxReader::kMaxSheetPart)
            filler += unit;
        // The filler comes before an empty <sheetData/>, so the cap must be reached while skipping
        // elements, with no cells read.
        return zipOf(
            replaced(package(""), "xl/worksheets/sheet1.xml",
                     "<worksheet xmlns=\"" + kMain + "\">" + filler + "<sheetData/></worksheet>"));
    }();
    // The repeated filler compresses so well that the package stays under 2 MiB even though its
    // sheet inflates past the cap.
    QVERIFY(bomb.size() < 2 * 1024 * 1024);
    const QByteArray bytes =
        declared ? withDeclaredSize(bomb, "xl/worksheets/sheet1.xml", declared) : bomb;
    try {
        readWindow(bytes);
        QFAIL("no error");
    } catch (const WorkbookError &e) {
        QVERIFY2(e.reason() == Reason::TooLarge, qPrintable(e.message()));
    }
}

// A sheet of a million rows: rows 2 to 40000 are read, and reading stops
// there (what follows row 40001 is not even well-formed XML).
void XlsxTest::millionRowsAreReadUpToTheLastRowOnly()
{
    QByteArray rows;
    // 60 million bytes are reserved for one million short rows, so the loop appends without
    // growing the array again.
    rows.reserve(60 * 1000 * 1000);
    for (int r = 1; r <= 1000000; ++r) {
        const QByteArray n = QByteArray::number(r);
        // Each row holds its own number in column D, so a staged value shows which sheet row it
        // came from.
        rows += "<row r=\"" + n + "\"><c r=\"D" + n + "\"><v>" + n + "</v></c></row>";
    }
    // The broken row after row 1000000 means the read has to end at the last row rather than parse
    // the whole part.
    rows += "<row r=\"1000001\"><c></row>";
    const QByteArray bytes = zipOf(package(rows));
    // Only `bytes` is needed from here on, so the XML text is released.
    rows.clear();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("million.xlsx"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QList<roster::StagedRow> staged = roster::readWorkbook(path, store::RosterKind::Students);
    // Exactly kLastRow - 1 rows are staged; column index 3 (D) of the first is "2" and of the last
    // is "40000".
    QCOMPARE(staged.size(), roster::kLastRow - 1);
    QCOMPARE(staged.first().at(3), QStringLiteral("2"));
    QCOMPARE(staged.last().at(3), QStringLiteral("40000"));
}

// Builds a main with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(XlsxTest)
#include "tst_xlsx.moc"
