// Any text typed as a date gives a weekday name, empty text or a conversion
// error, never a crash.
#include "common/AppError.h"
#include "compose/Ruzyab.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        compose::ruzyab(text);
    } catch (const AppError &) {
    }
    return 0;
}
