#include "roster/WorkbookStream.h"

#include <QHash>
#include <QPair>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace roster {

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kMaxRecordData = 8224;

struct Bad
{
    QString why;
};

quint16 u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        throw Bad{QStringLiteral("read past the end")};
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        throw Bad{QStringLiteral("read past the end")};
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The compound file: sectors, FAT, directory, mini stream.
class Container
{
public:
    explicit Container(const QByteArray &file) : m_file(file)
    {
        static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                          '\xA1', '\xB1', '\x1A', '\xE1'};
        if (m_file.size() < 512 || !m_file.startsWith(QByteArray(signature, 8)))
            throw Bad{QStringLiteral("not a compound file")};
        const quint16 shift = u16(m_file, 30);
        if (shift != 9 && shift != 12)
            throw Bad{QStringLiteral("sector size")};
        m_sector = 1u << shift;
        if (u16(m_file, 32) != 6)
            throw Bad{QStringLiteral("mini sector size")};
        const qsizetype whole = (m_file.size() + m_sector - 1) / m_sector * m_sector;
        m_file.append(QByteArray(whole - m_file.size(), '\0'));
        m_sectors = quint32(m_file.size() / m_sector - 1);

        // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
        const quint32 fatCount = u32(m_file, 44);
        if (fatCount > m_sectors)
            throw Bad{QStringLiteral("FAT size")};
        std::vector<quint32> fatSectors;
        for (quint32 i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32(m_file, 76 + i * 4));
        quint32 difat = u32(m_file, 68);
        for (quint32 steps = 0; fatSectors.size() < fatCount; ++steps) {
            if (difat >= m_sectors || steps > m_sectors)
                throw Bad{QStringLiteral("DIFAT chain")};
            const qsizetype base = offset(difat);
            const quint32 per = m_sector / 4 - 1;
            for (quint32 i = 0; i < per && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(u32(m_file, base + i * 4));
            difat = u32(m_file, base + per * 4);
        }
        for (quint32 s : fatSectors) {
            if (s >= m_sectors)
                throw Bad{QStringLiteral("FAT sector")};
            const qsizetype base = offset(s);
            for (quint32 i = 0; i < m_sector / 4; ++i)
                m_fat.push_back(u32(m_file, base + i * 4));
        }
        m_cutoff = u32(m_file, 56);
        m_directory = chain(u32(m_file, 48), m_fat, m_sectors, false);
        if (m_directory.size() < 128)
            throw Bad{QStringLiteral("directory")};
    }

