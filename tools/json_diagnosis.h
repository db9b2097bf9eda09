// Explains why a text is not one JSON document the library accepts, with the
// byte offset of the fault: the text's encoding (a UTF-8 byte-order mark,
// UTF-16), a NUL byte, rapidjson's own error text for a syntax error (noting
// a text that breaks off early), or a note that the text is valid JSON beyond
// the bounds of the library's parse guard, which it asks the guard for.
#ifndef RPJSON_TOOLS_JSON_DIAGNOSIS_H_
#define RPJSON_TOOLS_JSON_DIAGNOSIS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rpjson::tool {

// What kind of fault a diagnosis found.
enum class JsonFault {
  kNone,
  kUtf16,          // the text is UTF-16; nothing after its first bytes is read
  kBinary,         // not text: compressed (gzip, zstd) or starting with a NUL
  kByteOrderMark,  // a UTF-8 byte-order mark starts the text
  kNul,            // a NUL byte
  kSyntax,         // a syntax error inside the text
  kTruncated,      // a syntax error at the end: the text breaks off
  kBound,          // valid JSON beyond a bound of the library's parse guard
};

struct JsonProblem {
  bool found = false;  // false: the text is a JSON document within the bounds
  JsonFault fault = JsonFault::kNone;
  std::size_t offset = 0;
  std::string message;  // one or two sentences, ending with '.' or '?'
};

// Looks for the first reason why the library's parse would reject `text`.
// The whole text is examined, not only up to a NUL; any depth is safe (the
// syntax is checked without recursion). Throws std::bad_alloc when memory
// runs out (the reader holds one string of the text at a time).
JsonProblem diagnose_json(std::string_view text);

// The faults that the first bytes of a text show: binary input (gzip or
// zstd data by its magic number, or a NUL first), UTF-16, a UTF-8
// byte-order mark. Sets `problem` (at offset 0, with what to do) and
// returns true for one; false otherwise. Four bytes suffice.
bool diagnose_start(std::string_view text, JsonProblem* problem);

// The texts of diagnose_json's messages, for a reader that checks a text as
// it streams (stream_check): a NUL byte; a number too long to be checked;
// a bound of the library's parse guard (`too_deep`, else a number's
// fraction digits (`fraction`) or its exponent); rapidjson's error `code`,
// noting a text that breaks off when `at_end`.
std::string nul_message();
std::string overlong_number_message();
std::string bound_text(bool too_deep, bool fraction);
std::string syntax_message(int code, bool at_end);

// "label:line:column: message", the line counted from `first_line`.
std::string format_problem(const std::string& label, std::string_view text,
                           const JsonProblem& problem, std::size_t first_line = 1);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_JSON_DIAGNOSIS_H_
