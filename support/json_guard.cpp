#include "support/json_guard.h"

#include <cstring>

namespace rpjson::detail {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Adds one decimal digit to a saturating counter. 64 bits wide: a long is
// 32 bits on Windows, too narrow for ten times the bound.
inline long long push_digit(long long value, char c) {
  if (value > kMaxExponent) return value;
  return value * 10 + (c - '0');
}

// One scan for both forms of text: up to the first NUL (`kBounded` false,
// `end` unused) or the bytes before `end`, which hold no NUL. at_end is the
// only test of the end, and every byte read is behind one.
template <bool kBounded>
GuardResult scan_bounds(const char* text, const char* end) {
  const auto at_end = [end](const char* at) { return kBounded ? at == end : *at == '\0'; };
  const auto digit_at = [&at_end](const char* at) { return !at_end(at) && is_digit(*at); };
  GuardResult result;
  std::size_t depth = 0;
  const char* p = text;
  while (!at_end(p)) {
    const char c = *p;
    switch (c) {
      case '"':
        // Skip the string; an escape takes the next byte with it. The
        // structure of a text that breaks off inside a string is the
        // parser's business.
        ++p;
        while (!at_end(p) && *p != '"') {
          if (*p == '\\' && !at_end(p + 1)) ++p;
          ++p;
        }
        if (at_end(p)) return result;
        ++p;
        // A separator nearly always follows a value: skipping it here
        // saves one dispatch of the outer switch per value.
        if (!at_end(p) && (*p == ',' || *p == ':')) ++p;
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
        if (!at_end(p) && *p == ',') ++p;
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
        while (digit_at(p)) ++p;
        if (!at_end(p) && *p == '.') {
          ++p;
          long fraction_digits = 0;
          while (digit_at(p)) {
            if (fraction_digits <= kMaxFractionDigits) ++fraction_digits;
            ++p;
          }
          if (fraction_digits > kMaxFractionDigits) {
            result.error = GuardError::kNumberTooLarge;
            result.offset = static_cast<std::size_t>(start - text);
            return result;
          }
        }
        if (!at_end(p) && (*p == 'e' || *p == 'E')) {
          ++p;
          if (!at_end(p) && (*p == '+' || *p == '-')) ++p;
          long long exponent = 0;
          while (digit_at(p)) exponent = push_digit(exponent, *p++);
          if (exponent > kMaxExponent) {
            result.error = GuardError::kNumberTooLarge;
            result.offset = static_cast<std::size_t>(start - text);
            return result;
          }
        }
        if (!at_end(p) && *p == ',') ++p;
        break;
      }
      default:
        ++p;
        break;
    }
  }
  return result;
}

}  // namespace

GuardResult check_parse_bounds(const char* text) { return scan_bounds<false>(text, nullptr); }

GuardResult check_parse_bounds(const char* text, std::size_t length) {
  return scan_bounds<true>(text, text + length);
}

bool may_exceed_number_bounds(const char* text, std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxFractionDigits)) return true;
  const char* const end = text + length;
  // An exponent beyond kMaxExponent has at least ten digits (leading zeros
  // included, which only makes this test more cautious).
  constexpr std::size_t kDigits = 10;
  for (const char letter : {'e', 'E'}) {
    const char* p = text;
    while (p != end) {
      const void* found = std::memchr(p, letter, static_cast<std::size_t>(end - p));
      if (found == nullptr) break;
      p = static_cast<const char*>(found) + 1;
      const char* digits = p != end && (*p == '+' || *p == '-') ? p + 1 : p;
      std::size_t count = 0;
      while (digits != end && is_digit(*digits) && count < kDigits) {
        ++digits;
        ++count;
      }
      if (count == kDigits) return true;
    }
  }
  return false;
}

bool holds_string_of_at_least(const char* text, std::size_t length, std::size_t limit) {
  const char* p = text;
  const char* const end = text + length;
  for (;;) {
    // The next opening quote (outside strings: scanning starts outside one
    // and resumes after each closing quote).
    const char* open =
        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    const char* nul = static_cast<const char*>(
        std::memchr(p, '\0', static_cast<std::size_t>((open != nullptr ? open : end) - p)));
    if (nul != nullptr || open == nullptr) return false;
    const char* at = open + 1;
    for (;;) {
      const char* stop = at;
      while (stop != end && *stop != '"' && *stop != '\\' && *stop != '\0') ++stop;
      if (stop == end || *stop == '\0') {
        return static_cast<std::size_t>(stop - (open + 1)) >= limit;
      }
      if (*stop == '\\') {
        at = stop + 2 <= end ? stop + 2 : end;
        continue;
      }
      if (static_cast<std::size_t>(stop - (open + 1)) >= limit) return true;
      p = stop + 1;
      break;
    }
  }
}

}  // namespace rpjson::detail
