// Where the diagnostic log goes, for a host that keeps a log of its own.
//
// By default write_log and write_log_s (and the library's own records, one
// for each response field that the schema lacks) append to the daily files
// in the Log directory beside the library's file. A host may send every
// record to a function of its own instead, or drop them:
//
//   void to_host_log(const char* message, rpjson::LogFile log, void* host) {
//     static_cast<HostLog*>(host)->Write(log == rpjson::LogFile::kMain ? "rpjson" : "rpjson-s",
//                                        message);
//   }
//   rpjson::SetLogSink(&to_host_log, &host_log);           // at start-up
//   rpjson::SetLogSink(&rpjson::DiscardLogRecord, nullptr);  // no log at all
//   rpjson::SetLogSink(nullptr, nullptr);                    // the daily files again
#ifndef RPJSON_LOG_H_
#define RPJSON_LOG_H_

#include <cstdint>

#include "rpjson/common.h"

namespace rpjson {

// The daily log a record is for.
enum class LogFile : std::uint8_t {
  kMain,    // write_log: Log/[yy-mm-dd].log
  kSecond,  // write_log_s: Log/[yy-mm-dd]-s.log
};

// Receives each record in place of the daily files: the message as the
// caller gave it (NUL-terminated, never null; no stamp and no line feeds
// added), the log it was for and the context given to SetLogSink. Called
// on the thread that logs, at once, as often as records are written; it
// must not call write_log or write_log_s itself.
using LogSink = void (*)(const char* message, LogFile log, void* context);

// Sends every later record to `sink`, with `context`; a null `sink` sends
// them to the daily files again (the default). No lock is taken: like a
// schema load, it must not overlap any other use of the library (set it at
// start-up, before other threads log or decode).
RPJSON_EXPORT void SetLogSink(LogSink sink, void* context);

// A sink that drops every record.
RPJSON_EXPORT void DiscardLogRecord(const char* message, LogFile log, void* context);

}  // namespace rpjson

#endif  // RPJSON_LOG_H_
