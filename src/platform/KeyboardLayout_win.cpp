/*
 * Switches the calling thread's input layout by its identifier, loading it with
 * LoadKeyboardLayoutA first.
 */
#include "platform/KeyboardLayout.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

bool activateKeyboardLayout(const char *klid)
{
    HKL layout = LoadKeyboardLayoutA(klid, KLF_ACTIVATE);
    if (!layout)
        return false;
    // ActivateKeyboardLayout returns the previous layout, or null when it fails.
    return ActivateKeyboardLayout(layout, 0) != nullptr;
}

} // namespace platform
