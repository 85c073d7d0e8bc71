/*
 * Tests that XlsWriter output reads back the same through WorkbookReader and through dumps from
 * xlrd or openpyxl, and that hand-built byte streams cover file layouts the writer never produces.
 * The anonymous-namespace helpers build BIFF records and compound-file containers byte by byte:
 * biff5File and formulaCellsGiveTheirSavedValues put records together into a workbook stream,
 * which roster::compoundFile or miniStreamFile then wraps. init and cleanup point TMPDIR at a
 * fresh folder for each test and require it to be empty afterwards, so every test also checks that
 * reading leaves no temporary files behind. Damaged inputs must throw WorkbookError with the
 * expected reason, and the file's bytes must stay unchanged.
 */
#include "common/AppError.h"
#include "roster/CompoundFile.h"
#include "roster/Roster.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"
#include "roster/XlsWriter.h"
#include "support/Files.h"

#include "ReadCells.h"
#include "XlsDump.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using roster::WorkbookError;
using roster::WorkbookReader;
using roster::XlsWriter;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QMap<QString, QString> xlrdCells(const QJsonObject &dump)
{
    return dumpCells(dump);
}

// Writes v as four little-endian bytes starting at offset at; b must already be at least at + 4
// bytes long, because nothing is appended.
void put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// A compound file whose small workbook stream lives in the mini stream, as
// other programs may write it (our writer pads streams to avoid that).
QByteArray miniStreamFile(const QByteArray &stream)
{
    // Counts the 64-byte mini sectors the stream needs, rounding up: a 1000-byte stream gives 16,
    // padded to 1024 bytes.
    const quint32 minis = quint32((stream.size() + 63) / 64);
    QByteArray mini = stream + QByteArray(minis * 64 - stream.size(), '\0');
    // The root entry's data, which holds the mini stream, is padded to whole 512-byte sectors;
    // 1024 bytes gives 2. The sectors after the header follow in file order: root data first, then
    // one mini FAT sector, one directory sector and one FAT sector. With 2 root sectors these are
    // numbered 2, 3 and 4.
    const quint32 rootSectors = quint32((mini.size() + 511) / 512);
    mini.append(QByteArray(rootSectors * 512 - mini.size(), '\0'));
    const quint32 miniFat = rootSectors, dir = rootSectors + 1, fat = rootSectors + 2;

    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray::fromHex("d0cf11e0a1b11ae1"));
    header.replace(24, 10, QByteArray::fromHex("3e000300feff09000600"));
    // One FAT sector. The directory starts at sector dir, and streams shorter than 4096 bytes live
    // in the mini stream, whose FAT is the single sector miniFat. No extra DIFAT sectors follow.
    put32(header, 44, 1);
    put32(header, 48, dir);
    put32(header, 56, 4096);
    put32(header, 60, miniFat);
    put32(header, 64, 1);
    put32(header, 68, 0xFFFFFFFE);
    // The header's list of 109 FAT sector numbers names only the FAT sector; every other slot is
    // unused.
    for (int i = 0; i < 109; ++i)
        put32(header, 76 + i * 4, i == 0 ? fat : 0xFFFFFFFF);

    // Mini sectors of the workbook stream are chained in order, and the last one ends the chain. A
    // single 512-byte sector holds 128 entries, so the stream must stay under 128 × 64 = 8192
    // bytes; it must also stay under the 4096 cutoff written above.
    QByteArray miniFatSector(512, char(0xFF));
    for (quint32 i = 0; i < minis; ++i)
        put32(miniFatSector, i * 4, i + 1 < minis ? i + 1 : 0xFFFFFFFE);

    QByteArray directory(512, '\0');
    // Fills one 128-byte directory entry: the UTF-16LE name, the name's byte length counting the
    // terminator, the type, no left or right sibling, the given child, the start sector and the
    // size.
    auto entry = [&](int n, const QString &name, char type, quint32 child, quint32 start,
                     quint32 size) {
        const qsizetype e = n * 128;
        for (int i = 0; i < name.size(); ++i)
            qToLittleEndian<quint16>(name.at(i).unicode(), directory.data() + e + i * 2);
        qToLittleEndian<quint16>(quint16((name.size() + 1) * 2), directory.data() + e + 64);
        directory[e + 66] = type;
        directory[e + 67] = 1;
        put32(directory, e + 68, 0xFFFFFFFF);
        put32(directory, e + 72, 0xFFFFFFFF);
        put32(directory, e + 76, child);
        put32(directory, e + 116, start);
        put32(directory, e + 120, size);
    };
    // The root entry's only child is entry 1. Its data starts at sector 0 and spans all the mini
    // sectors, so the Workbook entry can start at mini sector 0.
    entry(0, QStringLiteral("Root Entry"), 5, 1, 0, minis * 64);
    entry(1, QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    // The directory sector has room for four entries; the two unused ones still get empty sibling
    // and child links.
    for (int n = 2; n < 4; ++n) {
        put32(directory, n * 128 + 68, 0xFFFFFFFF);
        put32(directory, n * 128 + 72, 0xFFFFFFFF);
        put32(directory, n * 128 + 76, 0xFFFFFFFF);
    }

    // The FAT chains the root data sectors and gives each single-sector structure an end of chain.
    // The FAT's own slot gets the value that marks a FAT sector.
    QByteArray fatSector(512, char(0xFF));
    for (quint32 i = 0; i < rootSectors; ++i)
        put32(fatSector, i * 4, i + 1 < rootSectors ? i + 1 : 0xFFFFFFFE);
    put32(fatSector, miniFat * 4, 0xFFFFFFFE);
    put32(fatSector, dir * 4, 0xFFFFFFFE);
    put32(fatSector, fat * 4, 0xFFFFFFFD);
    // The order of concatenation must match the sector numbers worked out above, because each
    // part's position in the file fixes its sector number.
    return header + mini + miniFatSector + directory + fatSector;
}

