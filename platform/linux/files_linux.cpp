// Linux side of the file services.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

namespace {

// Takes back the `written` bytes of a cut append from a file that measured
// `before` bytes just before the write. The file is shortened only when it
// measures exactly `before` + `written` now: then nothing but the cut write
// landed between the two measurements, it landed at `before`, and nothing
// follows it. The writers of this library hold the file's lock over the
// write and this check, so between them only a writer that takes no lock
// can append; when one did, where the cut piece lies cannot be told and it
// stays.
void remove_cut_append(int fd, off_t before, std::size_t written) {
  struct stat now {};
  if (fstat(fd, &now) != 0 || now.st_size < before) return;
  if (static_cast<std::uintmax_t>(now.st_size - before) != written) return;
  (void)ftruncate(fd, before);
}

// Waits for the file's exclusive advisory lock. Where the file system has
// no locks the append goes ahead unserialised.
bool lock_file(int fd) {
  int result = 0;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool append_to_file(const char* path, const char* data, std::size_t size) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // One O_APPEND write of all the bytes: the kernel places it at the end of
  // the file in one step, so appends of other threads and processes never
  // land inside it. A write that stops short (a full disk, a file size
  // limit: EFBIG once the file is at the limit) is never continued, since
  // the rest could land after another writer's bytes and the piece would
  // look whole; the piece is taken back instead. Taking it back is exact
  // only while no other writer appends between the write and the cut, so
  // the writers of a file take turns on its lock for the whole step.
  const bool locked = lock_file(fd);
  struct stat before {};
  bool ok = fstat(fd, &before) == 0;
  if (ok) {
    ssize_t n = 0;
    do {
      n = write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    ok = n >= 0 && static_cast<std::size_t>(n) == size;
    if (!ok && n > 0) remove_cut_append(fd, before.st_size, static_cast<std::size_t>(n));
  }
  if (locked) (void)flock(fd, LOCK_UN);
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
