// Windows side of the file services: the runtime's _access and _mkdir, the
// drive-rooted walk of Windows paths, and appends in text mode.
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace rpjson::platform {

const char kPathSeparator = '\\';

bool path_exists(const char* path) { return _access(path, 0) != -1; }

void make_directory(const char* path) { (void)_mkdir(path); }

bool directory_root(const std::string& path, DirectoryRoot* out) {
  // The directory part is the text before the last backslash, or the whole
  // path when it holds none. Whatever its first three characters are, the
  // first two are the drive and the third the backslash after it, which is
  // skipped unseen: the walk starts at the fourth.
  const std::size_t last = path.rfind(kPathSeparator);
  const std::size_t end = last == std::string::npos ? path.size() : last;
  if (end < 3) {
    throw std::out_of_range("directory_root: a directory part shorter than a drive and '\\'");
  }
  out->root.assign(path, 0, 2);
  out->root += kPathSeparator;
  out->begin = 3;
  out->end = end;
  return true;
}

namespace {

// What a text-mode write stores: each line feed as carriage return plus
// line feed. Other bytes, a carriage return already there included, pass
// unchanged.
std::string to_text_mode(const char* data, std::size_t size) {
  std::string text;
  text.reserve(size + size / 8 + 2);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') text += '\r';
    text += data[i];
  }
  return text;
}

// Takes back the `written` bytes of a cut append from `file`, which
// measured `before` bytes just before the write. The file is shortened only
// when it measures exactly `before` + `written` now: then the cut write
// landed at `before` and nothing follows it. When another writer appended in
// between, where the cut piece lies cannot be told and it stays. A handle
// for appending only may not move the end of the file back, so a second
// handle on the same file does. The library's own writers wait on the lock
// byte meanwhile; a writer that takes no lock and appends between the
// measurement here and the cut loses its record with the piece.
void remove_cut_append(HANDLE file, LONGLONG before, DWORD written) {
  const HANDLE writable = ReOpenFile(file, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writable == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER now = {};
  LARGE_INTEGER end = {};
  end.QuadPart = before;
  if (GetFileSizeEx(writable, &now) != 0 && now.QuadPart >= before &&
      now.QuadPart - before == static_cast<LONGLONG>(written) &&
      SetFilePointerEx(writable, end, nullptr, FILE_BEGIN) != 0) {
    (void)SetEndOfFile(writable);
  }
  CloseHandle(writable);
}

}  // namespace

bool append_to_file(const char* path, const char* data, std::size_t size) {
  // The runtime's text-mode append seeks to the end and then writes in
  // pieces, so appends from two threads or processes could land at one
  // offset or interleave. Here the line ends are translated first, and the
  // whole record goes out in one write on a handle opened for appending
  // only, which writes at the current end of the file. Not every file
  // system (nor Wine) makes finding the end and writing one step, so the
  // writers of a file also take turns on a lock byte far past any data:
  // readers and other writers of the data itself are not held up. A write
  // that stops short (a full disk) is never continued, since the rest could
  // land after another writer's bytes; the piece is taken back instead.
  const std::string text = to_text_mode(data, size);
  if (text.size() > MAXDWORD) return false;
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED lock_byte = {};
  lock_byte.Offset = 0xFFFFFFFE;
  lock_byte.OffsetHigh = 0x7FFFFFFF;
  // Where locks are not supported the write goes ahead unserialised.
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_byte) != 0;
  LARGE_INTEGER before = {};
  bool ok = GetFileSizeEx(file, &before) != 0;
  if (ok && !text.empty()) {
    DWORD written = 0;
    ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
         written == text.size();
    if (!ok && written > 0) remove_cut_append(file, before.QuadPart, written);
  }
  if (locked) UnlockFileEx(file, 0, 1, 0, &lock_byte);
  CloseHandle(file);
  return ok;
}

std::locale file_stream_locale() {
  // The system knows "chs" (code page 936), but MinGW's C++ library names
  // no locale but the classic one and throws for any other. Either writes
  // the same bytes through a narrow stream. Looked up once.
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
