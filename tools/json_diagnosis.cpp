#include "json_diagnosis.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include "text.h"

namespace rpjson::tool {

namespace {

// rapidjson counts a number's leading fraction zeros in an int and lets a
// positive exponent grow up to 308 plus that count; from about 214 million
// such digits on, the exponent it accumulates can overflow. A text holding
// so long a number is not handed to the reader.
constexpr long kReaderSafeFractionDigits = 200000000;

enum class Bound { kNone, kDepth, kExponent, kFraction };

struct BoundScan {
  Bound bound = Bound::kNone;
  std::size_t offset = 0;
  bool reader_unsafe = false;
  std::size_t unsafe_offset = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One pass over the text, outside strings: the first place where nesting or
// a number goes beyond the library's bounds. Syntax is not checked.
BoundScan scan_bounds(std::string_view text) {
  BoundScan scan;
  std::size_t depth = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto note = [&scan](Bound bound, std::size_t offset) {
    if (scan.bound == Bound::kNone) {
      scan.bound = bound;
      scan.offset = offset;
    }
  };
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') i += (text[i] == '\\') ? 2 : 1;
      ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > kLibraryMaxDepth) note(Bound::kDepth, i);
      ++i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
      ++i;
    } else if (c == '-' || is_digit(c)) {
      const std::size_t start = i;
      if (c == '-') ++i;
      while (i < n && is_digit(text[i])) ++i;
      if (i < n && text[i] == '.') {
        ++i;
        long fraction_digits = 0;
        while (i < n && is_digit(text[i])) {
          if (fraction_digits <= kLibraryMaxExponent) ++fraction_digits;
          ++i;
        }
        if (fraction_digits > kLibraryMaxExponent) note(Bound::kFraction, start);
        if (fraction_digits >= kReaderSafeFractionDigits && !scan.reader_unsafe) {
          scan.reader_unsafe = true;
          scan.unsafe_offset = start;
        }
      }
      if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        long exponent = 0;
        while (i < n && is_digit(text[i])) {
          if (exponent <= kLibraryMaxExponent) exponent = exponent * 10 + (text[i] - '0');
          ++i;
        }
        if (exponent > kLibraryMaxExponent) note(Bound::kExponent, start);
      }
    } else {
      ++i;
    }
  }
  return scan;
}

const char* bound_message(Bound bound) {
  switch (bound) {
    case Bound::kDepth:
      return "Valid JSON, but nested deeper than the library's bound of 512 levels.";
    case Bound::kExponent:
      return "Valid JSON, but a number's exponent is beyond the library's bound of 999999999.";
    case Bound::kFraction:
      return "Valid JSON, but a number has more fraction digits than the library's bound "
             "of 999999999.";
    case Bound::kNone:
      break;
  }
  return "";
}

}  // namespace

JsonProblem diagnose_json(const std::string& text) {
  JsonProblem problem;
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    problem.found = true;
    problem.offset = nul;
    problem.message = "NUL byte: a JSON text cannot hold one (the library reads only up to it).";
    return problem;
  }
  const BoundScan scan = scan_bounds(text);
  if (scan.reader_unsafe) {
    problem.found = true;
    problem.offset = scan.unsafe_offset;
    problem.message =
        "The text does not parse; it holds a number too long (200000000 or "
        "more fraction digits) to be checked further.";
    return problem;
  }
  // Numbers are taken as text: their value is not needed for the syntax and
  // leaves out rapidjson's exponent arithmetic.
  rapidjson::Reader reader;
  rapidjson::BaseReaderHandler<> handler;
  rapidjson::StringStream stream(text.c_str());
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                       handler);
  if (reader.HasParseError()) {
    problem.found = true;
    problem.offset = reader.GetErrorOffset();
    problem.message = rapidjson::GetParseError_En(reader.GetParseErrorCode());
    return problem;
  }
  if (scan.bound != Bound::kNone) {
    problem.found = true;
    problem.offset = scan.offset;
    problem.message = bound_message(scan.bound);
  }
  return problem;
}

std::string format_problem(const std::string& label, std::string_view text,
                           const JsonProblem& problem, std::size_t first_line) {
  const TextPosition position = position_of(text, problem.offset);
  return label + ":" + std::to_string(position.line + first_line - 1) + ":" +
         std::to_string(position.column) + ": " + problem.message;
}

}  // namespace rpjson::tool
