/*
 * Builds a one-sheet BIFF8 workbook in memory. The constructor writes the title row. Each later
 * row appends a ROW record and its cell records to one growing byte buffer. Text goes into a
 * deduplicated shared-string table, and the widest content of each column is noted. toBytes
 * assembles the globals stream (codepage, fonts, number format, XFs, the sheet entry, then the
 * shared strings split over SST and CONTINUE records with an EXTSST index), patches in the sheet's
 * stream position, appends the worksheet substream from sheet() and hands the whole stream to
 * compoundFile. Rows must be added in order, and each row's cells in column order, because cell
 * records are stored exactly as they come.
 */
#include "roster/XlsWriter.h"

#include "common/AppError.h"
#include "roster/BiffRecords.h"
#include "roster/CompoundFile.h"

#include <QDir>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace roster {

namespace {

using namespace biff;

// toBytes writes a FORMAT record giving this index the text of m_numberFormat, and XF 17 refers to
// it.
constexpr quint16 kNumberFormatIndex = 164; // the first custom format
// XF indices: 0-14 style XFs, 15 the default cell, then ours.
constexpr quint16 kXfText = 15;
// XF 16 uses font index 5, the bold font that toBytes writes fifth.
constexpr quint16 kXfTitle = 16;
constexpr quint16 kXfNumber = 17;
// Codes from this size on are kept as text: a spreadsheet shows at most 15
// significant digits, and a double holds integers exactly only below 2^53.
constexpr double kLargestNumberCell = 1e15;

// Little-endian writing into a byte array.
struct Out
{
    // Every method appends at the end of b and returns *this, so a whole record body can be
    // written as one chain.
    explicit Out(QByteArray &bytes) : b(bytes) {}
    QByteArray &b;
    Out &u8(quint8 v)
    {
        b.append(char(v));
        return *this;
    }
    Out &u16(quint16 v)
    {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
        return *this;
    }
    Out &u32(quint32 v)
    {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
        return *this;
    }
    // The double's bits are copied through memcpy and then stored little-endian, so the file gets
    // the same eight bytes on any host byte order.
    Out &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char c[8];
        qToLittleEndian(bits, c);
        b.append(c, 8);
        return *this;
    }
};

// The header is the type and the body length, both 16-bit little-endian, followed by the body; an
// empty EOF record is therefore four bytes. The length is cast to 16 bits, so callers keep bodies
// within a record's limit, and the SST writer splits at kMaxRecordData for that reason.
void record(QByteArray &out, quint16 type, const QByteArray &body)
{
    Out(out).u16(type).u16(quint16(body.size()));
    out += body;
}

// Each string uses a single form throughout: two bytes per UTF-16 unit if any unit is above 0xFF,
// otherwise one byte each. Surrogate halves are above 0xFF, so they always force the wide form.
bool isWide(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Grows b once and then fills the new space in place. The narrow branch keeps only the low byte,
// which is correct only because the caller chose narrow through isWide. For example, "ab" takes 2
// bytes narrow or 4 bytes wide.
void appendChars(QByteArray &b, QStringView text, qsizetype from, qsizetype count, bool wide)
{
    const qsizetype at = b.size();
    b.resize(at + count * (wide ? 2 : 1));
    char *out = b.data() + at;
    const QChar *in = text.constData() + from;
    if (wide) {
        for (qsizetype i = 0; i < count; ++i)
            qToLittleEndian<quint16>(in[i].unicode(), out + i * 2);
    } else {
        for (qsizetype i = 0; i < count; ++i)
            out[i] = char(quint8(in[i].unicode()));
    }
}

// One small record (a cell or a row) built on the stack and appended whole.
class SmallRecord
{
public:
    // The size argument is the body length written into the header, so it must equal the bytes the
    // caller then adds. ROW uses 16, NUMBER 14 and LABELSST 10.
    SmallRecord(quint16 type, quint16 size) { u16(type).u16(size); }
    SmallRecord &u16(quint16 v)
    {
        qToLittleEndian(v, m_bytes + m_size);
        m_size += 2;
        return *this;
    }
    SmallRecord &u32(quint32 v)
    {
        qToLittleEndian(v, m_bytes + m_size);
        m_size += 4;
        return *this;
    }
    SmallRecord &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        qToLittleEndian(bits, m_bytes + m_size);
        m_size += 8;
        return *this;
    }
    int size() const { return m_size; }
    const char *data() const { return m_bytes; }

private:
    // The largest record built here is ROW: a 4-byte header plus a 16-byte body, which is 20 bytes
    // and fits in 24.
    char m_bytes[24];
    int m_size = 0;
};

