// Linux side of the standard-stream services: POSIX streams carry bytes
// unchanged already, so there is nothing to switch.
#include "platform/platform.h"

namespace rpjson::platform {

void set_binary_stdio() {}

}  // namespace rpjson::platform
