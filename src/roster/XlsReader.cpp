#include "roster/XlsReader.h"

#include "roster/BiffRecords.h"
#include "roster/CompoundFileReader.h"
#include "roster/WorkbookError.h"

#include <QSysInfo>
#include <QtEndian>

#include <unicode/ucnv.h>

#include <cstring>
#include <memory>
#include <utility>

namespace roster {

namespace {

using Reason = WorkbookError::Reason;

using namespace biff;

[[noreturn]] void damaged(const QString &what)
{
    throw WorkbookError(Reason::Damaged, what);
}

quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

double f64(const char *p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

void appendUtf16(QString &out, const char *p, qsizetype count)
{
    const qsizetype old = out.size();
    out.resize(old + count);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(out.data() + old, p, size_t(count) * 2);
    } else {
        for (qsizetype i = 0; i < count; ++i)
            out[old + i] = QChar(u16(p + i * 2));
    }
}

void appendLatin1(QString &out, const char *p, qsizetype count)
{
    out.append(QLatin1StringView(p, count));
}

// A record: its type, where its body starts in the stream and its size.
struct Record
{
    quint16 type;
    qsizetype body;
    quint16 size;
};

// Walks the records of the workbook stream from `pos`.
class Records
{
public:
    Records(const QByteArray &stream, qsizetype pos) : m_s(stream), m_pos(pos) {}

    // The next record; false at the end of the stream. A record that runs
    // past the end of the stream is damage.
    bool next(Record &r)
    {
        if (m_pos + 4 > m_s.size())
            return false;
        const char *h = m_s.constData() + m_pos;
        r.type = u16(h);
        r.size = u16(h + 2);
        r.body = m_pos + 4;
        if (r.size > kMaxRecordData || r.body + r.size > m_s.size())
            damaged(QStringLiteral("record 0x%1 at %2 runs past the end")
                        .arg(r.type, 4, 16, QLatin1Char('0'))
                        .arg(m_pos));
        m_pos = r.body + r.size;
        return true;
    }

    // The type of the record after the last one read, or -1 at the end.
    int peekType() const { return m_pos + 4 <= m_s.size() ? u16(m_s.constData() + m_pos) : -1; }

private:
    const QByteArray &m_s;
    qsizetype m_pos;
};

// The body of a record and of the CONTINUE records after it, read as one
// run of bytes. Characters of a string that go on in the next record start
// there after a byte that repeats the string's flags (which may switch
// between one and two bytes a character).
class Parts
{
public:
    Parts(const QByteArray &stream, const Record &first, Records &records) : m_s(stream)
    {
        m_parts.push_back({first.body, first.size});
        Record r;
        while (records.peekType() == kContinue && records.next(r))
            m_parts.push_back({r.body, r.size});
    }

    quint8 u8()
    {
        while (m_at >= m_parts[m_part].second)
            nextPart();
        return quint8(m_s.at(m_parts[m_part].first + m_at++));
    }
    quint16 u16()
    {
        const quint8 lo = u8();
        return quint16(lo | (u8() << 8));
    }
    quint32 u32()
    {
        const quint16 lo = u16();
        return lo | (quint32(u16()) << 16);
    }

    void skip(qint64 count)
    {
        while (count > 0) {
            if (m_at >= m_parts[m_part].second)
                nextPart();
            const qint64 here = std::min<qint64>(count, m_parts[m_part].second - m_at);
            m_at += here;
            count -= here;
        }
    }

    void chars(QString &out, quint32 count, bool wide)
    {
        // Almost every string lies whole in one record: one allocation and
        // one copy.
        if (out.isEmpty() && m_at < m_parts[m_part].second &&
            qint64(count) * (wide ? 2 : 1) <= m_parts[m_part].second - m_at) {
            const char *p = m_s.constData() + m_parts[m_part].first + m_at;
            if (wide) {
                out = QString(qsizetype(count), Qt::Uninitialized);
                if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
                    std::memcpy(out.data(), p, size_t(count) * 2);
                else
                    for (quint32 i = 0; i < count; ++i)
                        out[i] = QChar(roster::u16(p + i * 2));
            } else {
                out = QString::fromLatin1(p, qsizetype(count));
            }
            m_at += qsizetype(count) * (wide ? 2 : 1);
            return;
        }
        out.reserve(out.size() + count);
        while (count > 0) {
            if (m_at >= m_parts[m_part].second) {
                nextPart();
                wide = (u8() & 0x01) != 0;
                continue;
            }
            const int width = wide ? 2 : 1;
            const qsizetype room = (m_parts[m_part].second - m_at) / width;
            if (room == 0)
                damaged(QStringLiteral("a character split between records"));
            const qsizetype take = std::min<qsizetype>(room, count);
            const char *p = m_s.constData() + m_parts[m_part].first + m_at;
            if (wide)
                appendUtf16(out, p, take);
            else
                appendLatin1(out, p, take);
            m_at += take * width;
            count -= quint32(take);
        }
    }

