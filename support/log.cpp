// write_log and write_log_s: one time-stamped record appended to a daily log
// in the directory Log beside the library's file.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "rpjson/functions.h"
#include "rpjson/log.h"

namespace {

rpjson::LogSink g_sink = nullptr;
void* g_sink_context = nullptr;

// Appends "\n" + stamp + message + "\n" to the log whose file name is the
// local date formatted with "Log" + separator + "[%y-%m-%d]" + suffix.
void append_record(const char* message, rpjson::LogFile log) {
  namespace platform = rpjson::platform;
  if (message == nullptr) return;
  if (g_sink != nullptr) {
    g_sink(message, log, g_sink_context);
    return;
  }
  const char* const suffix = log == rpjson::LogFile::kMain ? ".log" : "-s.log";

  // The directory of the library's file, its last separator kept; "" when
  // the path holds none.
  std::string path = MyGetModuleFileName();
  const std::size_t last = path.rfind(platform::kPathSeparator);
  path.resize(last == std::string::npos ? 0 : last + 1);

  // One clock reading names the file and stamps the record, so a record
  // always lands in the file of its own date.
  std::tm now{};
  if (!platform::local_time(platform::current_time(), &now)) return;
  const std::string name_pattern =
      std::string("Log") + platform::kPathSeparator + "[%y-%m-%d]" + suffix;
  char name[80] = {};
  char stamp[80] = {};
  const std::size_t name_length = std::strftime(name, sizeof name, name_pattern.c_str(), &now);
  const std::size_t stamp_length =
      std::strftime(stamp, sizeof stamp, "[%y-%m-%d %H:%M:%S ]:", &now);
  path.append(name, name_length);

  const std::size_t message_length = std::strlen(message);
  std::string record;
  record.reserve(stamp_length + message_length + 2);
  record += '\n';
  record.append(stamp, stamp_length);
  record.append(message, message_length);
  record += '\n';

  CreateDir(path.c_str());
  // One append of the whole record: records of simultaneous calls, from
  // threads or processes, never interleave. A record that cannot be stored
  // whole is taken back and lost without a word, so that no cut record
  // runs into the next one.
  (void)platform::append_to_file(path.c_str(), record.data(), record.size());
}

}  // namespace

void rpjson::SetLogSink(LogSink sink, void* context) {
  g_sink = sink;
  g_sink_context = context;
}

void rpjson::DiscardLogRecord(const char*, LogFile, void*) {}

void write_log(const char* message) { append_record(message, rpjson::LogFile::kMain); }

void write_log_s(const char* message) { append_record(message, rpjson::LogFile::kSecond); }