// Appends one BIFF record: a little-endian type and body length, then the body. The length is
// stored in 16 bits, so bodies must stay under 65536 bytes.
void record(QByteArray &out, quint16 type, const QByteArray &body)
{
    char h[4];
    qToLittleEndian<quint16>(type, h);
    qToLittleEndian<quint16>(quint16(body.size()), h + 2);
    out.append(h, 4);
    out += body;
}

QByteArray le(quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    return QByteArray(c, 2);
}

// A minimal BIFF5 sheet: BOF, a dimensions record, a text cell at row 0 col 0, the number 99 at
// row 1 col 1, an optional formula at row 2 col 0, and EOF.
QByteArray biff5Sheet(const QByteArray &text, bool withFormula)
{
    QByteArray s;
    record(s, 0x0809, le(0x0500) + le(0x10) + le(0) + le(0));
    record(s, 0x0200, le(0) + le(3) + le(0) + le(2) + le(0));
    record(s, 0x0204, le(0) + le(0) + le(15) + le(quint16(text.size())) + text);
    record(s, 0x0203, le(1) + le(1) + le(15) + QByteArray::fromHex("0000000000c05840")); // 99
    if (withFormula) // =3, saved value 3
        record(s, 0x0006,
               le(2) + le(0) + le(15) + QByteArray::fromHex("0000000000000840") + le(0) +
                   QByteArray(4, '\0') + le(3) + QByteArray::fromHex("1e0300"));
    record(s, 0x000A, {});
    return s;
}

// An Excel 95 (BIFF5) workbook, stream "Book", of two sheets; the first has
// a formula, so the second moves when formulas are replaced by values.
QByteArray biff5File()
{
    QByteArray g;
    record(g, 0x0809, le(0x0500) + le(5) + le(0) + le(0));
    record(g, 0x0042, le(1252));
    // Offset of the sheet-record body, whose first four bytes receive the sheet's stream offset
    // once all globals are written. The + 4 skips the record header.
    const qsizetype first = g.size() + 4;
    record(g, 0x0085, QByteArray(6, '\0') + char(2) + "S1");
    const qsizetype second = g.size() + 4;
    record(g, 0x0085, QByteArray(6, '\0') + char(2) + "S2");
    record(g, 0x000A, {});
    const QByteArray s1 = biff5Sheet("hello", true);
    const QByteArray s2 = biff5Sheet("second", false);
    // The patches go in only after the last globals record has been appended. Sheet 1 begins right
    // after the globals and sheet 2 right after sheet 1; writing over the bytes leaves g's size
    // unchanged.
    qToLittleEndian<quint32>(quint32(g.size()), g.data() + first);
    qToLittleEndian<quint32>(quint32(g.size() + s1.size()), g.data() + second);
    return roster::compoundFile(QStringLiteral("Book"), g + s1 + s2);
}

} // namespace

class XlsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void numberText_data();
    void numberText();
    void bothReadersSeeWhatWasWritten();
    void longestTextIsCutToWhatACellHolds();
    void bigWorkbookNeedsMoreThanTheHeaderFat();
    void sheetHoldsAtMost65536Rows();
    void otherContainerLayoutsAreRead_data();
    void otherContainerLayoutsAreRead();
    void excel95WorkbookIsRead();
    void otherProgramsWorkbooksReadAsTheirReaders_data();
    void otherProgramsWorkbooksReadAsTheirReaders();
    void formulaCellsGiveTheirSavedValues();
    void badFilesAreClearErrors_data();
    void badFilesAreClearErrors();

private:
    // Per-test temporary folder; it is replaced in init and emptied and removed in cleanup.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

// Each test gets its own temporary folder, so that one can see that the
// reader leaves no copies behind.
void XlsTest::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    // Local QTemporaryDir objects created inside a test now land under m_tmp too. They are removed
    // when the test function returns, so before cleanup runs.
    qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
}

void XlsTest::cleanup()
{
    // Anything still left in the folder is a temporary file that the code under test failed to
    // remove.
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    m_tmp.reset();
}

void XlsTest::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The rows fix the text format: negative zero prints as "0", whole numbers up to 2^53 − 1
    // print every digit, and neither very large nor very small values use an exponent.
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("whole") << 1234567890.0 << "1234567890";
    QTest::newRow("phone beyond 32 bits") << 9121234567.0 << "9121234567";
    QTest::newRow("negative") << -42.0 << "-42";
    QTest::newRow("largest whole held exactly") << 9007199254740991.0 << "9007199254740991";
    QTest::newRow("its negative") << -9007199254740991.0 << "-9007199254740991";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("shortest fraction") << 0.1 << "0.1";
    QTest::newRow("no exponent, large") << 1e20 << "100000000000000000000";
    QTest::newRow("no exponent, small") << 1.25e-7 << "0.000000125";
}

void XlsTest::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // WorkbookReader::numberText is a static call, so these rows need no file.
    QCOMPARE(WorkbookReader::numberText(value), text);
}

// Text (Latin and Persian), numbers, empty and null cells, a number too large
// for a spreadsheet's digits, a text longer than a cell holds, and enough
// shared strings to spread over CONTINUE records, one of them split across
// records: our reader and xlrd read the same cells, and xlrd sees the bold title
// row, the number format, the footer and widths that follow the content.
void XlsTest::bothReadersSeeWhatWasWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.xls"));
    XlsWriter w(QStringLiteral("Sheet 1"),
                {QStringLiteral("کد"), QStringLiteral("نام"), QStringLiteral("x")});
    w.setNumberFormat(QStringLiteral("#,###,##0"));
    w.setFooter(QStringLiteral("Page &P of &N"));
    w.addRow({qlonglong(1234567890), QStringLiteral("علی O'Brien"), QVariant()});
    w.addRow({QVariant(), QString(), QStringLiteral("  blanks kept  ")});
    w.addRow({qlonglong(1234567890123456789LL), QStringLiteral("ب").repeated(8000),
              QStringLiteral("x").repeated(9000)});
    w.addRow({-7.5, QStringLiteral("علی O'Brien"), QStringLiteral("ascii")});
    for (int i = 0; i < 3000; ++i)
        w.addRow({i, QStringLiteral("نام شماره %1").arg(i)});
    w.save(path);

    const QMap<QString, QString> a = readCells(path);
    const QJsonObject dump = xlrdDump(path);
    QVERIFY(!dump.isEmpty());
    const QMap<QString, QString> b = xlrdCells(dump);
    // The count is 3 title cells, 2 cells in the first added row (its null cell is not counted), 1
    // in the second (both the null and the empty string are left out), 3 each in the next two
    // rows, and 2 in each of the 3000 numbered rows: 6012 in all.
    QCOMPARE(a.size(), 3 + 2 + 1 + 3 + 3 + 3000 * 2);
    QCOMPARE(a, b);
    // Keys are "row,column" with row 0 being the title row, so "1,0" is the first added row's
    // first cell.
    QCOMPARE(a.value("1,0"), QStringLiteral("1234567890"));
    QCOMPARE(a.value("3,0"), QStringLiteral("1234567890123456789")); // kept as text
    QCOMPARE(a.value("3,1"), QStringLiteral("ب").repeated(8000));
    QCOMPARE(a.value("2,2"), QStringLiteral("  blanks kept  "));
    QCOMPARE(a.value("4,0"), QStringLiteral("-7.5"));

    QCOMPARE(dump.value("sheets").toArray(), QJsonArray{QStringLiteral("Sheet 1")});
    QCOMPARE(dump.value("footer").toString(), QStringLiteral("Page &P of &N"));
    for (const QJsonValue &v : dump.value("cells").toArray()) {
        const QJsonArray cell = v.toArray();
        // Each cell array from the dump is read as row at index 0, type at 2, bold flag at 4 and
        // number format at 5.
        QCOMPARE(cell.at(4).toBool(), cell.at(0).toInt() == 0); // bold: the title row only
        const bool number = cell.at(2).toString() == QStringLiteral("number");
        QCOMPARE(cell.at(5).toString(),
                 number ? QStringLiteral("#,###,##0") : QStringLiteral("General"));
    }
    const QJsonArray widths = dump.value("widths").toArray();
    QCOMPARE(widths.size(), 3);
    QVERIFY(widths.at(1).toInt() > widths.at(0).toInt()); // the long texts
    QVERIFY(widths.at(0).toInt() >= 14 * 256);            // "1,234,567,890"
}