    // Bytes left in all parts from here.
    qint64 left() const
    {
        qint64 n = m_parts[m_part].second - m_at;
        for (size_t i = m_part + 1; i < m_parts.size(); ++i)
            n += m_parts[i].second;
        return n;
    }

private:
    void nextPart()
    {
        if (m_part + 1 >= m_parts.size())
            throw WorkbookError(Reason::Damaged, QStringLiteral("string past its record"));
        ++m_part;
        m_at = 0;
    }

    const QByteArray &m_s;
    std::vector<std::pair<qsizetype, qsizetype>> m_parts; // body offset, size
    size_t m_part = 0;
    qsizetype m_at = 0;
};

// A BIFF8 unicode string: character count (16 bits), flags, [rich-text
// runs], [extended data], characters, [runs], [extended data].
QString unicodeString(Parts &p)
{
    const quint16 count = p.u16();
    const quint8 flags = p.u8();
    quint16 runs = 0;
    quint32 ext = 0;
    if (flags & 0x08)
        runs = p.u16();
    if (flags & 0x04)
        ext = p.u32();
    QString out;
    p.chars(out, count, flags & 0x01);
    p.skip(qint64(runs) * 4 + ext);
    return out;
}

// Spells an error value the way Excel shows it.
QString errorName(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#%1").arg(code);
    }
}

QString errorValue(quint8 code)
{
    return QStringLiteral("مقدار خطای %1 دارد").arg(errorName(code));
}

double rkValue(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100 : v;
}

struct ConverterDeleter
{
    void operator()(UConverter *c) const { ucnv_close(c); }
};

} // namespace

XlsReader::XlsReader(const QByteArray &file)
{
    m_file = file;
    const CompoundFileReader container(m_file);
    // An encrypted Open XML workbook is a compound file with these streams.
    if (container.hasStream(QStringLiteral("EncryptionInfo")) ||
        container.hasStream(QStringLiteral("EncryptedPackage")))
        throw WorkbookError(Reason::Encrypted);
    m_stream = container.stream({kWorkbookStream.toString(), kBiff5WorkbookStream.toString()});
    if (m_stream.isEmpty())
        throw WorkbookError(Reason::NotAWorkbook, QStringLiteral("no workbook stream"));
    readGlobals();
}

