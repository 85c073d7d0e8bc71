#include "platform/Console.h"

namespace platform {

void useParentConsole() {}

} // namespace platform