// A cell holds at most 32767 characters; a longer text is cut there. The
// shared string then spreads over more than two records; both readers read
// it.
void XlsTest::longestTextIsCutToWhatACellHolds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xls"));
    XlsWriter w(QStringLiteral("Sheet 1"), {QStringLiteral("a")});
    w.addRow({QStringLiteral("ب").repeated(40000)});
    w.addRow({QStringLiteral("after")});
    w.save(path);
    const QMap<QString, QString> cells = xlrdCells(xlrdDump(path));
    // 40000 characters are cut to kMaxCellText, which the comment above gives as 32767; the row
    // after it must still read correctly.
    QCOMPARE(cells.value("1,0"), QStringLiteral("ب").repeated(XlsWriter::kMaxCellText));
    QCOMPARE(cells.value("2,0"), QStringLiteral("after"));
    QCOMPARE(readCells(path), cells);
}

// Past about 7 MB the compound file lists its FAT sectors in extra DIFAT
// sectors; both readers still find every row.
void XlsTest::bigWorkbookNeedsMoreThanTheHeaderFat()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xls"));
    XlsWriter w(QStringLiteral("Sheet 1"), {QStringLiteral("a")});
    const QString filler = QStringLiteral("x").repeated(120);
    for (int i = 0; i < 60000; ++i)
        w.addRow({filler + QString::number(i)});
    w.save(path);
    // 109 × 128 × 512 = 7,143,424 bytes is the most the header's 109 FAT slots can address, at 128
    // sector numbers per 512-byte FAT sector. A larger file proves that extra DIFAT sectors are in
    // use.
    QVERIFY(QFileInfo(path).size() > 109 * 128 * 512);

    const roster::SheetCells cells = WorkbookReader::openFile(path)->readSheet(0, 0, 65535, 1);
    // 60001 rows: the title row plus 60000 data rows. The last row, index 60000, holds number
    // 59999.
    QCOMPARE(cells.rowEnd(), 60001);
    QCOMPARE(cells.text(60000, 0), filler + QStringLiteral("59999"));
    const QJsonObject dump = xlrdDump(path);
    QCOMPARE(dump.value("nrows").toInt(), 60001);
    QCOMPARE(dump.value("cells").toArray().last().toArray().at(3).toString(),
             filler + QStringLiteral("59999"));
}

void XlsTest::sheetHoldsAtMost65536Rows()
{
    XlsWriter w(QStringLiteral("Sheet 1"), {QStringLiteral("a")});
    // The loop starts at 1 because the title row already counts, so kMaxRows − 1 added rows fill
    // the sheet exactly and the next one must throw.
    for (int i = 1; i < XlsWriter::kMaxRows; ++i)
        w.addRow({i});
    QVERIFY_THROWS_EXCEPTION(AppError, w.addRow({0}));
}

