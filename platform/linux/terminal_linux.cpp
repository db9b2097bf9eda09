// Linux side of the terminal services.
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"

namespace rpjson::platform {

namespace {

int descriptor(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool is_terminal(StandardStream stream) { return isatty(descriptor(stream)) == 1; }

std::size_t terminal_columns(StandardStream stream) {
  if (!is_terminal(stream)) return 0;
  struct winsize size = {};
  if (ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace rpjson::platform
