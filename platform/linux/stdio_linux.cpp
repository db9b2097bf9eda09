// Linux side of the standard-stream services: POSIX streams carry bytes
// unchanged already, so there is nothing to switch; a write beyond the
// file-size limit raises SIGXFSZ, whose default action ends the process.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace rpjson::platform {

void set_binary_stdio() {}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

std::ptrdiff_t read_standard_input(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace rpjson::platform