// Files that are not laid out as ours but hold the same workbook give the
// same cells: the stream in the mini stream, junk after the last EOF record
// (which a reader must not read as records).
void XlsTest::otherContainerLayoutsAreRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    XlsWriter w(QStringLiteral("Sheet 1"), {QStringLiteral("کد"), QStringLiteral("نام")});
    w.addRow({42, QStringLiteral("علی")});
    w.addRow({QVariant(), QStringLiteral("O'Brien")});
    const QByteArray file = w.toBytes();
    QTest::newRow("as written") << file;

    // Takes the writer's workbook stream, assuming it starts at the first sector after the
    // 512-byte header and fits in 4096 bytes.
    QByteArray stream = file.mid(512, 4096);
    // Dropping trailing zeros also drops the EOF record's zero high type byte and its zero length.
    // That is three bytes, since 0x000A with length 0 is written as 0a 00 00 00, and they are
    // added back below.
    while (stream.endsWith('\0'))
        stream.chop(1);
    stream.append(QByteArray(3, '\0')); // the EOF record's length
    QTest::newRow("mini stream") << miniStreamFile(stream);

    QByteArray junk = file;
    // The junk bytes land in stream offsets 2000 and 3000 to 3999. The expected cells below stay
    // the same only if this two-row workbook's records end before offset 2000.
    junk.replace(512 + 3000, 1000, QByteArray(1000, char(0xFF)));
    junk[512 + 2000] = char(0x80);
    QTest::newRow("junk after the last EOF") << junk;
}

void XlsTest::otherContainerLayoutsAreRead()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.xls"));
    writeBytes(path, bytes);
    QMap<QString, QString> expected{
        {"0,0", "کد"}, {"0,1", "نام"}, {"1,0", "42"}, {"1,1", "علی"}, {"2,1", "O'Brien"}};
    QCOMPARE(readCells(path), expected);
}

void XlsTest::excel95WorkbookIsRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("95.xls"));
    writeBytes(path, biff5File());
    QCOMPARE(readCells(path),
             (QMap<QString, QString>{{"0,0", "hello"}, {"1,1", "99"}, {"2,0", "3"}}));
    const auto reader = WorkbookReader::openFile(path);
    QCOMPARE(reader->sheetNames(), QStringList({"S1", "S2"}));
    // The second argument picks the sheet by index, so this reads S2.
    QCOMPARE(readCells(path, 1), (QMap<QString, QString>{{"0,0", "second"}, {"1,1", "99"}}));
}

// Workbooks written by python3-xlwt and python3-openpyxl (see
// tests/data/roster/make_fixtures.py) read exactly as python3-xlrd and
// openpyxl read them, cell for cell: shared strings split across CONTINUE
// records, Persian text, RK and MULRK numbers, booleans, rich text, dates as
// numbers; for .xlsx the first worksheet in the workbook's order.
void XlsTest::otherProgramsWorkbooksReadAsTheirReaders_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("firstSheet");
    for (const char *f : {"mixed.xls", "students.xls", "teachers.xls"})
        QTest::newRow(f) << QString::fromLatin1(f) << QString();
    QTest::newRow("mixed.xlsx") << "mixed.xlsx" << QStringLiteral("داده");
    QTest::newRow("students.xlsx") << "students.xlsx" << QStringLiteral("Sheet1");
}

