/*
 * Opens a compound file held in memory and reads its streams. The constructor checks the header,
 * gathers the FAT from the header's slots and the DIFAT chain, and lists the directory's stream
 * entries. stream() then finds an entry by name and reads it through the FAT, or through the mini
 * stream and mini FAT that miniChain loads on its first call. Reads are bounds-checked and chain
 * walks are capped at the sector count, so a broken or looping file throws WorkbookError
 * (Damaged).
 */
#include "roster/CompoundFileReader.h"

#include "roster/CompoundFileFormat.h"
#include "roster/WorkbookError.h"

#include <QtEndian>

#include <cstring>

namespace roster {

namespace {

using namespace cfb;

// A chain read to its end, whatever its length.
constexpr quint32 kUnbounded = 0xFFFFFFFF;

[[noreturn]] void damaged(const char *what)
{
    throw WorkbookError(WorkbookError::Reason::Damaged, QString::fromLatin1(what));
}

quint16 u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        damaged("compound file: read past the end");
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        damaged("compound file: read past the end");
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

bool CompoundFileReader::isCompoundFile(const QByteArray &bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), kSignature, 8) == 0;
}

CompoundFileReader::CompoundFileReader(const QByteArray &bytes) : m_file(bytes)
{
    if (m_file.size() < 512 || !isCompoundFile(m_file))
        damaged("compound file header");
    const quint16 shift = u16(m_file, 30);
    // A shift of 9 or 12 means sectors of 512 or 4096 bytes.
    if (shift != 9 && shift != 12)
        damaged("sector size");
    m_sector = 1u << shift;
    if (u16(m_file, 32) != 6)
        damaged("mini sector size");
    // The last sector may be cut short; reading it pads it with zeros.
    m_sectors = quint32((m_file.size() + m_sector - 1) / m_sector - 1);

    // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
    const quint32 fatCount = u32(m_file, 44);
    // m_sectors counts the sectors after the header, including a cut-short last one: 1300 bytes
    // with 512-byte sectors give 3 - 1 = 2.
    if (fatCount > m_sectors)
        damaged("FAT size");
    std::vector<quint32> fatSectors;
    fatSectors.reserve(fatCount);
    for (quint32 i = 0; i < kHeaderFatSlots && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(u32(m_file, 76 + i * 4));
    quint32 difat = u32(m_file, 68);
    // The last four bytes of a DIFAT sector link the next one, which leaves 127 entries in a
    // 512-byte sector.
    const quint32 perDifat = m_sector / 4 - 1;
    for (quint32 steps = 0; fatSectors.size() < fatCount; ++steps) {
        // The step cap stops a DIFAT chain that loops back on itself.
        if (difat >= m_sectors || steps > m_sectors)
            damaged("DIFAT chain");
        QByteArray sector;
        appendSector(sector, difat);
        for (quint32 i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32(sector, i * 4));
        difat = u32(sector, perDifat * 4);
    }
    m_fat.reserve(size_t(fatCount) * (m_sector / 4));
    for (quint32 s : fatSectors) {
        if (s >= m_sectors)
            damaged("FAT sector");
        QByteArray sector;
        appendSector(sector, s);
        for (quint32 i = 0; i < m_sector / 4; ++i)
            m_fat.push_back(u32(sector, i * 4));
    }
    m_cutoff = u32(m_file, 56);

    // The directory is read up to its end-of-chain marker, whatever its length.
    const QByteArray directory = chain(u32(m_file, 48), kUnbounded);
    if (directory.size() < 128)
        damaged("directory");
    const char *d = directory.constData();
    for (qsizetype e = 0; e + 128 <= directory.size(); e += 128) {
        const char *entry = d + e;
        const quint8 type = quint8(entry[66]);
        const quint32 start = qFromLittleEndian<quint32>(entry + 116);
        const quint32 size = qFromLittleEndian<quint32>(entry + 120);
        // Only the first entry is taken as the root; its start and size locate the mini stream.
        if (type == 5 && e == 0) { // root: holds the mini stream
            m_rootStart = start;
            m_rootSize = size;
            continue;
        }
        const quint16 bytes = qFromLittleEndian<quint16>(entry + 64);
        // The name length counts bytes with the terminating zero, so 64 bytes hold at most 31
        // characters; storages and empty entries are skipped.
        if (type != 2 || bytes < 2 || bytes > 64)
            continue;
        QString name;
        // i + 1 < bytes / 2 drops the terminator: 22 bytes give 10 characters.
        for (int i = 0; i + 1 < bytes / 2; ++i)
            name += QChar(qFromLittleEndian<quint16>(entry + i * 2));
        m_streams.push_back({name, start, size});
    }
}

void CompoundFileReader::appendSector(QByteArray &out, quint32 sector) const
{
    // Sector n lies at byte (n + 1) times the sector size, after the header; bytes past the file's
    // end are read as zeros.
    const qsizetype at = offset(sector);
    const qsizetype have =
        std::min<qsizetype>(m_sector, std::max<qsizetype>(0, m_file.size() - at));
    out.append(m_file.constData() + at, have);
    if (have < qsizetype(m_sector))
        out.append(QByteArray(m_sector - have, '\0'));
}

// The bytes of a chain of sectors, at most `size` of them.
QByteArray CompoundFileReader::chain(quint32 start, quint32 size) const
{
    if (size != kUnbounded && size > 0) {
        // Sectors one after another, all in the file: the file's own bytes.
        const quint32 count = quint32((qsizetype(size) + m_sector - 1) / m_sector);
        quint32 s = start;
        quint32 i = 0;
        // The walk checks that each FAT link points to the very next sector: from start 3 with a
        // count of 2, sector 3 must link to 4.
        for (; i < count && s < m_sectors && s < m_fat.size() && s == start + i; ++i)
            s = m_fat[s];
        // In that case the array points into m_file instead of copying it.
        if (i == count && offset(start) + qsizetype(size) <= m_file.size())
            return QByteArray::fromRawData(m_file.constData() + offset(start), size);
    }
    QByteArray out;
    if (size != kUnbounded)
        out.reserve(std::min<qsizetype>(size, m_file.size()));
    quint32 s = start;
    // Stops at the end-of-chain marker or once `size` bytes are gathered; more steps than sectors
    // means a loop.
    for (quint32 steps = 0; s != kEndOfChain && quint32(out.size()) < size; ++steps) {
        if (s >= m_sectors || s >= m_fat.size() || steps > m_sectors)
            damaged("broken sector chain");
        appendSector(out, s);
        s = m_fat[s];
    }
    return out;
}

QByteArray CompoundFileReader::miniChain(quint32 start, quint32 size) const
{
    // The mini stream and mini FAT are loaded once, on the first call, into mutable members.
    if (!m_miniRead) {
        m_miniRead = true;
        m_mini = chain(m_rootStart, m_rootSize);
        // The mini FAT's chain starts at the sector the header names at byte 60.
        const QByteArray table = chain(u32(m_file, 60), kUnbounded);
        m_miniFat.reserve(size_t(table.size() / 4));
        for (qsizetype i = 0; i + 4 <= table.size(); i += 4)
            m_miniFat.push_back(u32(table, i));
    }
    const quint32 count = quint32(m_mini.size() / kMiniSector);
    QByteArray out;
    out.reserve(std::min<qsizetype>(size, m_mini.size()));
    quint32 s = start;
    for (quint32 steps = 0; s != kEndOfChain && quint32(out.size()) < size; ++steps) {
        if (s >= count || s >= m_miniFat.size() || steps > count)
            damaged("broken mini sector chain");
        // Mini sector s lies at byte s × 64 of the mini stream.
        out.append(m_mini.constData() + qsizetype(s) * kMiniSector, kMiniSector);
        s = m_miniFat[s];
    }
    return out;
}

const CompoundFileReader::Entry *CompoundFileReader::find(const QString &name) const
{
    // The first matching entry wins, and letter case is ignored.
    for (const Entry &e : m_streams)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool CompoundFileReader::hasStream(const QString &name) const
{
    return find(name) != nullptr;
}

QByteArray CompoundFileReader::stream(const QStringList &names) const
{
    for (const QString &name : names) {
        const Entry *e = find(name);
        if (!e)
            continue;
        // Streams shorter than the header's cut-off lie in the mini stream.
        QByteArray data =
            e->size < m_cutoff ? miniChain(e->start, e->size) : chain(e->start, e->size);
        if (data.size() < qsizetype(e->size))
            damaged("stream shorter than its size");
        // Chains end on whole sectors, so truncate drops the padding past the entry's size.
        data.truncate(e->size);
        return data;
    }
    return {};
}

} // namespace roster