// ShortXLUnicodeString: 8-bit length, flags, characters.
void shortString(QByteArray &b, const QString &text)
{
    // The length is an 8-bit count of characters, not bytes, so the text must have at most 255
    // characters. The constructor cuts the sheet name to 31.
    const bool wide = isWide(text);
    Out(b).u8(quint8(text.size())).u8(wide ? 1 : 0);
    appendChars(b, text, 0, text.size(), wide);
}

// XLUnicodeString: 16-bit length, flags, characters.
void longString(QByteArray &b, const QString &text)
{
    const bool wide = isWide(text);
    Out(b).u16(quint16(text.size())).u8(wide ? 1 : 0);
    appendChars(b, text, 0, text.size(), wide);
}

// The kind picks the substream: kBofGlobals for the workbook globals or kBofWorksheet for the
// sheet.
QByteArray bof(quint16 kind)
{
    QByteArray b;
    Out(b).u16(kBiff8).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6);
    return b;
}

// A height of 200 twentieths of a point is 10 pt. The weight is 700 for the bold font and 400 for
// the plain ones.
QByteArray font(bool bold)
{
    QByteArray b;
    Out(b)
        .u16(200)
        .u16(bold ? 1 : 0)
        .u16(0x7FFF)
        .u16(bold ? 700 : 400)
        .u16(0)
        .u8(0)
        .u8(0)
        .u8(0)
        .u8(0);
    shortString(b, QStringLiteral("Tahoma"));
    return b;
}

// Only the font, the format, the style/cell flags and the used-attribute byte vary between calls;
// the other bytes are the same for every XF written here.
QByteArray xf(quint16 fontIndex, quint16 formatIndex, quint16 flags, quint8 used)
{
    QByteArray b;
    Out(b).u16(fontIndex).u16(formatIndex).u16(flags).u8(0x20).u8(0).u8(0).u8(used);
    Out(b).u32(0).u32(0).u16(0x20C0);
    return b;
}

// Only numeric variant types become number cells, and only when their magnitude is below 1e15. A
// numeric string stays text. A NaN fails the comparison and also goes to text, as does 1e15
// itself.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return std::abs(v.toDouble()) < kLargestNumberCell;
    default:
        return false;
    }
}

// The characters a number takes in the format "#,###,##0".
int groupedLength(double v)
{
    // Numbers cells are below 10^15, so the rounded value fits 64 bits.
    quint64 n = quint64(std::abs(std::round(v)));
    // The rounded magnitude has at least one digit, so 0.4 counts as "0".
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    // Each group of three digits after the first adds one separator, and a minus sign adds one
    // more. For -1234567: 7 digits + 2 separators + 1 sign = 10 characters, as in "-1,234,567".
    return digits + (digits - 1) / 3 + (v < 0 ? 1 : 0);
}

} // namespace

// Titles beyond kMaxColumns are dropped. The title row is row 0; it is counted in m_rows and
// written without startRow's limit check. Each title's width gets one extra character for the bold
// font.
XlsWriter::XlsWriter(const QString &sheetName, const QStringList &titles)
    : m_sheetName(sheetName.left(31)),
      m_columns(int(std::min<qsizetype>(titles.size(), kMaxColumns)))
{
    m_widths.fill(0, m_columns);
    writeRowRecord(m_columns);
    for (int c = 0; c < m_columns; ++c)
        addTextCell(c, titles.at(c), kXfTitle, 1);
}

// Values past the sheet's columns are ignored, and a null value writes no record, which leaves the
// cell empty.
void XlsWriter::addRow(const QVariantList &values)
{
    const int count = int(std::min<qsizetype>(values.size(), m_columns));
    startRow(count);
    for (int c = 0; c < count; ++c) {
        const QVariant &v = values.at(c);
        if (v.isNull())
            continue;
        if (isNumber(v))
            addNumber(c, v.toDouble());
        else
            addText(c, v.toString());
    }
}