    QByteArray stream(const QStringList &names)
    {
        for (const QString &name : names)
            for (qsizetype e = 0; e + 128 <= m_directory.size(); e += 128) {
                if (m_directory.at(e + 66) != 2)
                    continue;
                const quint16 bytes = u16(m_directory, e + 64);
                if (bytes < 2 || bytes > 64)
                    continue;
                QString entry;
                for (int i = 0; i + 1 < bytes / 2; ++i)
                    entry += QChar(u16(m_directory, e + i * 2));
                if (entry.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                const quint32 start = u32(m_directory, e + 116);
                const quint32 size = u32(m_directory, e + 120);
                QByteArray data = size < m_cutoff ? miniChain(start) : chain(start, m_fat, m_sectors, false);
                if (data.size() < qsizetype(size))
                    throw Bad{QStringLiteral("stream shorter than its size")};
                data.truncate(size);
                return data;
            }
        throw Bad{QStringLiteral("no workbook stream")};
    }

private:
    qsizetype offset(quint32 sector) const { return qsizetype(sector + 1) * m_sector; }

    // The bytes of a chain of (mini) sectors.
    QByteArray chain(quint32 start, const std::vector<quint32> &fat, quint32 count, bool mini) const
    {
        QByteArray out;
        const quint32 size = mini ? 64 : m_sector;
        quint32 s = start;
        for (quint32 steps = 0; s != kEndOfChain; ++steps) {
            if (s >= count || s >= fat.size() || steps > count)
                throw Bad{QStringLiteral("broken sector chain")};
            if (mini)
                out += m_mini.mid(qsizetype(s) * 64, 64);
            else
                out += m_file.mid(offset(s), size);
            s = fat[s];
        }
        return out;
    }

    QByteArray miniChain(quint32 start)
    {
        if (m_mini.isEmpty()) {
            m_mini = chain(u32(m_directory, 116), m_fat, m_sectors, false);
            const QByteArray table = chain(u32(m_file, 60), m_fat, m_sectors, false);
            for (qsizetype i = 0; i + 4 <= table.size(); i += 4)
                m_miniFat.push_back(u32(table, i));
        }
        return chain(start, m_miniFat, quint32(m_mini.size() / 64), true);
    }

    QByteArray m_file;
    quint32 m_sector = 512;
    quint32 m_sectors = 0;
    quint32 m_cutoff = 4096;
    std::vector<quint32> m_fat;
    QByteArray m_directory;
    QByteArray m_mini;
    std::vector<quint32> m_miniFat;
};

// A string of `count` characters at `at` in `body` (starting with `width` 1
// or 2 bytes a character) must end inside `body`.
void needChars(const QByteArray &body, qsizetype at, quint32 count, int width)
{
    if (at + qsizetype(count) * width > body.size())
        throw Bad{QStringLiteral("string longer than its record")};
}

// The shared-string table: the SST record's body and its CONTINUE records.
void checkSst(const std::vector<QByteArray> &parts)
{
    size_t part = 0;
    qsizetype at = 8;
    const quint32 unique = u32(parts[0], 4);
    auto need = [&](qsizetype n, bool newRecordAllowed) {
        if (at + n <= parts[part].size())
            return;
        if (!newRecordAllowed || at != parts[part].size() || part + 1 >= parts.size())
            throw Bad{QStringLiteral("shared string table")};
        ++part;
        at = 0;
        if (n > parts[part].size())
            throw Bad{QStringLiteral("shared string table")};
    };
    for (quint32 i = 0; i < unique; ++i) {
        need(3, true);
        quint32 chars = u16(parts[part], at);
        const quint8 flags = quint8(parts[part].at(at + 2));
        at += 3;
        quint32 runs = 0, ext = 0;
        if (flags & 0x08) {
            need(2, false);
            runs = u16(parts[part], at);
            at += 2;
        }
        if (flags & 0x04) {
            need(4, false);
            ext = u32(parts[part], at);
            at += 4;
        }
        int width = (flags & 0x01) ? 2 : 1;
        int records = 1;
        while (chars > 0) {
            const quint32 room = quint32((parts[part].size() - at) / width);
            if (room == 0) {
                // The characters go on in the next record after a flags byte.
                if (part + 1 >= parts.size() || ++records > 2)
                    throw Bad{QStringLiteral("shared string table")};
                ++part;
                at = 0;
                need(1, false);
                width = (parts[part].at(0) & 0x01) ? 2 : 1;
                at = 1;
                continue;
            }
            const quint32 take = std::min(room, chars);
            at += qsizetype(take) * width;
            chars -= take;
        }
        qint64 skip = qint64(runs) * 4 + ext;
        while (skip > 0) {
            const qint64 here = std::min<qint64>(skip, parts[part].size() - at);
            at += here;
            skip -= here;
            if (skip > 0) {
                if (part + 1 >= parts.size())
                    throw Bad{QStringLiteral("shared string table")};
                ++part;
                at = 0;
            }
        }
    }
}

void appendRecord(QByteArray &out, quint16 type, const QByteArray &body)
{
    char h[4];
    qToLittleEndian(type, h);
    qToLittleEndian(quint16(body.size()), h + 2);
    out.append(h, 4);
    out += body;
}

// A formula cell as the value it showed when the file was saved: a NUMBER
// record for a number (or a TRUE/FALSE as 1/0), a LABEL record for a text
// (taken from the STRING record after the formula). Nothing for errors and
// empty texts. `next` is the record after the formula.
QByteArray formulaValue(const QByteArray &formula, const QByteArray &s, qsizetype next, bool biff8)
{
    if (formula.size() < 14)
        throw Bad{QStringLiteral("formula record")};
    const QByteArray cell = formula.left(6); // row, column, format
    QByteArray out;
    if (u16(formula, 12) != 0xFFFF) {
        appendRecord(out, 0x0203, cell + formula.mid(6, 8));
        return out;
    }
    const quint8 kind = quint8(formula.at(6));
    if (kind == 1) { // boolean
        const double value = formula.at(8) ? 1.0 : 0.0;
        QByteArray number = cell;
        char bits[8];
        qToLittleEndian(value, bits);
        number.append(bits, 8);
        appendRecord(out, 0x0203, number);
        return out;
    }
    if (kind != 0 || next + 4 > s.size() || u16(s, next) != 0x0207)
        return out;
    const quint16 size = u16(s, next + 2);
    if (size > kMaxRecordData || next + 4 + size > s.size())
        return out;
    const QByteArray string = s.mid(next + 4, size);
    if (string.size() < (biff8 ? 3 : 2))
        return out;
    const quint16 chars = u16(string, 0);
    const int width = biff8 ? ((string.size() > 2 && (string.at(2) & 1)) ? 2 : 1) : 1;
    const qsizetype head = biff8 ? 3 : 2;
    // Only what the STRING record itself holds; a LABEL record has room for
    // a little less.
    const qsizetype room = (qsizetype(kMaxRecordData) - 6 - head) / width;
    const qsizetype take = std::min<qsizetype>({chars, (string.size() - head) / width, room});
    QByteArray label = cell;
    char n[2];
    qToLittleEndian(quint16(take), n);
    label.append(n, 2);
    if (biff8)
        label.append(char(width == 2 ? 1 : 0));
    label += string.mid(head, take * width);
    appendRecord(out, 0x0204, label);
    return out;
}

QByteArray checkRecords(const QByteArray &s)
{
    if (s.size() < 8 || u16(s, 0) != 0x0809)
        throw Bad{QStringLiteral("no BOF record")};
    const bool biff8 = u16(s, 4) == 0x0600;
    // The stream is copied record by record, formula cells replaced by their
    // values; so sheet offsets move and are mapped from old to new.
    QByteArray out;
    QHash<qsizetype, qsizetype> bofs; // old offset -> new offset
    QList<QPair<qsizetype, quint32>> sheetOffsets; // where in out, old offset
    qsizetype lastEof = 0;
    qsizetype pos = 0;
    while (pos + 4 <= s.size()) {
        const quint16 type = u16(s, pos);
        const quint16 size = u16(s, pos + 2);
        if ((type == 0 && size == 0) || size > kMaxRecordData || pos + 4 + size > s.size())
            break; // padding or damage: the stream ends at the last EOF before it
        const QByteArray body = s.mid(pos + 4, size);
        const qsizetype next = pos + 4 + size;
        bool copy = true;
        switch (type) {
        case 0x002F: // FILEPASS: the rest is encrypted
            throw Bad{QStringLiteral("password")};
        case 0x0809: // BOF
            bofs.insert(pos, out.size());
            break;
        case 0x000A: // EOF
            lastEof = out.size() + 4;
            break;
        case 0x0085: // BOUNDSHEET
            sheetOffsets.append({out.size() + 4, u32(body, 0)});
            if (biff8)
                needChars(body, 8, quint8(body.size() > 6 ? body.at(6) : 0),
                          body.size() > 7 && (body.at(7) & 1) ? 2 : 1);
            else
                needChars(body, 7, quint8(body.size() > 6 ? body.at(6) : 0), 1);
            break;
        case 0x041E: // FORMAT
            if (biff8)
                needChars(body, 5, u16(body, 2), body.size() > 4 && (body.at(4) & 1) ? 2 : 1);
            else
                needChars(body, 3, quint8(body.size() > 2 ? body.at(2) : 0), 1);
            break;
        case 0x0204: // LABEL
            if (biff8)
                needChars(body, 9, u16(body, 6), body.size() > 8 && (body.at(8) & 1) ? 2 : 1);
            else
                needChars(body, 8, u16(body, 6), 1);
            break;
        case 0x0200: { // DIMENSION
            const quint32 rows = biff8 ? u32(body, 4) : u16(body, 2);
            const quint16 columns = biff8 ? u16(body, 10) : u16(body, 6);
            if (rows > 65536 || columns > 256)
                throw Bad{QStringLiteral("sheet dimensions")};
            break;
        }
        case 0x00FC: { // SST and the CONTINUE records after it
            std::vector<QByteArray> parts{body};
            qsizetype at = next;
            while (at + 4 <= s.size() && u16(s, at) == 0x003C) {
                const quint16 n = u16(s, at + 2);
                if (n > kMaxRecordData || at + 4 + n > s.size())
                    break;
                parts.push_back(s.mid(at + 4, n));
                at += 4 + n;
            }
            checkSst(parts);
            break;
        }
        case 0x0006: // FORMULA (BIFF5 and BIFF8)
            out += formulaValue(body, s, next, biff8);
            copy = false;
            break;
        case 0x0207: // STRING: a formula's text, taken over by formulaValue
            copy = false;
            break;
        default:
            break;
        }
        if (copy)
            out += s.mid(pos, 4 + size);
        pos = next;
    }
    if (lastEof == 0)
        throw Bad{QStringLiteral("no EOF record")};
    out.truncate(lastEof);
    for (const auto &[at, old] : sheetOffsets) {
        const qsizetype moved = bofs.value(qsizetype(old), -1);
        if (moved < 0 || moved >= lastEof)
            throw Bad{QStringLiteral("sheet offset")};
        qToLittleEndian(quint32(moved), out.data() + at);
    }
    return out;
}

} // namespace

QByteArray checkedWorkbookStream(const QByteArray &file, QString *why)
{
    try {
        Container container(file);
        return checkRecords(container.stream({QStringLiteral("Workbook"), QStringLiteral("Book")}));
    } catch (const Bad &bad) {
        if (why)
            *why = bad.why;
        return {};
    }
}

} // namespace roster
