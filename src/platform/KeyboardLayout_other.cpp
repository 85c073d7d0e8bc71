#include "platform/KeyboardLayout.h"

namespace platform {

// Layouts follow the desktop's own settings here; nothing to switch.
bool activateKeyboardLayout(const char *)
{
    return false;
}

} // namespace platform
