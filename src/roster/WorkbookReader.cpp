#include "roster/WorkbookReader.h"

#include "roster/CompoundFileReader.h"
#include "roster/WorkbookError.h"
#include "roster/XlsReader.h"
#include "roster/XlsxReader.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <iterator>

namespace roster {

namespace {

// A roster workbook is a few megabytes; a file beyond this is not one.
constexpr qint64 kMaxFileSize = 512LL * 1024 * 1024;

} // namespace

std::unique_ptr<WorkbookReader> WorkbookReader::open(const QByteArray &bytes)
{
    if (CompoundFileReader::isCompoundFile(bytes))
        return std::make_unique<XlsReader>(bytes);
    if (bytes.startsWith("PK\x03\x04"))
        return std::make_unique<XlsxReader>(bytes);
    throw WorkbookError(WorkbookError::Reason::NotAWorkbook,
                        bytes.isEmpty() ? QStringLiteral("empty file")
                                        : QStringLiteral("unknown format"));
}

std::unique_ptr<WorkbookReader> WorkbookReader::openFile(const QString &path)
{
    using R = WorkbookError::Reason;
    try {
        const QFileInfo info(path);
        if (!info.exists())
            throw WorkbookError(R::Missing);
        if (!info.isFile())
            throw WorkbookError(R::NotAFile);
        if (info.size() > kMaxFileSize)
            throw WorkbookError(R::TooLarge, QStringLiteral("%1 MB").arg(info.size() >> 20));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw WorkbookError(R::Unopenable, file.errorString());
        // The file's size in one piece (reading "up to the cap" would first
        // take the cap's size in memory, reading "all" twice the file's);
        // what a file growing meanwhile adds comes after it, as far as the cap.
        QByteArray bytes = file.read(info.size());
        if (file.error() == QFileDevice::NoError && !file.atEnd())
            bytes += file.read(kMaxFileSize + 1 - bytes.size());
        if (file.error() != QFileDevice::NoError)
            throw WorkbookError(R::Unopenable, file.errorString());
        if (bytes.size() > kMaxFileSize)
            throw WorkbookError(R::TooLarge, QStringLiteral("%1 MB").arg(bytes.size() >> 20));
        return open(bytes);
    } catch (const WorkbookError &e) {
        throw e.withPath(path);
    } catch (const std::bad_alloc &) {
        throw WorkbookError(R::TooLarge, QStringLiteral("memory")).withPath(path);
    }
}

QString WorkbookReader::numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0)
        return QStringLiteral("0");
    // Whole numbers that a double holds exactly (codes, phones): the same
    // digits, written here at a tenth of the cost.
    if (std::abs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        char16_t digits[20];
        char16_t *p = std::end(digits);
        quint64 n = quint64(std::abs(qint64(value)));
        do {
            *--p = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n != 0);
        if (value < 0)
            *--p = u'-';
        return QString(reinterpret_cast<const QChar *>(p), std::end(digits) - p);
    }
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace roster
