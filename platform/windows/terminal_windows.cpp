// Windows side of the terminal services: a console is a terminal; a pipe or
// a file is not, and GetConsoleMode fails on it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/console.h"

namespace rpjson::platform {

namespace {

HANDLE handle(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The interrupt text. The handler (on a thread of its own) reads the size
// first: 0 while the text is being replaced.
char g_interrupt_text[kInterruptTextMax];
std::atomic<std::size_t> g_interrupt_size{0};

// Writes the text and lets the next handler, the default one, end the
// process as Ctrl-C does.
BOOL WINAPI on_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    const std::size_t size = g_interrupt_size.load();
    DWORD written = 0;
    if (size > 0) {
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_interrupt_text, static_cast<DWORD>(size),
                &written, nullptr);
    }
  }
  return FALSE;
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

void set_interrupt_text(const char* text, std::size_t size) {
  static const bool installed = SetConsoleCtrlHandler(on_interrupt, TRUE) != 0;
  if (!installed) return;
  g_interrupt_size.store(0);
  size = std::min(size, kInterruptTextMax);
  if (size > 0) std::memcpy(g_interrupt_text, text, size);
  g_interrupt_size.store(size);
}

}  // namespace rpjson::platform
