// Where log records go instead of the daily files: for tests and fuzz
// entry points that compare the records of two ways through the library.
#ifndef RPJSON_SUPPORT_LOG_SINK_H_
#define RPJSON_SUPPORT_LOG_SINK_H_

namespace rpjson::detail {

// Receives each record's message and the file suffix it would go to
// (".log" for write_log, "-s.log" for write_log_s).
using LogSink = void (*)(const char* message, const char* suffix, void* context);

// Sends every later record to `sink` instead of the log files; null sends
// them to the files again. Not synchronised: set it while no record is
// being written.
void set_log_sink(LogSink sink, void* context);

}  // namespace rpjson::detail

#endif  // RPJSON_SUPPORT_LOG_SINK_H_
