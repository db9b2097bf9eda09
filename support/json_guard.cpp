#include "support/json_guard.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#  include <emmintrin.h>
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

bool may_exceed_number_bounds(const char* text, std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxFractionDigits)) return true;
  const char* const end = text + length;
  // An exponent beyond kMaxExponent has at least ten digits (leading zeros
  // included, which only makes this test more cautious): after an 'e' or
  // 'E', a sign or none, then ten digits.
  constexpr std::size_t kDigits = 10;
  const auto long_exponent_after = [end](const char* letter) {
    const char* p = letter + 1;
    const char* digits = p != end && (*p == '+' || *p == '-') ? p + 1 : p;
    std::size_t count = 0;
    while (digits != end && is_digit(*digits) && count < kDigits) {
      ++digits;
      ++count;
    }
    return count == kDigits;
  };
  // 'e' and 'E' are the bytes that bit 0x20 makes 'e'. An envelope holds
  // many (in its keys and names), each looked at where it is found, 32
  // bytes at a time with SSE2 (every x86-64).
  const char* p = text;
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i letter_e = _mm_set1_epi8('e');
  const auto letters_in = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint32_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, case_bit), letter_e))));
  };
  for (; end - p >= 32; p += 32) {
    std::uint32_t letters = letters_in(p) | (letters_in(p + 16) << 16);
    for (; letters != 0; letters &= letters - 1) {
      if (long_exponent_after(p + __builtin_ctz(letters))) return true;
    }
  }
#endif
  for (; p != end; ++p) {
    if ((*p | 0x20) == 'e' && long_exponent_after(p)) return true;
  }
  return false;
}

void BoundsScanner::violation(GuardError error, std::size_t offset) {
  if (error == GuardError::kNumberTooLarge && first_number_.error == GuardError::kNone) {
    first_number_.error = error;
    first_number_.offset = offset;
  }
  if (first_.error != GuardError::kNone) return;
  first_.error = error;
  first_.offset = offset;
}