// m_rows already includes the title row, so 65535 data rows fit. The next call throws before
// anything is written, with kMaxRows - 1 in the message.
void XlsWriter::startRow(int columns)
{
    if (m_rows >= kMaxRows)
        throw AppError(QStringLiteral("کارپوشه اکسل بیش از %1 ردیف نمی پذیرد.").arg(kMaxRows - 1));
    writeRowRecord(columns);
}

// m_row becomes the index of the new row, and m_rows counts it. The column count is clamped to the
// sheet's columns, so startRow(300) on a 10-column sheet records 10.
void XlsWriter::writeRowRecord(int columns)
{
    m_row = m_rows++;
    const SmallRecord r = SmallRecord(kRow, 16)
                              .u16(quint16(m_row))
                              .u16(0)
                              .u16(quint16(std::clamp(columns, 0, m_columns)))
                              .u16(0x00FF)
                              .u16(0)
                              .u16(0)
                              .u16(0x0100)
                              .u16(0x000F);
    // cellBytes may move the buffer, so the returned pointer is used at once and not kept.
    std::memcpy(cellBytes(size_t(r.size())), r.data(), size_t(r.size()));
}

// The negated test also sends NaN and infinities to text. The noted width assumes thousands
// grouping, whatever format is actually set.
void XlsWriter::addNumber(int column, double value)
{
    if (!(std::abs(value) < kLargestNumberCell)) {
        addText(column, QVariant(value).toString());
        return;
    }
    const SmallRecord r =
        SmallRecord(kNumber, 14).u16(quint16(m_row)).u16(quint16(column)).u16(kXfNumber).f64(value);
    std::memcpy(cellBytes(size_t(r.size())), r.data(), size_t(r.size()));
    noteWidth(column, groupedLength(value));
}

// The range is checked before the integer is turned into a double, so a large value such as 2^60
// is written as its exact decimal digits instead of the text of a rounded double.
void XlsWriter::addInteger(int column, qint64 value)
{
    if (std::abs(double(value)) < kLargestNumberCell)
        addNumber(column, double(value));
    else
        addText(column, QVariant(value).toString());
}

void XlsWriter::addText(int column, QStringView text)
{
    addTextCell(column, text, kXfText, 0);
}

