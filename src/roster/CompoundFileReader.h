#pragma once

#include "roster/CompoundFileFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace roster {

// Reads streams out of a compound file (the container of legacy Office
// documents) held in memory: 512- or 4096-byte sectors, the FAT with its
// DIFAT chain, the directory and the mini stream. Every offset and chain is
// checked; a broken one throws WorkbookError (Damaged).
class CompoundFileReader
{
public:
    // Whether `bytes` start with the compound file signature.
    static bool isCompoundFile(const QByteArray &bytes);

    explicit CompoundFileReader(const QByteArray &bytes);

    // Whether a stream of that name (any letter case) is in the file.
    bool hasStream(const QString &name) const;
    // The bytes of the first stream whose name is one of `names` (any
    // letter case), tried in that order; an empty array when none is. A
    // stream whose sectors follow each other in the file (as a writer lays
    // out a workbook) is not copied: the array refers to the bytes given to
    // the constructor, which must stay alive and unchanged while it is used.
    QByteArray stream(const QStringList &names) const;

private:
    struct Entry
    {
        QString name;
        quint32 start;
        quint32 size;
    };

    qsizetype offset(quint32 sector) const { return qsizetype(sector + 1) * m_sector; }
    void appendSector(QByteArray &out, quint32 sector) const;
    QByteArray chain(quint32 start, quint32 size) const;
    QByteArray miniChain(quint32 start, quint32 size) const;
    const Entry *find(const QString &name) const;

    QByteArray m_file;
    quint32 m_sector = 512;
    quint32 m_sectors = 0;
    quint32 m_cutoff = cfb::kMiniStreamCutoff;
    std::vector<quint32> m_fat;
    std::vector<Entry> m_streams;
    quint32 m_rootStart = 0;
    quint32 m_rootSize = 0;
    mutable bool m_miniRead = false;
    mutable QByteArray m_mini;
    mutable std::vector<quint32> m_miniFat;
};

} // namespace roster