void XlsReader::readGlobals()
{
    Records records(m_stream, 0);
    Record r;
    if (!records.next(r) || r.type != kBof || r.size < 4)
        damaged(QStringLiteral("no BOF record"));
    const quint16 version = u16(m_stream.constData() + r.body);
    if (u16(m_stream.constData() + r.body + 2) != kBofGlobals)
        damaged(QStringLiteral("no workbook globals"));
    if (version == kBiff8)
        m_biff8 = true;
    else if (version == kBiff5)
        m_biff8 = false;
    else
        throw WorkbookError(Reason::NotAWorkbook,
                            QStringLiteral("BIFF version %1").arg(version, 0, 16));

    const char *s = m_stream.constData();
    while (true) {
        if (!records.next(r))
            damaged(QStringLiteral("no EOF record"));
        const char *b = s + r.body;
        switch (r.type) {
        case kFilePass:
            throw WorkbookError(Reason::Encrypted);
        case kCodepage:
            if (r.size >= 2)
                m_codepage = u16(b);
            break;
        case kBoundSheet: {
            if (r.size < 8)
                damaged(QStringLiteral("sheet record"));
            const quint8 kind = quint8(b[5]);
            const quint8 count = quint8(b[6]);
            QString name;
            if (m_biff8) {
                const bool wide = quint8(b[7]) & 0x01;
                if (8 + qsizetype(count) * (wide ? 2 : 1) > r.size)
                    damaged(QStringLiteral("sheet name past its record"));
                if (wide)
                    appendUtf16(name, b + 8, count);
                else
                    appendLatin1(name, b + 8, count);
            } else {
                if (7 + qsizetype(count) > r.size)
                    damaged(QStringLiteral("sheet name past its record"));
                name = codepageText(b + 7, count);
            }
            if (kind == 0) // a worksheet; charts, macro sheets and modules are left out
                m_sheets.push_back({name, u32(b)});
            break;
        }
        case kSst: {
            if (!m_biff8)
                break;
            Parts parts(m_stream, r, records);
            parts.skip(4);
            const quint32 unique = parts.u32();
            // Each string takes at least three bytes: a count in a damaged
            // record cannot make us reserve more than the record holds.
            m_strings.reserve(std::min<qint64>(unique, parts.left() / 3 + 1));
            for (quint32 i = 0; i < unique; ++i)
                m_strings.push_back(unicodeString(parts));
            break;
        }
        case kEof:
            return;
        default:
            break;
        }
    }
}

QString XlsReader::codepageText(const char *bytes, qsizetype size) const
{
    const QByteArray name = (m_codepage == 32769) ? QByteArrayLiteral("windows-1252")
                            : (m_codepage == 874 || (m_codepage >= 1250 && m_codepage <= 1258))
                                ? QByteArray("windows-") + QByteArray::number(m_codepage)
                            : (m_codepage == 10000 || m_codepage == 32768)
                                ? QByteArrayLiteral("macintosh")
                                : QByteArray("cp") + QByteArray::number(m_codepage);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterDeleter> conv(ucnv_open(name.constData(), &status));
    if (U_FAILURE(status))
        damaged(QStringLiteral("code page %1").arg(m_codepage));
    QString out(size * 2 + 2, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar *>(out.data()),
                                         int32_t(out.size()), bytes, int32_t(size), &status);
    if (U_FAILURE(status))
        damaged(QStringLiteral("code page %1").arg(m_codepage));
    out.truncate(length);
    return out;
}

QStringList XlsReader::sheetNames() const
{
    QStringList names;
    for (const Sheet &s : m_sheets)
        names << s.name;
    return names;
}

