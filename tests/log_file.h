// Reading the library's daily logs back in tests. The logs live in Log/
// beside the library's file; other test processes may append to the same
// files at the same time, so a test looks only at what was appended after
// it started watching, and picks its own records out by their text.
#ifndef RPJSON_TESTS_LOG_FILE_H_
#define RPJSON_TESTS_LOG_FILE_H_

#include <cstddef>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "rpjson/functions.h"

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <unistd.h>

#  include <cerrno>
#endif

namespace rpjson_test {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The directory of the logs: the library's directory followed by "Log" and
// a separator.
inline std::string log_directory() {
  const std::string module = MyGetModuleFileName();
  return module.substr(0, module.rfind(kSeparator) + 1) + "Log" + kSeparator;
}

// Today's log file, "[yy-mm-dd].log" or, with suffix "-s", "[yy-mm-dd]-s.log".
inline std::string log_path(const std::string& suffix = "") {
  const std::time_t now = std::time(nullptr);
  char name[32] = {};
  std::strftime(name, sizeof name, "[%y-%m-%d]", std::localtime(&now));
  return log_directory() + name + suffix + ".log";
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text that a text-mode file's bytes stand for: on Windows every line
// feed is stored as CR LF, and every CR LF stands for a line feed.
inline std::string text_of(const std::string& bytes) {
#ifdef _WIN32
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
#else
  return bytes;
#endif
}

// The size of a log between two appends. On Linux the library's writers
// hold the file's lock over each append and over taking back a record that
// the file could not take whole, so a size measured under the lock never
// counts a piece that is about to go (another process's test cuts records
// on purpose); measured without it, the piece's bytes would hide the start
// of the records appended after it was taken back.
inline std::size_t log_size(const std::string& path) {
#ifdef _WIN32
  return read_file(path).size();
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int locked = 0;
  do {
    locked = flock(fd, LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  struct stat status {};
  const bool measured = fstat(fd, &status) == 0;
  if (locked == 0) (void)flock(fd, LOCK_UN);
  close(fd);
  return measured ? static_cast<std::size_t>(status.st_size) : 0;
#endif
}

// What has been appended to a log since construction, across a change of
// day between the two: as the bytes stored, or as the text they stand for.
class LogWatch {
 public:
  explicit LogWatch(const std::string& suffix = "")
      : suffix_(suffix), path_(log_path(suffix)), start_(log_size(path_)) {}

  std::string AppendedBytes() const {
    std::string bytes = read_file(path_);
    bytes.erase(0, start_);
    const std::string today = log_path(suffix_);
    if (today != path_) bytes += read_file(today);
    return bytes;
  }
  std::string Appended() const { return text_of(AppendedBytes()); }

 private:
  std::string suffix_;
  std::string path_;
  std::size_t start_;
};

// The stamp a record starts with, "[yy-mm-dd HH:MM:SS ]:", as a regex.
inline const char* stamp_pattern() { return R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d \]:)"; }

// Counts the occurrences of `needle` in `text`.
inline std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Counts the whole records "\n" + stamp + message + "\n" in `text`.
inline std::size_t count_records(const std::string& text, const std::string& message) {
  const std::regex record(
      "\n" + std::string(stamp_pattern()) +
      std::regex_replace(message, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n");
  return static_cast<std::size_t>(std::distance(
      std::sregex_iterator(text.begin(), text.end(), record), std::sregex_iterator()));
}

}  // namespace rpjson_test

#endif  // RPJSON_TESTS_LOG_FILE_H_