namespace {
// The bytes that move the scan outside strings when numbers are not looked
// at, and those that numbers are made of.
struct ByteClasses {
  bool structural[256] = {};
  bool numberish[256] = {};
  bool string_stop[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {'"', '[', ']', '{', '}'}) structural[c] = true;
    for (unsigned char c : {'-', '+', '.', 'e', 'E'}) numberish[c] = true;
    for (unsigned char c = '0'; c <= '9'; ++c) numberish[c] = true;
    string_stop[static_cast<unsigned char>('"')] = true;
    string_stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr ByteClasses kClasses;
}  // namespace

void BoundsScanner::Scan(const char* bytes, std::size_t length) {
  QuickLook(bytes, length);
  // A number beyond the bounds has an exponent of ten digits or more, which
  // the quick look finds, or more fraction digits than a text of less than
  // kMaxFractionDigits bytes holds. Until then its numbers need no look:
  // only strings and brackets are followed, and the number that the piece
  // ends in, if any, is lexed from its start (see Follow). From then on,
  // every byte goes through the guard's whole scan (Lex), which resumes
  // from that state exactly.
  if (!lexing_ &&
      (exponent_run_ || scanned_ + length > static_cast<std::size_t>(kMaxFractionDigits))) {
    lexing_ = true;
  }
  if (lexing_) {
    Lex(bytes, bytes + length, scanned_);
  } else {
    Follow(bytes, bytes + length, scanned_);
  }
  scanned_ += length;
}

void BoundsScanner::QuickLook(const char* bytes, std::size_t length) {
  std::size_t i = 0;
  const auto run = [&] {
    // Continues the run after an 'e' or 'E' from bytes[i].
    while (i < length && !exponent_run_) {
      const char c = bytes[i];
      if (exponent_sign_allowed_ && (c == '+' || c == '-')) {
        exponent_sign_allowed_ = false;
      } else if (is_digit(c)) {
        exponent_sign_allowed_ = false;
        if (++exponent_digits_ == 10) exponent_run_ = true;
      } else {
        exponent_digits_ = -1;
        return;
      }
      ++i;
    }
  };
  if (exponent_run_) return;
  if (exponent_digits_ >= 0) run();
  const char* next_lower = nullptr;
  const char* next_upper = nullptr;
  while (i < length && !exponent_run_) {
    // The next 'e' or 'E' from i (each searched again only once passed).
    const char* const from = bytes + i;
    const std::size_t left = length - i;
    if (next_lower == nullptr || next_lower < from) {
      next_lower = static_cast<const char*>(std::memchr(from, 'e', left));
      if (next_lower == nullptr) next_lower = bytes + length;
    }
    if (next_upper == nullptr || next_upper < from) {
      next_upper = static_cast<const char*>(std::memchr(from, 'E', left));
      if (next_upper == nullptr) next_upper = bytes + length;
    }
    const char* letter = next_lower < next_upper ? next_lower : next_upper;
    if (letter == bytes + length) break;
    i = static_cast<std::size_t>(letter - bytes) + 1;
    exponent_digits_ = 0;
    exponent_sign_allowed_ = true;
    run();
  }
}

void BoundsScanner::Follow(const char* bytes, const char* end, std::size_t base) {
  const State entry = state_;
  const bool entered_outside = entry != State::kString && entry != State::kEscape;
  bool in_string = !entered_outside;
  const char* p = bytes;
  while (p != end) {
    if (in_string) {
      if (state_ == State::kEscape) {
        ++string_bytes_;
        ++p;
        state_ = State::kString;
        continue;
      }
      const char* q = p;
      while (q != end && !kClasses.string_stop[static_cast<unsigned char>(*q)]) ++q;
      string_bytes_ += static_cast<std::size_t>(q - p);
      p = q;
      if (p == end) break;
      if (*p == '\\') {
        ++string_bytes_;
        state_ = State::kEscape;
      } else {
        if (string_bytes_ > longest_) longest_ = string_bytes_;
        string_bytes_ = 0;
        state_ = State::kOutside;
        in_string = false;
      }
      ++p;
      continue;
    }
    while (p != end && !kClasses.structural[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) break;
    switch (*p) {
      case '"':
        state_ = State::kString;
        string_bytes_ = 0;
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth_ > kMaxNestingDepth) {
          violation(GuardError::kTooDeep, base + static_cast<std::size_t>(p - bytes));
        }
        break;
      default:  // ']' or '}'
        if (depth_ > 0) --depth_;
        break;
    }
    ++p;
  }
  if (in_string) return;
  // Outside strings at the end: the number state there is that of the run
  // of number bytes the piece ends with, lexed from its start (every other
  // byte outside strings leaves the scan outside any number), or, when the
  // whole piece is such a run outside strings, from where the last piece
  // left it.
  const char* r = end;
  while (r != bytes && kClasses.numberish[static_cast<unsigned char>(r[-1])]) --r;
  if (r == bytes && entered_outside) {
    state_ = entry;
  } else {
    state_ = State::kOutside;
  }
  Lex(r, end, base + static_cast<std::size_t>(r - bytes));
}

void BoundsScanner::Lex(const char* bytes, const char* end, std::size_t base) {
  const char* p = bytes;
  const auto offset = [&](const char* at) { return base + static_cast<std::size_t>(at - bytes); };
  while (p != end) {
    switch (state_) {
      case State::kString: {
        const char* q = p;
        while (q != end && *q != '"' && *q != '\\') ++q;
        string_bytes_ += static_cast<std::size_t>(q - p);
        p = q;
        if (p == end) break;
        if (*p == '\\') {
          ++string_bytes_;
          state_ = State::kEscape;
        } else {
          if (string_bytes_ > longest_) longest_ = string_bytes_;
          string_bytes_ = 0;
          state_ = State::kOutside;
        }
        ++p;
        break;
      }
      case State::kEscape:
        ++string_bytes_;
        ++p;
        state_ = State::kString;
        break;
      case State::kInteger:
        while (p != end && is_digit(*p)) ++p;
        if (p == end) break;
        if (*p == '.') {
          ++p;
          fraction_digits_ = 0;
          state_ = State::kFraction;
        } else if (*p == 'e' || *p == 'E') {
          ++p;
          state_ = State::kExponentSign;
        } else {
          state_ = State::kOutside;
        }
        break;
      case State::kFraction:
        while (p != end && is_digit(*p)) {
          if (fraction_digits_ <= kMaxFractionDigits && ++fraction_digits_ > kMaxFractionDigits) {
            violation(GuardError::kNumberTooLarge, number_start_);
          }
          ++p;
        }
        if (p == end) break;
        if (*p == 'e' || *p == 'E') {
          ++p;
          state_ = State::kExponentSign;
        } else {
          state_ = State::kOutside;
        }
        break;
      case State::kExponentSign:
        exponent_ = 0;
        state_ = State::kExponent;
        if (*p == '+' || *p == '-') ++p;
        break;
      case State::kExponent:
        while (p != end && is_digit(*p)) {
          exponent_ = push_digit(exponent_, *p++);
          if (exponent_ > kMaxExponent) violation(GuardError::kNumberTooLarge, number_start_);
        }
        if (p != end) state_ = State::kOutside;
        break;
      case State::kOutside:
        switch (*p) {
          case '"':
            state_ = State::kString;
            string_bytes_ = 0;
            ++p;
            break;
          case '[':
          case '{':
            if (++depth_ > kMaxNestingDepth) violation(GuardError::kTooDeep, offset(p));
            ++p;
            break;
          case ']':
          case '}':
            if (depth_ > 0) --depth_;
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
          case '9':
            number_start_ = offset(p);
            state_ = State::kInteger;
            ++p;
            break;
          default:
            ++p;
            break;
        }
        break;
    }
  }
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
