// Linux side of code page conversion: code page 936 (as Windows has it, 0x80
// the euro sign) <-> UTF-8 through the constant tables of codepage_table.h,
// which the build generates from the system's iconv ("CP936"). The bytes are
// those iconv gives, with each unit it cannot convert replaced, for a few
// nanoseconds less per character than iconv takes and without its per-call
// cost or per-thread descriptors. The tests compare the two over every byte,
// pair and code point (tests/codepage_table_test.cpp).
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/linux/codepage_table.h"
#include "platform/platform.h"

namespace rpjson::platform {
namespace {

constexpr char kNarrowReplacement = '?';
constexpr std::uint16_t kReplacementCharacter = 0xFFFD;  // the UTF-8 replacement

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_ascii_word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & kHighBits) == 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Writes the UTF-8 form of c, a character of the Basic Multilingual Plane at
// or above 0x80, and returns the end of it.
char* put_utf8(char* out, std::uint32_t c) {
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return out + 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return out + 3;
}

// Writes a pair's UTF-8 form from its kPairToUtf8 entry and returns the end
// of it. Four bytes are stored, one more than a pair may need: the output
// keeps room for that (Utf8Output's bound has a margin).
char* put_pair_utf8(char* out, std::uint32_t entry) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, &entry, 4);
#else
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(entry >> (8 * i));
#endif
  return out + (entry >> 24);
}

// The output buffer of code page 936 -> UTF-8. A pair of bytes becomes at
// most three bytes and an ASCII byte one, so room for one and a half bytes
// per input byte left (and a margin) is kept; only a lone byte, which
// becomes three, may need more.
class Utf8Output {
 public:
  explicit Utf8Output(std::size_t length) {
    text_.resize(bound(length));
    cursor_ = text_.data();
  }

  char* cursor() const { return cursor_; }
  void advance_to(char* cursor) { cursor_ = cursor; }

  // Makes room for three bytes at the cursor while keeping the bound for the
  // `left` input bytes that follow.
  void reserve_for_lone_byte(std::size_t left) {
    const std::size_t used = static_cast<std::size_t>(cursor_ - text_.data());
    const std::size_t needed = 3 + bound(left);
    if (text_.size() - used >= needed) return;
    text_.resize(used + needed + text_.size() / 2);
    cursor_ = text_.data() + used;
  }

  std::string release() {
    text_.resize(static_cast<std::size_t>(cursor_ - text_.data()));
    return std::move(text_);
  }

 private:
  static std::size_t bound(std::size_t left) { return left + left / 2 + 16; }

  std::string text_;
  char* cursor_;
};

// Code page 936 -> UTF-8. A lead byte and a trail byte make one unit, mapped
// or not; any other byte stands alone. An unmapped unit becomes U+FFFD.
std::string narrow_to_utf8(const unsigned char* p, const unsigned char* end) {
  Utf8Output out(static_cast<std::size_t>(end - p));
  char* cursor = out.cursor();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (end - p >= 8 && is_ascii_word(p)) {
        std::memcpy(cursor, p, 8);
        p += 8;
        cursor += 8;
      } else {
        *cursor++ = static_cast<char>(c);
        ++p;
      }
      continue;
    }
    if (cp936::is_lead(c) && end - p >= 2 && cp936::is_trail(p[1])) {
      const std::uint32_t entry = cp936::kPairToUtf8[(c - cp936::kFirstLead) * cp936::kTrailCount +
                                                     (p[1] - cp936::kFirstTrail)];
      cursor = put_pair_utf8(cursor, entry);
      p += 2;
      continue;
    }
    out.advance_to(cursor);
    out.reserve_for_lone_byte(static_cast<std::size_t>(end - p) - 1);
    cursor = out.cursor();
    const std::uint32_t character = cp936::kByteToUnicode[c - 0x80];
    ++p;
    cursor = put_utf8(cursor, character != 0 ? character : kReplacementCharacter);
  }
  out.advance_to(cursor);
  return out.release();
}

// The UTF-8 sequence at p (n >= 1 bytes, p[0] not ASCII): its length when it
// is one well-formed character, set in *character; otherwise the length of
// its longest well-formed prefix, at least 1 (the maximal subpart that one
// replacement stands for), and *character is 0.
std::size_t decode_utf8(const unsigned char* p, std::size_t n, std::uint32_t* character) {
  *character = 0;
  const unsigned char c = p[0];
  std::size_t length;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  std::uint32_t value;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07u;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (n < 2 || p[1] < low || p[1] > high) return 1;
  value = value << 6 | (p[1] & 0x3Fu);
  std::size_t i = 2;
  for (; i < length && i < n && is_continuation(p[i]); ++i) value = value << 6 | (p[i] & 0x3Fu);
  if (i == length) *character = value;
  return i;
}

// UTF-8 -> code page 936. Each character, and each maximal subpart of a
// malformed sequence, that code page 936 cannot hold becomes '?'. Never
// longer than its input.
std::string utf8_to_narrow(const unsigned char* p, const unsigned char* end) {
  std::string text(static_cast<std::size_t>(end - p), '\0');
  char* cursor = text.data();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (end - p >= 8 && is_ascii_word(p)) {
        std::memcpy(cursor, p, 8);
        p += 8;
        cursor += 8;
      } else {
        *cursor++ = static_cast<char>(c);
        ++p;
      }
      continue;
    }
    std::uint32_t character;
    p += decode_utf8(p, static_cast<std::size_t>(end - p), &character);
    // Nothing outside the Basic Multilingual Plane has a code page 936 form.
    const std::uint16_t form = character < cp936::kBmpSize ? cp936::kUnicodeToCp936[character] : 0;
    if (form == 0) {
      *cursor++ = kNarrowReplacement;
    } else if (form < 0x100) {
      *cursor++ = static_cast<char>(form);
    } else {
      cursor[0] = static_cast<char>(form >> 8);
      cursor[1] = static_cast<char>(form & 0xFF);
      cursor += 2;
    }
  }
  text.resize(static_cast<std::size_t>(cursor - text.data()));
  return text;
}

}  // namespace

std::string convert_code_page(const char* text, std::size_t length, CodePage from, CodePage to) {
  if (from == to) return std::string(text, length);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  return from == CodePage::kAnsi ? narrow_to_utf8(p, p + length) : utf8_to_narrow(p, p + length);
}

}  // namespace rpjson::platform