void XlsTest::otherProgramsWorkbooksReadAsTheirReaders()
{
    QFETCH(QString, file);
    QFETCH(QString, firstSheet);
    // VARZIL_TEST_DATA is a path string literal supplied by the build, joined to the file name by
    // literal concatenation.
    const QString path = QStringLiteral(VARZIL_TEST_DATA "/roster/") + file;
    const bool xlsx = file.endsWith(QLatin1String(".xlsx"));
    const QJsonObject dump = xlsx ? openpyxlDump(path) : xlrdDump(path);
    QVERIFY(!dump.isEmpty());
    const QMap<QString, QString> expected = dumpCells(dump);
    QVERIFY(expected.size() > 10);
    const QMap<QString, QString> got = readCells(path);
    // The loop names the first differing key with the first 40 characters of each value. The full
    // comparison after it also catches cells that appear only in got.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(got.value(it.key()) == it.value(),
                 qPrintable(it.key() + u' ' + got.value(it.key()).left(40) + u'|' +
                            it.value().left(40)));
    QCOMPARE(got, expected);
    QStringList sheets;
    for (const QJsonValue &v : dump.value(QStringLiteral("sheets")).toArray())
        sheets << v.toString();
    QCOMPARE(WorkbookReader::openFile(path)->sheetNames(), sheets);
    // An empty firstSheet, as in the .xls rows, skips the sheet-order check.
    if (!firstSheet.isEmpty())
        QCOMPARE(sheets.value(0), firstSheet);
}

// A formula cell gives the value saved with it: a number, a text from the
// STRING record after the formula (with a shared formula's record between
// them), TRUE as 1. An error value is an error naming the cell, when the
// cell is in the rows and columns read.
void XlsTest::formulaCellsGiveTheirSavedValues()
{
    XlsWriter w(QStringLiteral("Sheet 1"), {QStringLiteral("a"), QStringLiteral("b")});
    for (int i = 1; i <= 4; ++i)
        w.addRow({i});
    const QByteArray file = w.toBytes();
    // The writer's records for four numbered rows; the formula records are spliced into this
    // stream before it is wrapped again.
    QByteArray stream = file.mid(512, 4096);
    // Builds a formula record in column 1 (B) of the given row, with format index 15, the given
    // 8-byte saved value, zero flags, and a 3-byte formula body.
    auto formula = [](quint16 row, const QByteArray &value) {
        QByteArray out;
        record(out, 0x0006,
               le(row) + le(1) + le(15) + value + le(0) + QByteArray(4, '\0') + le(3) +
                   QByteArray::fromHex("1e0300"));
        return out;
    };
    QByteArray cells = formula(1, QByteArray::fromHex("0000000000000c40")); // 3.5
    cells += formula(2, QByteArray::fromHex("000000000000ffff"));           // text, in STRING
    record(cells, 0x04BC, QByteArray(10, '\0'));                            // SHRFMLA
    // The STRING record holds a character count of 3, a flag byte, and the three UTF-16 code units
    // of the text. It follows the row-2 formula with the SHRFMLA record in between.
    record(cells, 0x0207,
           le(3) + QByteArray(1, char(1)) + QByteArray(reinterpret_cast<const char *>(u"علی"), 6));
    cells += formula(3, QByteArray::fromHex("010001000000ffff")); // TRUE
    cells += formula(4, QByteArray::fromHex("020007000000ffff")); // #DIV/0!
    // The formula records are inserted before the record this byte pattern finds, named window2,
    // so they sit among the sheet's cell records.
    const qsizetype window2 = stream.indexOf(QByteArray::fromHex("3e021200"));
    QVERIFY(window2 > 0);
    stream.insert(window2, cells);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("formulas.xls"));
    writeBytes(path, roster::compoundFile(QStringLiteral("Workbook"), stream));
    const auto reader = WorkbookReader::openFile(path);
    // Rows up to 3 and two columns: B5, which holds the error, lies outside this range, so no
    // exception is thrown.
    const roster::SheetCells got = reader->readSheet(0, 0, 3, 2);
    QCOMPARE(got.text(1, 1), QStringLiteral("3.5"));
    QCOMPARE(got.text(2, 1), QStringLiteral("علی"));
    QCOMPARE(got.text(3, 1), QStringLiteral("1"));
    // Reading only column A reaches row 4 without touching the error cell in B5.
    QCOMPARE(reader->readSheet(0, 0, 10, 1).text(4, 0), QStringLiteral("4"));
    try {
        reader->readSheet(0, 0, 10, 2);
        QFAIL("no error");
    } catch (const WorkbookError &e) {
        QCOMPARE(e.reason(), WorkbookError::Reason::BadCell);
        QCOMPARE(e.cell(), QStringLiteral("B5"));
        QVERIFY2(e.message().contains(QStringLiteral("#DIV/0!")), qPrintable(e.message()));
    }
}

