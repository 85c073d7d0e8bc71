/*
 * Builds in memory a version 3 compound file with 512-byte sectors that holds one stream. The
 * sector counts come first: the stream padded to whole sectors, one directory sector, then FAT and
 * DIFAT sectors sized together. The header, FAT, DIFAT and directory are filled from those counts
 * and appended in sector order, so sector n lies at byte (n + 1) × 512.
 */
#include "roster/CompoundFile.h"

#include "roster/CompoundFileFormat.h"

#include <QtEndian>

#include <cstring>

namespace roster {

namespace {

using namespace cfb;

constexpr quint32 kSectorSize = 512;
// Each FAT or DIFAT sector holds 128 four-byte sector numbers.
constexpr quint32 kIdsPerSector = kSectorSize / 4;

void put16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

void put32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// One 128-byte directory entry.
QByteArray dirEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    if (type != 0) {
        const QString n = name.left(31);
        for (int i = 0; i < n.size(); ++i)
            put16(e, i * 2, n.at(i).unicode());
        // The name length is in bytes and counts the terminating zero: "Root Entry", 10
        // characters, gives 22.
        put16(e, 64, quint16((n.size() + 1) * 2));
    }
    e[66] = char(type);
    e[67] = char(type != 0 ? 1 : 0); // black
    put32(e, 68, kNoStream);         // left sibling
    put32(e, 72, kNoStream);         // right sibling
    put32(e, 76, child);
    put32(e, 116, start);
    put32(e, 120, size);
    return e;
}

} // namespace

QByteArray compoundFile(const QString &streamName, const QByteArray &stream)
{
    QByteArray data = stream;
    // Padding to the cut-off makes the stream at least kMiniStreamCutoff long, so it lies in
    // regular sectors and no mini FAT is needed.
    if (quint32(data.size()) < kMiniStreamCutoff)
        data.append(QByteArray(int(kMiniStreamCutoff) - data.size(), '\0'));
    const quint32 streamSize = quint32(data.size());
    const quint32 streamSectors = (streamSize + kSectorSize - 1) / kSectorSize;
    // Rounds up to whole sectors: 5000 bytes need 10 sectors and 120 zero bytes.
    data.append(QByteArray(int(streamSectors * kSectorSize - streamSize), '\0'));

    // Sectors: the stream, one directory sector, the FAT, the DIFAT (only
    // when the FAT has more sectors than the header can list).
    const quint32 dirSector = streamSectors;
    quint32 fatSectors = 1;
    quint32 difatSectors = 0;
    // The FAT must also mark its own sectors and the DIFAT's, so it grows until it covers every
    // sector: 200 stream sectors give 202 with one FAT sector, which needs 2, and 203 still fit in
    // 2.
    for (;;) {
        // Each DIFAT sector lists 127 FAT sectors and links the next in its last slot: 110 FAT
        // sectors leave 1 past the header, so (1 + 126) / 127 = 1 DIFAT sector.
        difatSectors =
            fatSectors > kHeaderFatSlots
                ? (fatSectors - kHeaderFatSlots + kIdsPerSector - 2) / (kIdsPerSector - 1)
                : 0;
        const quint32 total = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 needed = (total + kIdsPerSector - 1) / kIdsPerSector;
        if (needed <= fatSectors)
            break;
        fatSectors = needed;
    }
    const quint32 firstFat = dirSector + 1;
    const quint32 firstDifat = firstFat + fatSectors;

    QByteArray fat(int(fatSectors * kSectorSize), char(0xFF));
    // The stream's sectors form one chain in order, each pointing to the next.
    for (quint32 i = 0; i < streamSectors; ++i)
        put32(fat, int(i * 4), i + 1 < streamSectors ? i + 1 : kEndOfChain);
    put32(fat, int(dirSector * 4), kEndOfChain);
    for (quint32 i = 0; i < fatSectors; ++i)
        put32(fat, int((firstFat + i) * 4), kFatSect);
    for (quint32 i = 0; i < difatSectors; ++i)
        put32(fat, int((firstDifat + i) * 4), kDifSect);

    QByteArray difat(int(difatSectors * kSectorSize), char(0xFF));
    // FAT sectors past the header's 109 slots go into the DIFAT, 127 to a sector.
    for (quint32 i = kHeaderFatSlots; i < fatSectors; ++i) {
        const quint32 k = i - kHeaderFatSlots;
        const quint32 sector = k / (kIdsPerSector - 1);
        put32(difat, int(sector * kSectorSize + (k % (kIdsPerSector - 1)) * 4), firstFat + i);
    }
    for (quint32 s = 0; s < difatSectors; ++s)
        put32(difat, int(s * kSectorSize + (kIdsPerSector - 1) * 4),
              s + 1 < difatSectors ? firstDifat + s + 1 : kEndOfChain);

    QByteArray header(int(kSectorSize), '\0');
    std::memcpy(header.data(), kSignature, 8);
    put16(header, 24, 0x003E); // minor version
    put16(header, 26, 0x0003); // major version
    put16(header, 28, 0xFFFE); // little-endian
    put16(header, 30, 9);      // sector shift: 512
    put16(header, 32, 6);      // mini sector shift: 64
    put32(header, 44, fatSectors);
    put32(header, 48, dirSector);
    put32(header, 56, kMiniStreamCutoff);
    put32(header, 60, kEndOfChain); // no mini FAT
    put32(header, 64, 0);
    put32(header, 68, difatSectors ? firstDifat : kEndOfChain);
    put32(header, 72, difatSectors);
    for (quint32 i = 0; i < kHeaderFatSlots; ++i)
        put32(header, int(76 + i * 4), i < fatSectors ? firstFat + i : kFreeSect);

    QByteArray dir;
    // The root's child 1 is the stream's entry, next in the directory; a start at end-of-chain and
    // a size of 0 mean an empty mini stream.
    dir += dirEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    dir += dirEntry(streamName, 2, kNoStream, 0, streamSize);
    // Two empty entries fill the directory sector to 512 bytes.
    dir += dirEntry(QString(), 0, kNoStream, 0, 0);
    dir += dirEntry(QString(), 0, kNoStream, 0, 0);

    QByteArray out;
    out.reserve(header.size() + data.size() + dir.size() + fat.size() + difat.size());
    out += header;
    out += data;
    out += dir;
    out += fat;
    out += difat;
    return out;
}

} // namespace roster
