// Linux side of the standard-stream services: POSIX streams carry bytes
// unchanged already, so there is nothing to switch; a write beyond the
// file-size limit raises SIGXFSZ, whose default action ends the process.
#include <signal.h>
#include <stdlib.h>
#if defined(__GLIBC__)
#  include <malloc.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace rpjson::platform {

void set_binary_stdio() {}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void keep_freed_memory() {
#if defined(__GLIBC__)
  // glibc maps a block above M_MMAP_THRESHOLD (128 KiB at first) on its own
  // and unmaps it when it is freed, and gives the top of a heap back beyond
  // M_TRIM_THRESHOLD.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::ptrdiff_t read_standard_input(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::FILE* open_spill_file() {
  const char* directory = std::getenv("TMPDIR");
  std::string name = directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
  name += "/rpjson-XXXXXX";
  // mkstemp makes the file with mode 0600; unlinked at once, it goes with
  // its last descriptor.
  const int fd = ::mkstemp(&name[0]);
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace rpjson::platform
