/*
 * Loads a shared library by file name when constructed and finds its functions by name; each
 * failure throws an AppError whose text names the library and the reason.
 */
#include "common/LateLibrary.h"

#include "common/AppError.h"

namespace common {

namespace {

[[noreturn]] void fail(const QString &fileName, const QString &why)
{
    throw AppError(QStringLiteral("کتابخانه %1 بارگذاری نشد: %2").arg(fileName, why));
}

} // namespace

LateLibrary::LateLibrary(const QString &fileName) : m_library(fileName)
{
    if (!m_library.load())
        fail(fileName, m_library.errorString());
}

QFunctionPointer LateLibrary::address(const char *name)
{
    // The returned pointer is never null: a name the library lacks throws instead.
    const QFunctionPointer found = m_library.resolve(name);
    if (!found)
        fail(m_library.fileName(),
             QStringLiteral("تابع %1 در آن نیست").arg(QString::fromLatin1(name)));
    return found;
}

} // namespace common
