// JSON texts as rpjson reads and writes them: the bounds that every parse
// of the library keeps, why a text is refused and where, a double as the
// library's writer writes it, and a string as it escapes one.
//
//   rpjson::JsonCheck check = rpjson::CheckJson(R"({"a":[1,2})");
//   if (!check.ok()) {
//     std::printf("at byte %zu: %s\n", check.offset, rpjson::JsonRefusalText(check).c_str());
//   }
//   // at byte 9: Missing a comma or ']' after an array element.
#ifndef RPJSON_JSON_TEXT_H_
#define RPJSON_JSON_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/error/error.h>

#include "rpjson/common.h"

namespace rpjson {

// The deepest nesting of arrays and objects that a parse accepts. rapidjson
// recurses once per level; real messages are 3 to 5 levels deep.
inline constexpr std::size_t kMaxNestingDepth = 512;
// The largest exponent magnitude of a number, and the most digits after its
// decimal point: together they keep rapidjson's exponent arithmetic inside
// an int.
inline constexpr long kMaxExponent = 999999999;
inline constexpr long kMaxFractionDigits = 999999999;

// Why a text is not one JSON document that the library takes.
enum class JsonRefusal : std::uint8_t {
  kNone,            // it is
  kSyntax,          // not JSON under rapidjson's default rules
  kTooDeep,         // nesting beyond kMaxNestingDepth
  kNumberTooLarge,  // an exponent or fraction beyond its bound
};

struct JsonCheck {
  JsonRefusal refusal = JsonRefusal::kNone;
  // kSyntax: the byte rapidjson stopped at; kTooDeep: the bracket that
  // opens level kMaxNestingDepth + 1; kNumberTooLarge: the number's first
  // byte. 0 for kNone.
  std::size_t offset = 0;
  rapidjson::ParseErrorCode parse_error = rapidjson::kParseErrorNone;  // kSyntax only
  bool ok() const { return refusal == JsonRefusal::kNone; }
};

// Checks `text` up to its first NUL (or its end), as every parse of the
// library reads a text: the bounds first, in one scan without recursion, so
// that any depth is safe, then the syntax, with no document.
// CheckJson(text).ok() is is_string_parse_ok(text) == 0. Raises std::bad_alloc when memory runs out
// (it holds one string of the text at a time).
RPJSON_EXPORT JsonCheck CheckJson(std::string_view text);

// The syntax alone, for a tool that explains a refusal: `text` up to its
// first NUL (or its end), read without recursion, so that no nesting bound
// applies, and with the numbers kept as text (rapidjson still refuses an
// exponent too large for its reader, as a syntax error). kSyntax with
// rapidjson's place and code, as CheckJson gives them; kNumberTooLarge at
// its first byte for a number with more than kMaxSyntaxFractionDigits digits
// after its point (the reader's count of them would overflow), after which
// nothing is read; kNone otherwise. Raises std::bad_alloc when memory runs
// out.
inline constexpr long kMaxSyntaxFractionDigits = 199999999;
RPJSON_EXPORT JsonCheck CheckJsonSyntax(std::string_view text);

// One English sentence for a refusal: rapidjson's own text for kSyntax
// ("Missing a comma or ']' after an array element."), the bound for the
// others ("Nesting deeper than 512 levels."); "" for kNone.
RPJSON_EXPORT std::string JsonRefusalText(const JsonCheck& check);

// A double as the library's writer writes it: the shortest digits that read
// back as the same double, with ".0" for an integral value ("2.0", "0.1",
// "1e305", "-1.7976931348623157e308"); "null" for an infinity or a NaN, as
// JSON has neither.
RPJSON_EXPORT std::string JsonNumberText(double value);
// The same, appended to *out (no string of its own: for writers of many).
RPJSON_EXPORT void AppendJsonNumber(std::string* out, double value);
// The same, written at `to`, which has room for kJsonNumberBytes; returns
// the end of what was written (no NUL follows it). For a writer with a
// buffer of its own:
//   char* end = rpjson::WriteJsonNumber(157.01, buffer);  // "157.01"
inline constexpr std::size_t kJsonNumberBytes = 32;
RPJSON_EXPORT char* WriteJsonNumber(double value, char* to);

// `text` as one JSON string, quotes included, escaped as the library's
// writer escapes: \" \\ \b \t \n \f \r, \u00XX (upper-case digits) for the
// other bytes below 0x20, NUL included; every other byte as it is.
RPJSON_EXPORT std::string JsonStringText(std::string_view text);
// The same, appended to *out.
RPJSON_EXPORT void AppendJsonString(std::string* out, std::string_view text);

}  // namespace rpjson

#endif  // RPJSON_JSON_TEXT_H_
