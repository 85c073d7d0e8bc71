#pragma once

#include <QtGlobal>

// What the compound file's reader and writer share: the signature, the
// special sector numbers and the sizes both sides assume.
namespace roster::cfb {

constexpr char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

// Sector numbers with a meaning of their own, in the FAT, the header and
// directory entries.
constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
// No sibling or child in a directory entry.
constexpr quint32 kNoStream = 0xFFFFFFFF;

// The header lists the first 109 FAT sectors; the DIFAT chain the rest.
constexpr quint32 kHeaderFatSlots = 109;
// Streams shorter than this lie in the mini stream, in 64-byte sectors
// (the header says the cut-off again).
constexpr quint32 kMiniStreamCutoff = 4096;
constexpr quint32 kMiniSector = 64;

} // namespace roster::cfb
