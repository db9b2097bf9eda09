// Explains why a text is not one JSON document the library accepts, with the
// byte offset of the fault: rapidjson's own error text for a syntax error, or
// a note that the text is valid JSON beyond the library's parse bounds.
#ifndef RPJSON_TOOLS_JSON_DIAGNOSIS_H_
#define RPJSON_TOOLS_JSON_DIAGNOSIS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rpjson::tool {

struct JsonProblem {
  bool found = false;  // false: the text is a JSON document within the bounds
  std::size_t offset = 0;
  std::string message;  // one sentence, ends with a period
};

// The nesting bound of the library's parse, which deeper texts fail.
constexpr std::size_t kLibraryMaxDepth = 512;
// The largest exponent magnitude, and the most fraction digits, of a number
// the library's parse accepts.
constexpr long kLibraryMaxExponent = 999999999;

// Looks for the first reason why the library's parse would reject `text`:
// a NUL byte, a syntax error (parsed without recursion, so any depth is
// safe), or a bound. The whole text is examined, not only up to a NUL.
JsonProblem diagnose_json(const std::string& text);

// "label:line:column: message", the line counted from `first_line`.
std::string format_problem(const std::string& label, std::string_view text,
                           const JsonProblem& problem, std::size_t first_line = 1);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_JSON_DIAGNOSIS_H_