// Empty text writes nothing. Longer text is cut to 32767 UTF-16 units, and a high surrogate left
// dangling at the end is dropped too, giving 32766, so no surrogate pair is split. `width` adds
// characters to the noted column width.
void XlsWriter::addTextCell(int column, QStringView text, quint16 format, int width)
{
    if (text.isEmpty())
        return;
    if (text.size() > kMaxCellText) {
        text.truncate(kMaxCellText);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    const SmallRecord r = SmallRecord(kLabelSst, 10)
                              .u16(quint16(m_row))
                              .u16(quint16(column))
                              .u16(format)
                              .u32(sharedString(text));
    std::memcpy(cellBytes(size_t(r.size())), r.data(), size_t(r.size()));
    noteWidth(column, int(text.size()) + width);
}

// Capacity at least doubles, starting at 64 KiB, so appending n bytes in total copies O(n) bytes.
// The returned pointer is valid only until the next call.
char *XlsWriter::cellBytes(size_t size)
{
    if (m_cellsSize + size > m_cellsCapacity) {
        const size_t capacity = std::max<size_t>(64 * 1024, (m_cellsSize + size) * 2);
        auto bigger = std::make_unique<char[]>(capacity);
        if (m_cellsSize)
            std::memcpy(bigger.get(), m_cells.get(), m_cellsSize);
        m_cells = std::move(bigger);
        m_cellsCapacity = capacity;
    }
    char *at = m_cells.get() + m_cellsSize;
    m_cellsSize += size;
    return at;
}

// The view points into m_characters, so it is valid only until another string is added.
QStringView XlsWriter::sharedText(const SharedString &s) const
{
    return QStringView(m_characters.data() + s.offset, qsizetype(s.length));
}

// m_stringUses counts every call, repeats included; it becomes the total in the SST header.
// Writing "x" three times gives 3 uses but one string.
quint32 XlsWriter::sharedString(QStringView text)
{
    ++m_stringUses;
    // At most half the slots in use.
    if ((m_strings.size() + 1) * 2 > m_stringSlots.size()) {
        // The table starts at 1024 slots and doubles, so it is always a power of two and `hash &
        // mask` selects a slot. Rehashing reuses the stored hashes.
        std::vector<quint32> table(std::max<size_t>(1024, m_stringSlots.size() * 2), 0);
        const size_t mask = table.size() - 1;
        for (quint32 i = 0; i < m_strings.size(); ++i) {
            size_t at = m_strings[i].hash & mask;
            while (table[at] != 0)
                at = (at + 1) & mask;
            // Indices are stored plus one, so 0 marks an empty slot.
            table[at] = i + 1;
        }
        m_stringSlots = std::move(table);
    }
    const size_t hash = qHash(text);
    const size_t mask = m_stringSlots.size() - 1;
    size_t at = hash & mask;
    for (; m_stringSlots[at] != 0; at = (at + 1) & mask) {
        const quint32 index = m_stringSlots[at] - 1;
        const SharedString &s = m_strings[index];
        // The stored hash and the length are compared first, so characters are compared only for a
        // likely match.
        if (s.hash == hash && s.length == quint32(text.size()) && sharedText(s) == text)
            return index;
    }
    const quint32 index = quint32(m_strings.size());
    m_strings.push_back({m_characters.size(), quint32(text.size()), hash});
    m_characters.insert(m_characters.end(), text.utf16(), text.utf16() + text.size());
    // `at` is the empty slot where the probe loop stopped, which is where the new string's index
    // belongs.
    m_stringSlots[at] = index + 1;
    return index;
}

void XlsWriter::noteWidth(int column, int characters)
{
    // A column keeps the largest width seen, in characters.
    m_widths[column] = std::max(m_widths[column], characters);
}

// Builds the worksheet substream in this order: BOF, FOOTER, COLINFO for each column, DIMENSION,
// the buffered ROW and cell records, WINDOW2, and EOF.
QByteArray XlsWriter::sheet() const
{
    QByteArray s;
    record(s, kBof, bof(kBofWorksheet));
    {
        QByteArray b;
        longString(b, m_footer);
        // With no footer text, the FOOTER record is written with an empty body.
        record(s, kFooter, m_footer.isEmpty() ? QByteArray() : b);
    }
    for (int c = 0; c < m_columns; ++c) {
        // The width is the widest content plus 2, clamped to 8..255 characters. COLINFO counts in
        // 1/256 of a character, so 10 characters becomes 12 × 256 = 3072.
        const int characters = std::clamp(m_widths.at(c) + 2, 8, 255);
        QByteArray b;
        Out(b)
            .u16(quint16(c))
            .u16(quint16(c))
            .u16(quint16(characters * 256))
            .u16(kXfText)
            .u16(0x0006)
            .u16(0);
        record(s, kColInfo, b);
    }
    {
        QByteArray b;
        // DIMENSION stores the last row and column plus one, so m_rows and m_columns are written
        // as they are.
        Out(b).u32(0).u32(quint32(m_rows)).u16(0).u16(quint16(m_columns)).u16(0);
        record(s, kDimension, b);
    }
    s.append(m_cells.get(), qsizetype(m_cellsSize));
    {
        // Grid, headers, zeros, right to left, selected, page view off.
        QByteArray b;
        Out(b).u16(0x06F6).u16(0).u16(0).u16(64).u16(0).u16(0).u16(0).u32(0);
        record(s, kWindow2, b);
    }
    record(s, kEof, {});
    return s;
}

QByteArray XlsWriter::toBytes() const
{
    QByteArray g;
    record(g, kBof, bof(kBofGlobals));
    {
        QByteArray b;
        Out(b).u16(1200); // UTF-16
        record(g, kCodepage, b);
    }
    {
        QByteArray b;
        Out(b).u16(0x0168).u16(0x001E).u16(0x3A5C).u16(0x23BE).u16(0x0038).u16(0).u16(0).u16(1).u16(
            0x0258);
        record(g, kWindow1, b);
    }
    // Fonts 0-3 plain; index 4 does not exist, so the fifth record is font 5.
    for (int i = 0; i < 4; ++i)
        record(g, kFont, font(false));
    record(g, kFont, font(true));
    {
        QByteArray b;
        Out(b).u16(kNumberFormatIndex);
        longString(b, m_numberFormat);
        record(g, kFormat, b);
    }
    record(g, kXf, xf(0, 0, 0xFFF5, 0x00));
    for (int i = 1; i < 15; ++i)
        record(g, kXf, xf(0, 0, 0xFFF5, 0xF4));
    record(g, kXf, xf(0, 0, 0x0001, 0x00));                  // 15: cells
    record(g, kXf, xf(5, 0, 0x0001, 0x08));                  // 16: bold titles
    record(g, kXf, xf(0, kNumberFormatIndex, 0x0001, 0x04)); // 17: numbers
    {
        QByteArray b;
        Out(b).u16(0x8000).u8(0).u8(0xFF); // built-in style "Normal" on XF 0
        record(g, kStyle, b);
    }
    // The BOUNDSHEET body starts 4 bytes past the current end, after its header. Its first field
    // is the sheet's stream position; it is written as 0 and patched once the globals are
    // complete.
    const int sheetOffsetAt = int(g.size()) + 4;
    {
        QByteArray b;
        Out(b).u32(0).u8(0).u8(0);
        shortString(b, m_sheetName);
        record(g, kBoundSheet, b);
    }

    // The shared strings, spread over CONTINUE records; a string split
    // between records goes on after a byte that repeats its flags.
    const quint32 sstOffset = quint32(g.size());
    // One EXTSST bucket entry is written for every perBucket strings, with at least 8 per bucket;
    // for example, 20000 strings give 21 per bucket.
    const quint32 perBucket = std::max<quint32>(8, quint32(m_strings.size()) / 1000 + 1);
    QByteArray buckets;
    {
        QByteArray out;
        QByteArray rec;
        quint16 type = kSst;
        auto flush = [&] {
            record(out, type, rec);
            rec.clear();
            type = kContinue;
        };
        // The SST header holds the total uses and then the count of distinct strings.
        Out(rec).u32(m_stringUses).u32(quint32(m_strings.size()));
        for (size_t i = 0; i < m_strings.size(); ++i) {
            const QStringView text = sharedText(m_strings[i]);
            const bool wide = isWide(text);
            const int charSize = wide ? 2 : 1;
            // A string that does not fit the rest of the record starts a new
            // one, so only strings longer than a record are ever split
            // (some readers take a string over at most two records).
            const qsizetype bytes = 3 + text.size() * charSize;
            // The record is flushed only when it already holds a string, that is, more than SST's
            // own 8-byte header. Otherwise the string stays and is split by the loop below.
            if (rec.size() + bytes > kMaxRecordData && rec.size() > (type == kSst ? 8 : 0))
                flush();
            // The entry is the absolute stream position where the string starts (records already
            // written, plus this record's 4-byte header, plus its body so far), followed by that
            // same offset within the record.
            if (i % perBucket == 0)
                Out(buckets)
                    .u32(sstOffset + quint32(out.size() + 4 + rec.size()))
                    .u16(quint16(4 + rec.size()))
                    .u16(0);
            Out(rec).u16(quint16(text.size())).u8(wide ? 1 : 0);
            qsizetype pos = 0;
            while (pos < text.size()) {
                // The room is counted in whole characters, so a wide character never straddles two
                // records.
                const qsizetype room = (kMaxRecordData - rec.size()) / charSize;
                if (room == 0) {
                    flush();
                    // A CONTINUE record that carries on a string begins with the flags byte before
                    // the remaining characters.
                    Out(rec).u8(wide ? 1 : 0);
                    continue;
                }
                const qsizetype take = std::min(room, text.size() - pos);
                appendChars(rec, text, pos, take, wide);
                pos += take;
            }
        }
        // The last record is always written; with no strings it is an SST holding only its 8-byte
        // header.
        flush();
        g += out;
    }
    {
        QByteArray b;
        Out(b).u16(quint16(perBucket));
        b += buckets;
        record(g, kExtSst, b);
    }
    record(g, kEof, {});
    // The sheet substream follows the globals directly, so its position is the final size of g.
    qToLittleEndian(quint32(g.size()), g.data() + sheetOffsetAt);
    return compoundFile(kWorkbookStream.toString(), g + sheet());
}

// QSaveFile replaces the target only on commit, so a failed open or write leaves any existing file
// as it was.
void XlsWriter::save(const QString &path) const
{
    const QByteArray bytes = toBytes();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("فایل اکسل نوشته نشد:\n%1\n%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace roster
