// The parse guard that every JSON parse in the library goes through.
//
// rapidjson's reader recurses once per nesting level and keeps exponent sums
// in an int. Before a text reaches it, one linear, non-recursive scan checks
// the two bounds below; a text beyond them is a parse error, and the target
// document is left as it was.
#ifndef RPJSON_SUPPORT_JSON_GUARD_H_
#define RPJSON_SUPPORT_JSON_GUARD_H_

#include <cstddef>

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include "rpjson/json_text.h"

namespace rpjson::detail {

// The bounds, as the interface states them (rpjson/json_text.h).
using rpjson::kMaxExponent;
using rpjson::kMaxFractionDigits;
using rpjson::kMaxNestingDepth;

enum class GuardError {
  kNone,
  kTooDeep,         // nesting beyond kMaxNestingDepth
  kNumberTooLarge,  // exponent or fraction beyond their bounds
};

struct GuardResult {
  GuardError error = GuardError::kNone;
  std::size_t offset = 0;  // where the offending bracket or number starts
  explicit operator bool() const { return error == GuardError::kNone; }
};

// Scans `text` up to its first NUL. Only the bounds are checked; syntax is
// left to the parser.
GuardResult check_parse_bounds(const char* text);
// The same for the `length` bytes at `text`. REQUIRES: they hold no NUL.
GuardResult check_parse_bounds(const char* text, std::size_t length);

// Whether the `length` bytes at `text` could hold a number beyond the
// bounds: an 'e' or 'E' followed by an optional sign and at least ten digits
// anywhere (inside strings too), or more bytes than kMaxFractionDigits.
// False means check_parse_bounds would find no number beyond them; a parser
// that bounds the nesting itself then needs no full scan. Much faster than
// check_parse_bounds: it looks only at the bytes after each 'e' and 'E'.
bool may_exceed_number_bounds(const char* text, std::size_t length);

// Whether the `length` bytes at `text` (up to a NUL among them) hold a
// string whose bytes between its quotes, escapes as written, number at
// least `limit`. A text that is not JSON is scanned as far as its quotes
// pair up. Linear, and only for texts that could hold such a string.
bool holds_string_of_at_least(const char* text, std::size_t length, std::size_t limit);

// Parses `text` (up to its first NUL) into `document` with rapidjson's
// default flags, unless the guard rejects it. Returns true when the text
// parsed; on any failure the document's value is unchanged.
template <typename DocumentType>
bool guarded_parse(DocumentType& document, const char* text) {
  if (!check_parse_bounds(text)) return false;
  document.Parse(text);
  return !document.HasParseError();
}

}  // namespace rpjson::detail

#endif  // RPJSON_SUPPORT_JSON_GUARD_H_
