// Linux side of the file services.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/platform.h"

namespace rpjson::platform {

const char kPathSeparator = '/';

bool path_exists(const char* path) { return access(path, F_OK) == 0; }

void make_directory(const char* path) { (void)mkdir(path, 0777); }

bool directory_root(const std::string& path, DirectoryRoot* out) {
  if (path.empty()) throw std::out_of_range("directory_root: empty path");
  const std::size_t last = path.rfind(kPathSeparator);
  if (last == std::string::npos) return false;
  if (last == 0) throw std::out_of_range("directory_root: a file directly in the root");
  // An absolute path's root is the leading separator; a relative one starts
  // with its first component.
  const bool absolute = path[0] == kPathSeparator;
  out->root.assign(absolute ? 1 : 0, kPathSeparator);
  out->begin = absolute ? 1 : 0;
  out->end = last;
  return true;
}

bool append_to_file(const char* path, const char* data, std::size_t size) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  // A regular file takes an O_APPEND write whole; the loop only matters when
  // a signal or a full disk cuts it short.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
  return ok;
}

std::locale file_stream_locale() {
  // glibc knows no locale named "chs"; the classic locale writes the same
  // bytes through a narrow stream. Looked up once.
  static const std::locale chosen = [] {
    try {
      return std::locale("chs");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  return chosen;
}

}  // namespace rpjson::platform
