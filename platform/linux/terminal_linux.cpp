// Linux side of the terminal services.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/console.h"

namespace rpjson::platform {

namespace {

int descriptor(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}

// The interrupt text. The handler reads the size first: 0 while the text is
// being replaced, so it never writes half of an old and half of a new one.
char g_interrupt_text[kInterruptTextMax];
std::atomic<std::size_t> g_interrupt_size{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free,
              "the signal handler may only use a lock-free atomic");

// Writes the text, then ends the process by the same signal with its
// default action (raised again once this handler returns and unblocks it),
// so that the shell sees an interrupted program.
void on_interrupt(int signal_number) {
  const std::size_t size = g_interrupt_size.load();
  if (size > 0) {
    const ssize_t written = write(STDERR_FILENO, g_interrupt_text, size);
    (void)written;  // nothing to be done about a failed write here
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool install_interrupt_handler() {
  struct sigaction old = {};
  if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return false;
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

bool is_terminal(StandardStream stream) { return isatty(descriptor(stream)) == 1; }

std::size_t terminal_columns(StandardStream stream) {
  if (!is_terminal(stream)) return 0;
  struct winsize size = {};
  if (ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void set_interrupt_text(const char* text, std::size_t size) {
  static const bool installed = install_interrupt_handler();
  if (!installed) return;
  g_interrupt_size.store(0);
  size = std::min(size, kInterruptTextMax);
  if (size > 0) std::memcpy(g_interrupt_text, text, size);
  g_interrupt_size.store(size);
}

}  // namespace rpjson::platform
