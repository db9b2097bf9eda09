// rpjson check: is each input one JSON text that the library accepts, or
// with --lines, is each text of the stream it holds one?
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/error/error.h>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "decode_framing.h"
#include "io.h"
#include "json_diagnosis.h"
#include "rpjson/json_text.h"
#include "stream_check.h"

namespace rpjson::tool {

namespace {

// Whether the library's parse accepts `text` (CheckJson is
// is_string_parse_ok on a text of known length). The library reads a text
// up to its first NUL, so a NUL is looked for first: the bytes after it
// would otherwise go unchecked.
bool library_accepts(std::string_view text) {
  return text.find('\0') == std::string_view::npos && rpjson::CheckJson(text).ok();
}

// Reports why the library refused `text`, which starts on `first_line`;
// returns what was found.
JsonFault report_refusal(const std::string& label, const std::string& text,
                         std::size_t first_line) {
  const JsonProblem problem = diagnose_json(text);
  if (problem.found) {
    report(kCheckCommand, format_problem(label, text, problem, first_line));
  } else {
    report(kCheckCommand, label + ": rejected by the library's parse");
  }
  return problem.fault;
}

// The hint for several texts one after another, as in JSON Lines: the
// fault is a second value that starts a line of its own.
std::string with_hint(const StreamProblem& problem) {
  if (problem.column == 1 &&
      problem.message == syntax_message(rapidjson::kParseErrorDocumentRootNotSingular, false)) {
    return problem.message +
           " A stream of texts, one after another as in JSON Lines? --lines checks each one.";
  }
  return problem.message;
}

// One text: the input read as it comes, holding none of its values.
bool check_whole(const std::string& operand) {
  const std::string label = input_label(operand);
  InputReader reader;
  std::string error;
  StreamProblem problem;
  if (!reader.open(operand, &error) || !check_whole_stream(&reader, &problem, &error)) {
    report(kCheckCommand, label + ": " + error);
    return false;
  }
  if (problem.found) {
    report(kCheckCommand, label + ":" + std::to_string(problem.line) + ":" +
                              std::to_string(problem.column) + ": " + with_hint(problem));
    return false;
  }
  write_out(label + ": ok\n");
  return true;
}

// A stream of texts, framed as decode frames envelopes: JSON Lines, texts
// over several lines one after another, or both. A text is held while it is
// framed, up to the framer's look back bound; a larger one is checked as it
// streams. UTF-16 and binary input are named once, by the input's first
// bytes, not text by text.
bool check_lines(const std::string& operand) {
  const std::string label = input_label(operand);
  std::size_t texts = 0;
  bool several_lines = false;
  bool ok = true;
  EnvelopeFramer framer([&](std::string& text, std::size_t first_line) {
    ++texts;
    if (text.find('\n') != std::string::npos) several_lines = true;
    if (!library_accepts(text)) {
      report_refusal(label, text, first_line);
      ok = false;
    }
  });
  framer.set_hold_limit(EnvelopeFramer::kLookBackBytes);
  // A line that the library takes by itself is one whole text: checked once,
  // without following its syntax.
  framer.set_quick_test([&](std::string_view line) {
    if (!library_accepts(line)) return false;
    ++texts;
    return true;
  });
  InputReader reader;
  std::string error;
  if (!reader.open(operand, &error)) {
    report(kCheckCommand, label + ": " + error);
    return false;
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  std::string carry;  // bytes read past a streamed text, framed before reading on
  bool first = true;
  bool input_ended = false;  // a streamed text that could not be followed to its end
  while (!input_ended) {
    std::string_view data;
    std::string held;
    if (!carry.empty()) {
      held = std::move(carry);
      carry.clear();
      data = held;
    } else {
      const std::ptrdiff_t got = reader.read(buffer.data(), buffer.size());
      if (got < 0) {
        report(kCheckCommand, label + ": " + reader.error());
        return false;
      }
      if (got == 0) break;
      data = std::string_view(buffer.data(), static_cast<std::size_t>(got));
    }
    if (first) {
      first = false;
      JsonProblem start;
      if (diagnose_start(data, &start) &&
          (start.fault == JsonFault::kUtf16 || start.fault == JsonFault::kBinary)) {
        report(kCheckCommand, format_problem(label, std::string_view(), start));
        return false;
      }
    }
    std::size_t used = 0;
    while (used < data.size()) {
      used += framer.feed_some(data.data() + used, data.size() - used);
      if (!framer.over_limit()) continue;
      std::size_t first_line = 0;
      std::string start = framer.take_pending(&first_line);
      start.append(data.data() + used, data.size() - used);
      used = data.size();
      StreamedText text = check_streamed_text(std::move(start), first_line, &reader);
      if (text.read_failed) {
        report(kCheckCommand, label + ": " + text.read_error);
        return false;
      }
      ++texts;
      if (text.several_lines) several_lines = true;
      if (text.problem.found) {
        report(kCheckCommand, label + ":" + std::to_string(text.problem.line) + ":" +
                                  std::to_string(text.problem.column) + ": " +
                                  text.problem.message);
        ok = false;
      }
      if (text.next_line == 0) {
        input_ended = true;
        break;
      }
      framer.resume(text.next_line, text.broken);
      carry = std::move(text.rest);
    }
  }
  if (!input_ended) framer.finish();
  if (texts == 0) {
    report(kCheckCommand, label + ": no JSON text: every line is blank");
    return false;
  }
  if (!ok) return false;
  write_out(label + ": ok, " + std::to_string(texts) +
            (several_lines ? (texts == 1 ? " text\n" : " texts\n")
                           : (texts == 1 ? " line\n" : " lines\n")));
  return true;
}

// Checks one input. Memory that runs out (the input's text, or the parse's
// stack for its longest string) fails that input alone, named like an
// input that cannot be read; the text is freed before the report.
bool check_input(const std::string& operand, bool lines) {
  try {
    return lines ? check_lines(operand) : check_whole(operand);
  } catch (const std::bad_alloc&) {
    report(kCheckCommand, input_label(operand) + ": out of memory");
    return false;
  }
}

int run_check(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {{"lines", false}};
  CommandLine line;
  if (!parse_command_line(kCheckCommand, args, kOptions, &line)) return line.status;
  const bool lines = line.parsed.has("lines");
  return for_each_input(line.inputs(),
                        [lines](const std::string& input) { return check_input(input, lines); });
}

}  // namespace

const Command kCheckCommand = {
    "check", "rpjson check [--lines] [FILE|-]...",
    "check that each input is one JSON text the library accepts",
    "Checks that each input is one complete JSON text that the library's parse\n"
    "accepts (is_string_parse_ok) and prints \"NAME: ok\". Otherwise it names\n"
    "the line, the byte column and the fault on standard error, for example\n"
    "\n"
    "  rpjson check: input.json:3:17: Missing a comma or '}' after an object member.\n"
    "\n"
    "A text that is valid JSON but beyond the library's bounds (nesting depth,\n"
    "a number's exponent or fraction digits) is reported as such, and so are a\n"
    "UTF-8 byte-order mark, UTF-16 text, binary input (gzip or zstd data where\n"
    "the tool cannot decompress it, or a NUL byte first), a NUL byte and a text\n"
    "that ends early; a second text that starts a line gets a hint of --lines.\n"
    "The input is read as it comes, holding none of its values: memory stays\n"
    "bounded by its longest string, whatever its size. gzip and zstd input is\n"
    "read as the text it holds (where the tool was built with zlib and\n"
    "libzstd). With no FILE, or with -, standard input is read.\n"
    "\n"
    "Options:\n"
    "  --lines   a stream of texts, framed as decode frames envelopes (JSON\n"
    "            Lines, texts over several lines one after another, or both):\n"
    "            each must be one JSON text; a bad one is named once, however\n"
    "            many lines it has, and \"NAME: ok, N lines\" (\"N texts\" when\n"
    "            one spans several lines) is printed when all are good\n"
    "\n"
    "Exit status: 0 when every input passed, 1 when one did not or when the\n"
    "output cannot be written, 2 on a usage error.\n",
    run_check};

}  // namespace rpjson::tool
