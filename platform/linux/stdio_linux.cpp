// Linux side of the standard-stream services: POSIX streams carry bytes
// unchanged already, so there is nothing to switch; a write beyond the
// file-size limit raises SIGXFSZ, whose default action ends the process.
#include <signal.h>

#include "platform/platform.h"

namespace rpjson::platform {

void set_binary_stdio() {}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace rpjson::platform
