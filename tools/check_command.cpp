// rpjson check: is each input one JSON text that the library accepts, or
// with --lines, is each of its lines one?
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "io.h"
#include "json_diagnosis.h"
#include "rpjson/functions.h"

namespace rpjson::tool {

namespace {

// Whether the library's parse accepts `text`. The library reads a text up
// to its first NUL, so a NUL is looked for first: the bytes after it would
// otherwise go unchecked.
bool library_accepts(const std::string& text) {
  return text.find('\0') == std::string::npos && is_string_parse_ok(text.c_str()) == 0;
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

bool check_whole(const std::string& operand) {
  const std::string label = input_label(operand);
  std::string text;
  std::string error;
  if (!read_input(operand, &text, &error)) {
    report(kCheckCommand, label + ": " + error);
    return false;
  }
  if (!library_accepts(text)) {
    report_refusal(label, text, 1);
    return false;
  }
  write_out(label + ": ok\n");
  return true;
}

bool is_blank(const std::string& line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// JSON Lines: every line that is not blank is one JSON text. The input is
// read in chunks, so memory is bounded by its longest line. UTF-16 and
// binary input are named once, not line by line.
bool check_lines(const std::string& operand) {
  const std::string label = input_label(operand);
  std::size_t line_number = 0;
  std::size_t texts = 0;
  bool ok = true;
  bool unreadable = false;
  std::string line;
  const auto finish_line = [&]() {
    ++line_number;
    if (is_blank(line)) return;
    ++texts;
    if (!library_accepts(line)) {
      const JsonFault fault = report_refusal(label, line, line_number);
      unreadable = fault == JsonFault::kUtf16 || fault == JsonFault::kBinary;
      ok = false;
    }
  };
  std::string error;
  const bool read = read_input_chunks(
      operand,
      [&](const char* data, std::size_t size) {
        const char* end = data + size;
        while (data < end && !unreadable) {
          const char* feed = static_cast<const char*>(std::memchr(data, '\n', end - data));
          if (feed == nullptr) {
            line.append(data, end);
            return;
          }
          line.append(data, feed);
          finish_line();
          line.clear();
          data = feed + 1;
        }
      },
      &error);
  if (!read) {
    report(kCheckCommand, label + ": " + error);
    return false;
  }
  if (!line.empty() && !unreadable) finish_line();
  if (texts == 0) {
    report(kCheckCommand, label + ": no JSON text: every line is blank");
    return false;
  }
  if (!ok) return false;
  write_out(label + ": ok, " + std::to_string(texts) + (texts == 1 ? " line\n" : " lines\n"));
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
    "UTF-8 byte-order mark, UTF-16 text, binary input (gzip or zstd data, or a\n"
    "NUL byte first), a NUL byte and a text that ends early.\n"
    "With no FILE, or with -, standard input is read.\n"
    "\n"
    "Options:\n"
    "  --lines   JSON Lines: each line that is not blank must be one JSON text;\n"
    "            every bad line is named, and \"NAME: ok, N lines\" is printed\n"
    "            when all are good\n"
    "\n"
    "Exit status: 0 when every input passed, 1 when one did not or when the\n"
    "output cannot be written, 2 on a usage error.\n",
    run_check};

}  // namespace rpjson::tool
