#include "roster/XlsReader.h"

#include "common/AppError.h"
#include "roster/CompoundFile.h"
#include "roster/WorkbookStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <freexl.h>

#include <cmath>

namespace roster {

namespace {

constexpr qint64 kMaxFileSize = 512LL * 1024 * 1024;
const QString kPassword =
    QStringLiteral("این کارپوشه اکسل رمز دارد؛ رمز آن را بردارید و دوباره ذخیره کنید.");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString &text, const QString &path)
{
    throw AppError(text + QStringLiteral("\n") + shown(path));
}

// Why the file is not a workbook we can read, from its first bytes.
[[noreturn]] void notAWorkbook(const QByteArray &bytes, const QString &path, const QString &why)
{
    if (bytes.startsWith("PK\x03\x04"))
        fail(QStringLiteral("این فایل با قالب جدید اکسل (xlsx) ذخیره شده است. آن را در اکسل با "
                            "قالب Excel 97-2003 Workbook (*.xls) ذخیره کنید و دوباره انتخاب کنید."),
             path);
    fail(QStringLiteral("این فایل کارپوشه اکسل (xls) نیست یا آسیب دیده است (%1).").arg(why), path);
}

} // namespace

XlsReader::XlsReader(const QString &path) : m_path(path)
{
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("فایل اکسل پیدا نشد."), path);
    if (!info.isFile())
        fail(QStringLiteral("این مسیر یک فایل نیست."), path);
    if (info.size() > kMaxFileSize)
        fail(QStringLiteral("فایل اکسل بزرگ تر از آن است که خوانده شود."), path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("فایل اکسل باز نشد (شاید برنامه اکسل هنوز آن را باز نگه داشته است): ") +
                 file.errorString(),
             path);
    const QByteArray bytes = file.readAll();
    file.close();

    // FreeXL only ever reads a checked copy of the workbook stream, in a
    // container of our own, from a temporary file: damaged or crafted
    // files are refused before it, and the user's file is only read.
    QString why;
    const QByteArray stream = checkedWorkbookStream(bytes, &why);
    if (why == QStringLiteral("password"))
        fail(kPassword, path);
    if (stream.isEmpty())
        notAWorkbook(bytes, path, why);
    QTemporaryFile copy(QDir::temp().filePath(QStringLiteral("roster-XXXXXX.xls")));
    const QByteArray container = compoundFile(QStringLiteral("Workbook"), stream);
    if (!copy.open() || copy.write(container) != container.size() || !copy.flush())
        fail(QStringLiteral("فایل موقت برای خواندن کارپوشه نوشته نشد: ") + copy.errorString(), path);
    copy.setAutoRemove(false); // removed by release()
    m_copy = copy.fileName();
    copy.close();
    try {
        open(bytes);
    } catch (...) {
        release();
        throw;
    }
}

void XlsReader::open(const QByteArray &bytes)
{
    const int rc = freexl_open(QFile::encodeName(m_copy).constData(), &m_handle);
    if (rc != FREEXL_OK) {
        if (rc == FREEXL_INSUFFICIENT_MEMORY)
            fail(QStringLiteral("حافظه برای خواندن فایل اکسل کافی نیست."), m_path);
        notAWorkbook(bytes, m_path, QStringLiteral("FreeXL %1").arg(rc));
    }
    unsigned int password = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        fail(kPassword, m_path);
}

void XlsReader::release()
{
    // FreeXL wants its handle closed even when opening failed.
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    if (!m_copy.isEmpty())
        QFile::remove(m_copy);
    m_copy.clear();
}

XlsReader::~XlsReader()
{
    release();
}

int XlsReader::sheetCount() const
{
    unsigned int count = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return 0;
    return int(count);
}

void XlsReader::selectSheet(int index)
{
    if (index < 0 || index >= sheetCount())
        fail(QStringLiteral("کارپوشه اکسل برگه ای (Sheet) ندارد یا برگه های آن خوانده نشد."), m_path);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(m_handle, (unsigned short)index) != FREEXL_OK ||
        freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK)
        fail(QStringLiteral("برگه اکسل خوانده نشد."), m_path);
    m_rows = int(std::min<unsigned int>(rows, 1u << 24));
    m_columns = columns;
}

QString XlsReader::cellText(int row, int column) const
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return {};
    FreeXL_CellValue value;
    if (freexl_get_cell_value(m_handle, unsigned(row), (unsigned short)column, &value) != FREEXL_OK)
        return {};
    switch (value.type) {
    case FREEXL_CELL_INT:
        return QString::number(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return numberText(value.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return value.value.text_value ? QString::fromUtf8(value.value.text_value) : QString();
    default:
        return {};
    }
}

QString XlsReader::numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace roster