void XlsTest::badFilesAreClearErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<WorkbookError::Reason>("reason");
    QTest::addColumn<QString>("says");
    using R = WorkbookError::Reason;

    XlsWriter w(QStringLiteral("Sheet 1"), {QStringLiteral("a")});
    // 2000 rows make the file span many sectors, so truncating at half still leaves a valid header
    // and cuts into the data.
    for (int i = 0; i < 2000; ++i)
        w.addRow({QStringLiteral("row %1").arg(i)});
    const QByteArray good = w.toBytes();

    // A workbook stream with its globals only: BOF, EOF and no sheet.
    const QByteArray noSheets = roster::compoundFile(
        QStringLiteral("Workbook"),
        QByteArray::fromHex("0908100000060500bb0dcc07000000000600000042000200b0040a000000"));

    QByteArray brokenFat = good;
    // Overwrites the header's first FAT sector number, at offset 76 (the same slot miniStreamFile
    // fills first), with a value far beyond the file's sectors.
    brokenFat.replace(76, 4, QByteArray::fromHex("ffffff7f"));

    QTest::newRow("empty file") << QByteArray() << R::NotAWorkbook << "xls";
    QTest::newRow("text named .xls")
        << QByteArray("ClassName,Grade\n101,10\n") << R::NotAWorkbook << "xls";
    QTest::newRow("zip that is no package")
        << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(600, 'z') << R::NotAWorkbook
        << "xlsx";
    QTest::newRow("truncated") << good.left(good.size() / 2) << R::Damaged << "xls";
    QTest::newRow("broken FAT") << brokenFat << R::Damaged << "xls";
    QTest::newRow("no sheets") << noSheets << R::NoSheet << "Sheet";

    // A shared string longer than the SST record holding it.
    QByteArray longString = good;
    // The search starts at 512 so the header cannot match. The + 12 skips the 4-byte record header
    // and 8 bytes of counts to reach the first string's length, which is then raised beyond what
    // the record holds.
    const qsizetype sst = longString.indexOf(QByteArray::fromHex("fc00"), 512);
    QVERIFY(sst > 0);
    longString.replace(sst + 12, 2, QByteArray::fromHex("ff7f"));
    QTest::newRow("string past its record") << longString << R::Damaged << "xls";

    // A sheet offset that points at no BOF record.
    QByteArray offset = good;
    const qsizetype boundsheet = offset.indexOf(QByteArray::fromHex("85000f00"), 512);
    QVERIFY(boundsheet > 0);
    // The sheet record's body begins with the sheet's stream offset, as biff5File shows; here it
    // points into the globals.
    offset.replace(boundsheet + 4, 4, QByteArray::fromHex("10000000"));
    QTest::newRow("sheet offset") << offset << R::Damaged << "xls";

    // An encrypted workbook (FILEPASS right after the BOF record).
    QByteArray locked = good;
    // The BOF record in the writer's stream takes 4 header bytes plus a 16-byte body, so stream
    // offset 20 is the header of the record that follows. It is replaced by a FILEPASS header with
    // an empty body.
    locked.replace(512 + 20, 4, QByteArray::fromHex("2f000000"));
    QTest::newRow("password") << locked << R::Encrypted << QStringLiteral("رمز");
}

void XlsTest::badFilesAreClearErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(WorkbookError::Reason, reason);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xls"));
    writeBytes(path, bytes);
    try {
        // readWorkbook goes through the whole import path, so each error must reach the caller as
        // a WorkbookError.
        roster::readWorkbook(path, store::RosterKind::Students);
        QFAIL("no error");
    } catch (const WorkbookError &e) {
        QCOMPARE(e.reason(), reason);
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        // The message names the file in native path separators.
        QVERIFY(e.message().contains(QDir::toNativeSeparators(path)));
    }
    // Reading must leave the file exactly as written: its SHA-256 must still equal that of the
    // bytes given.
    QCOMPARE(testsupport::fileHash(path),
             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));

    QVERIFY_THROWS_EXCEPTION(WorkbookError,
                             WorkbookReader::openFile(dir.filePath(QStringLiteral("missing.xls"))));
    // A missing file and a directory given as a file both throw WorkbookError.
    QVERIFY_THROWS_EXCEPTION(WorkbookError, WorkbookReader::openFile(dir.path()));
}

QTEST_GUILESS_MAIN(XlsTest)
#include "tst_xls.moc"