SheetCells XlsReader::readSheet(int index, int firstRow, int lastRow, int columns) const
{
    if (index < 0 || size_t(index) >= m_sheets.size())
        throw WorkbookError(Reason::NoSheet);
    SheetCells cells(firstRow, lastRow, columns);
    const quint32 offset = m_sheets[size_t(index)].offset;
    Records records(m_stream, offset);
    Record r;
    const char *s = m_stream.constData();
    if (!records.next(r) || r.type != kBof || r.size < 4 || u16(s + r.body + 2) != kBofWorksheet)
        damaged(QStringLiteral("sheet offset"));

    auto bad = [&](int row, int column, const QString &why) {
        if (cells.contains(row, column))
            throw WorkbookError(Reason::BadCell, why, WorkbookError::cellName(row, column));
    };
    // A formula whose saved value is a text: the text is in the STRING
    // record that follows it.
    int pendingRow = -1, pendingColumn = -1;
    auto noPending = [&] {
        if (pendingRow >= 0)
            bad(pendingRow, pendingColumn, QStringLiteral("متن فرمول آن در فایل نیست"));
        pendingRow = -1;
    };
    const QString broken = QStringLiteral("رکورد آن آسیب دیده است");

    int depth = 1; // charts embedded in the sheet are substreams of their own
    while (true) {
        if (!records.next(r))
            damaged(QStringLiteral("sheet without an end"));
        const char *b = s + r.body;
        if (r.type == kBof) {
            ++depth;
            continue;
        }
        if (r.type == kEof) {
            if (--depth == 0)
                break;
            continue;
        }
        if (depth != 1)
            continue;
        switch (r.type) {
        case kLabelSst:
        case kLabel:
        case kRString:
        case kNumber:
        case kRk:
        case kMulRk:
        case kFormula:
        case kBoolErr:
        case kBlank:
        case kMulBlank:
            noPending();
            if (r.size < 4)
                damaged(QStringLiteral("cell record"));
            break;
        default:
            break;
        }
        const int row = r.size >= 2 ? u16(b) : 0;
        const int column = r.size >= 4 ? u16(b + 2) : 0;
        switch (r.type) {
        case kLabelSst: {
            if (r.size < 10) {
                bad(row, column, broken);
                break;
            }
            const quint32 i = u32(b + 6);
            if (i >= m_strings.size()) {
                bad(row, column, QStringLiteral("متن مشترک شماره %1 در فایل نیست").arg(i));
                break;
            }
            cells.set(row, column, m_strings[i]);
            break;
        }
        case kLabel:
        case kRString: {
            if (!cells.contains(row, column))
                break;
            if (r.size < 8) {
                bad(row, column, broken);
                break;
            }
            const quint16 count = u16(b + 6);
            QString text;
            if (m_biff8) {
                if (r.size < 9) {
                    bad(row, column, broken);
                    break;
                }
                const bool wide = quint8(b[8]) & 0x01;
                if (9 + qsizetype(count) * (wide ? 2 : 1) > r.size) {
                    bad(row, column, broken);
                    break;
                }
                if (wide)
                    appendUtf16(text, b + 9, count);
                else
                    appendLatin1(text, b + 9, count);
            } else {
                if (8 + qsizetype(count) > r.size) {
                    bad(row, column, broken);
                    break;
                }
                text = codepageText(b + 8, count);
            }
            cells.setOwnText(row, column, text);
            break;
        }
        case kNumber:
            if (r.size < 14) {
                bad(row, column, broken);
                break;
            }
            if (cells.contains(row, column))
                cells.set(row, column, numberText(f64(b + 6)));
            break;
        case kRk:
            if (r.size < 10) {
                bad(row, column, broken);
                break;
            }
            if (cells.contains(row, column))
                cells.set(row, column, numberText(rkValue(u32(b + 6))));
            break;
        case kMulRk: {
            const int count = (int(r.size) - 6) / 6;
            if (r.size < 12 || (r.size - 6) % 6 != 0 || u16(b + r.size - 2) != column + count - 1) {
                bad(row, column, broken);
                break;
            }
            for (int i = 0; i < count; ++i)
                if (cells.contains(row, column + i))
                    cells.set(row, column + i, numberText(rkValue(u32(b + 4 + i * 6 + 2))));
            break;
        }
        case kBoolErr:
            if (r.size < 8) {
                bad(row, column, broken);
                break;
            }
            if (b[7])
                bad(row, column, errorValue(quint8(b[6])));
            else
                cells.set(row, column, b[6] ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case kFormula: {
            if (r.size < 14) {
                bad(row, column, broken);
                break;
            }
            if (u16(b + 12) != 0xFFFF) {
                cells.set(row, column, numberText(f64(b + 6)));
                break;
            }
            switch (quint8(b[6])) {
            case 0: // a text, in the STRING record after this one
                pendingRow = row;
                pendingColumn = column;
                break;
            case 1:
                cells.set(row, column, b[8] ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            case 2:
                bad(row, column, errorValue(quint8(b[8])));
                break;
            case 3: // the empty text
                break;
            default:
                bad(row, column, broken);
                break;
            }
            break;
        }
        case kString: {
            if (pendingRow < 0)
                break;
            const int atRow = pendingRow, atColumn = pendingColumn;
            pendingRow = -1;
            if (!cells.contains(atRow, atColumn))
                break;
            QString text;
            try {
                Parts parts(m_stream, r, records);
                if (m_biff8) {
                    const quint16 count = parts.u16();
                    const quint8 flags = parts.u8();
                    parts.chars(text, count, flags & 0x01);
                } else {
                    const quint16 count = parts.u16();
                    if (2 + qsizetype(count) > r.size)
                        throw WorkbookError(Reason::Damaged);
                    text = codepageText(b + 2, count);
                }
            } catch (const WorkbookError &) {
                bad(atRow, atColumn, broken);
            }
            cells.set(atRow, atColumn, text);
            break;
        }
        default:
            break;
        }
    }
    noPending();
    return cells;
}

} // namespace roster
