#include "support/json_guard.h"

namespace rpjson::detail {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Adds one decimal digit to a saturating counter. 64 bits wide: a long is
// 32 bits on Windows, too narrow for ten times the bound.
inline long long push_digit(long long value, char c) {
  if (value > kMaxExponent) return value;
  return value * 10 + (c - '0');
}

}  // namespace

GuardResult check_parse_bounds(const char* text) {
  GuardResult result;
  std::size_t depth = 0;
  const char* p = text;
  while (*p != '\0') {
    const char c = *p;
    switch (c) {
      case '"':
        // Skip the string; an escape takes the next byte with it. The
        // structure of a text that breaks off inside a string is the
        // parser's business.
        ++p;
        while (*p != '"' && *p != '\0') {
          if (*p == '\\' && p[1] != '\0') ++p;
          ++p;
        }
        if (*p == '\0') return result;
        ++p;
        break;
      case '[':
      case '{':
        if (++depth > kMaxNestingDepth) {
          result.error = GuardError::kTooDeep;
          result.offset = static_cast<std::size_t>(p - text);
          return result;
        }
        ++p;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        ++p;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const char* start = p;
        if (*p == '-') ++p;
        while (is_digit(*p)) ++p;
        if (*p == '.') {
          ++p;
          long fraction_digits = 0;
          while (is_digit(*p)) {
            if (fraction_digits <= kMaxFractionDigits) ++fraction_digits;
            ++p;
          }
          if (fraction_digits > kMaxFractionDigits) {
            result.error = GuardError::kNumberTooLarge;
            result.offset = static_cast<std::size_t>(start - text);
            return result;
          }
        }
        if (*p == 'e' || *p == 'E') {
          ++p;
          if (*p == '+' || *p == '-') ++p;
          long long exponent = 0;
          while (is_digit(*p)) exponent = push_digit(exponent, *p++);
          if (exponent > kMaxExponent) {
            result.error = GuardError::kNumberTooLarge;
            result.offset = static_cast<std::size_t>(start - text);
            return result;
          }
        }
        break;
      }
      default:
        ++p;
        break;
    }
  }
  return result;
}

const char* guard_error_text(GuardError error) {
  switch (error) {
    case GuardError::kNone:
      return "No error.";
    case GuardError::kTooDeep:
      return "Nesting deeper than the library's bound.";
    case GuardError::kNumberTooLarge:
      return "Number exponent or fraction beyond the library's bound.";
  }
  return "Unknown error.";
}

}  // namespace rpjson::detail
