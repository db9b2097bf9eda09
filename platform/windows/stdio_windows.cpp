// Windows side of the standard-stream services: the C runtime opens
// standard input and output in text mode, which turns CR LF into LF and
// ends the input at a 0x1A byte; _setmode makes them carry bytes unchanged.
// Windows has no file-size limit signal: a write past a quota just fails.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace rpjson::platform {

void set_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void ignore_file_size_signal() {}

void keep_freed_memory() {}

std::ptrdiff_t read_standard_input(char* buffer, std::size_t size) {
  // _read returns what a pipe or console has (in binary mode, bytes as they
  // are), at most an unsigned int's worth at a time.
  const unsigned int count = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<unsigned int>(size);
  return _read(_fileno(stdin), buffer, count);
}

std::FILE* open_spill_file() {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) return nullptr;
  // GetTempFileNameW makes the file, empty, under a name of its own; "T"
  // keeps it in the cache where it can, "D" deletes it when it is closed.
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(directory, L"rpj", 0, name) == 0) return nullptr;
  std::FILE* file = _wfopen(name, L"w+bTD");
  if (file == nullptr) DeleteFileW(name);
  return file;
}

}  // namespace rpjson::platform
