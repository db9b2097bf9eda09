// Checking a JSON text as its bytes arrive, holding none of its values: the
// verdict and the fault that `check` gives for a text it holds whole (the
// library's parse and json_diagnosis), for a text of any size. Memory: a
// chunk of the input, rapidjson's reader state (8 bytes per open array or
// object, followed to 4,194,304 levels) and the longest string or number.
#ifndef RPJSON_TOOLS_STREAM_CHECK_H_
#define RPJSON_TOOLS_STREAM_CHECK_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "io.h"
#include "json_diagnosis.h"

namespace rpjson::tool {

// A fault of a streamed text, placed by line and column (1-based).
struct StreamProblem {
  bool found = false;
  JsonFault fault = JsonFault::kNone;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;
};

// The whole input as one JSON text (check without --lines). Returns false
// when the input cannot be read (`read_error` says why); otherwise sets
// `problem` (found false: the library takes the text).
bool check_whole_stream(InputReader* reader, StreamProblem* problem, std::string* read_error);

// One text of a stream of texts (check --lines) that is too large to hold:
// `start` holds its first bytes, from the start of its first line
// `first_line`; the rest comes from `reader`. The text ends where its value
// does, with the rest of that line, or where it stops parsing (see
// EnvelopeFramer for where a text that does not parse ends).
struct StreamedText {
  bool read_failed = false;
  std::string read_error;
  StreamProblem problem;
  bool broken = false;         // it does not parse as a whole value: skip what continues it
  bool several_lines = false;  // it spans more than one line
  std::size_t next_line = 0;   // the line where the input goes on
  std::string rest;            // the bytes read past the text, to frame on
};
// `copy`, when given, is handed every byte read, `start` first, in order:
// the text's bytes followed by `rest` (for decode, which reads the text
// again once it knows where it ends and whether it parses).
StreamedText check_streamed_text(
    std::string start, std::size_t first_line, InputReader* reader,
    const std::function<void(std::string_view)>& copy = std::function<void(std::string_view)>());

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_STREAM_CHECK_H_
