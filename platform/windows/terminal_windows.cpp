// Windows side of the terminal services: a console is a terminal; a pipe or
// a file is not, and GetConsoleMode fails on it.
#include <windows.h>

#include "platform/console.h"

namespace rpjson::platform {

namespace {

HANDLE handle(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool is_terminal(StandardStream stream) {
  DWORD mode = 0;
  const HANDLE console = handle(stream);
  return console != nullptr && console != INVALID_HANDLE_VALUE &&
         GetConsoleMode(console, &mode) != 0;
}

std::size_t terminal_columns(StandardStream stream) {
  if (!is_terminal(stream)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (GetConsoleScreenBufferInfo(handle(stream), &info) == 0) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

}  // namespace rpjson::platform
