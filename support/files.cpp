// CreateDir and WriteJsonFile: the directories on the way to a file, and a
// text written into a file.
#include <cstring>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "rpjson/functions.h"

void CreateDir(const char* path) {
  namespace platform = rpjson::platform;
  const std::string file_path(path);
  platform::DirectoryRoot walk;
  if (!platform::directory_root(file_path, &walk)) return;

  // Each prefix of the directory part that ends at a component is tested,
  // parents first, and created when missing. An empty component (two
  // separators in a row) tests the prefix built so far plus a separator,
  // which names the same directory again. A level that cannot be created is
  // passed over; the file's later open is what fails.
  std::string prefix = walk.root;
  std::size_t begin = walk.begin;
  for (;;) {
    std::size_t next = file_path.find(platform::kPathSeparator, begin);
    if (next == std::string::npos || next > walk.end) next = walk.end;
    prefix.append(file_path, begin, next - begin);
    if (!platform::path_exists(prefix.c_str())) platform::make_directory(prefix.c_str());
    if (next >= walk.end) break;
    prefix += platform::kPathSeparator;
    begin = next + 1;
  }
}

// The interface takes both strings by value.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void WriteJsonFile(std::string path, std::string text) {
  CreateDir(path.c_str());
  // Output mode alone: created when missing, truncated when present.
  std::ofstream file(path, std::ios_base::out);
  file.imbue(rpjson::platform::file_stream_locale());
  if (!file.is_open()) return;
  // The text ends at its first NUL, whatever its stored length.
  file.write(text.c_str(), static_cast<std::streamsize>(std::strlen(text.c_str())));
  // A failed write or close stays on the stream, which goes out of scope.
}
