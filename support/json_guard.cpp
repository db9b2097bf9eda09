#include "support/json_guard.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#  include <emmintrin.h>
#  define RPJSON_GUARD_SSE2 1
#endif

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

namespace {

// Whether `c` is 'e' or 'E': setting bit 5 makes the capital letter the
// small one, and no other byte becomes 'e'.
inline bool is_exponent_letter(char c) { return (c | 0x20) == 'e'; }

// The first 'e' or 'E' in [p, end), or end. Both letters in one pass over
// the text, 64 bytes a step where SSE2 is there.
const char* find_exponent_letter(const char* p, const char* end) {
#ifdef RPJSON_GUARD_SSE2
  const __m128i bit5 = _mm_set1_epi8(0x20);
  const __m128i e = _mm_set1_epi8('e');
  const auto letters = [&bit5, &e](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, bit5), e);
  };
  while (end - p >= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(letters(p), letters(p + 16)),
                                     _mm_or_si128(letters(p + 32), letters(p + 48)));
    if (_mm_movemask_epi8(any) != 0) break;  // the letter is among these 64 bytes
    p += 64;
  }
#endif
  while (p != end && !is_exponent_letter(*p)) ++p;
  return p;
}

}  // namespace

bool may_exceed_number_bounds(const char* text, std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxFractionDigits)) return true;
  const char* const end = text + length;
  // An exponent beyond kMaxExponent has at least ten digits (leading zeros
  // included, which only makes this test more cautious).
  constexpr std::size_t kDigits = 10;
  for (const char* p = find_exponent_letter(text, end); p != end;
       p = find_exponent_letter(p, end)) {
    ++p;
    const char* digits = p != end && (*p == '+' || *p == '-') ? p + 1 : p;
    std::size_t count = 0;
    while (digits != end && is_digit(*digits) && count < kDigits) {
      ++digits;
      ++count;
    }
    if (count == kDigits) return true;
  }
  return false;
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
