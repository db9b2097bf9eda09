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

// The same three looks for a text that arrives in pieces: Scan each piece
// in order, and the results stand for the text scanned so far, exactly as
// the functions above give them for it: first_violation() is
// check_parse_bounds, may_exceed() is may_exceed_number_bounds and
// longest_string() >= limit is holds_string_of_at_least. A violation is
// known once its bracket, or the digit that takes a number beyond the
// bounds, has been scanned; the scan goes on after it (the strings and the
// quick look still count), but the first stays the one reported.
class BoundsScanner {
 public:
  // Scans the next `length` bytes of the text. REQUIRES: they hold no NUL.
  void Scan(const char* bytes, std::size_t length);

  const GuardResult& first_violation() const { return first_; }
  // The first number beyond the bounds (kNone when none yet), which may
  // come after a first violation of the nesting.
  const GuardResult& first_number_violation() const { return first_number_; }
  bool may_exceed() const {
    return exponent_run_ || scanned_ > static_cast<std::size_t>(kMaxFractionDigits);
  }
  // The most bytes between the quotes of one string (escapes as written),
  // the string still open at the end included.
  std::size_t longest_string() const { return longest_ > string_bytes_ ? longest_ : string_bytes_; }
  std::size_t scanned() const { return scanned_; }

 private:
  enum class State : unsigned char {
    kOutside,
    kString,        // between quotes
    kEscape,        // in a string, just after a backslash
    kInteger,       // a number's sign and integer digits
    kFraction,      // after its '.'
    kExponentSign,  // just after its 'e' or 'E'
    kExponent,      // its exponent digits
  };
  void violation(GuardError error, std::size_t offset);
  void QuickLook(const char* bytes, std::size_t length);
  // The guard's scan of [bytes, end), `base` the offset of `bytes`.
  void Lex(const char* bytes, const char* end, std::size_t base);
  // Strings and brackets only, then the number the bytes end in.
  void Follow(const char* bytes, const char* end, std::size_t base);
  bool lexing_ = false;  // every byte through Lex from now on
  State state_ = State::kOutside;
  std::size_t scanned_ = 0;
  std::size_t depth_ = 0;
  std::size_t number_start_ = 0;
  long fraction_digits_ = 0;
  long long exponent_ = 0;
  std::size_t string_bytes_ = 0;  // of the string being scanned (0 outside one)
  std::size_t longest_ = 0;       // of the strings closed so far
  // The quick look: digits counted after the last 'e' or 'E' (with its
  // optional sign), -1 when the last byte ended such a run.
  int exponent_digits_ = -1;
  bool exponent_sign_allowed_ = false;
  bool exponent_run_ = false;  // ten digits followed an 'e' or 'E' somewhere
  GuardResult first_;
  GuardResult first_number_;
};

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
