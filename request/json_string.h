// Writing narrow text as JSON string values, shared by the request envelope
// and the object base.
//
// The escapes are rapidjson's writer's own (\" \\ \b \t \n \f \r, \u00XX
// with upper-case digits for the other bytes below 0x20, every other byte
// copied), with two differences:
// - Text that is converted from code page 936 afterwards is escaped in whole
//   units: a lead byte and its trail byte are copied together, so that a
//   trail byte 0x5C is not doubled (the conversion would join the first
//   backslash to the lead byte and leave the second to escape what follows).
//   A lead byte without a trail byte is followed by a NUL mark, so that the
//   conversion turns it alone into U+FFFD (EF BF BD, as gb2312_to_utf8 does
//   for the member text) rather than joining it to the backslash of an
//   escape after it; the mark is removed from the converted text.
// - Long strings are safe. rapidjson's Writer::String reserves
//   2 + 6 * length bytes computed in 32 bits, which wraps for strings of
//   715,827,882 bytes or more and then writes past the buffer; room is
//   reserved here a bounded chunk at a time.
// Writing through a local pointer, eight plain bytes at a time, is also
// faster than Writer::String, which stores the stream's end after every byte.
#ifndef RPJSON_REQUEST_JSON_STRING_H_
#define RPJSON_REQUEST_JSON_STRING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "rpjson/common.h"

// Strings are written in a loop over many short values: inlined, the call
// overhead goes away, which is most of the cost of a six-byte value.
#if defined(__GNUC__) || defined(__clang__)
#  define RPJSON_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#  define RPJSON_ALWAYS_INLINE __forceinline
#else
#  define RPJSON_ALWAYS_INLINE inline
#endif

namespace rpjson::detail {

enum class TextUnits {
  kBytes,        // every byte is escaped or copied on its own
  kCodePage936,  // a lead byte and its trail byte are copied as one unit;
                 // a lead byte without one is followed by kLoneLeadMark
};

// Written after a code page 936 lead byte that has no trail byte. The
// writer never writes a NUL byte otherwise (a NUL ends the text, and
// rapidjson escapes it as \u0000), and a NUL is never a trail byte: the
// conversion from code page 936 turns the lead byte alone into U+FFFD and
// keeps the NUL, which the caller then removes from the converted text.
constexpr char kLoneLeadMark = '\0';

namespace json_string_internal {

// The writer's stream and its separator logic are protected; this names
// those two and nothing else. Both are rapidjson's internals, not its
// interface: what write_json_string relies on (below) holds for rapidjson
// 1.1, and a new version is to be checked against it before it is allowed
// here.
#if RAPIDJSON_MAJOR_VERSION != 1 || RAPIDJSON_MINOR_VERSION != 1
#  error \
      "rpjson: request/json_string.h uses rapidjson 1.1's Writer internals. For another \
version, check that Writer still keeps its stream in the member os_ (a pointer, null when \
the writer has none) and writes a value's separator and counts it in Prefix(Type) and \
nothing else, that String() does only Prefix, the escaped text and EndValue (which only \
flushes a string buffer), and that the escapes are those of json_string_test.cpp; then \
allow the version here."
#endif
struct WriterAccess : Writer {
  using Writer::os_;
  using Writer::Prefix;
};
static_assert(std::is_same_v<decltype(&WriterAccess::os_), StringBuffer * Writer::*>,
              "rpjson: rapidjson's Writer::os_ is no longer the stream pointer");
static_assert(std::is_same_v<decltype(&WriterAccess::Prefix), void (Writer::*)(rapidjson::Type)>,
              "rpjson: rapidjson's Writer::Prefix no longer takes the value's Type");

inline bool is_cp936_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// What to do with each byte: copy it, or the character after the backslash
// of its escape ('u' for \u00XX), or one of the two marks below.
constexpr char kCopy = 0;
constexpr char kLead = 1;  // a code page 936 lead byte
constexpr char kNul = 2;   // the end of the text
constexpr char kHigh = 3;  // 0x80 or 0xFF in code page 936: copied, and noted

struct ByteKinds {
  char kind[256];
};

constexpr ByteKinds make_byte_kinds(TextUnits units) {
  ByteKinds kinds{};
  for (int c = 0; c < 0x20; ++c) kinds.kind[c] = 'u';
  kinds.kind[0x00] = kNul;
  kinds.kind[0x08] = 'b';
  kinds.kind[0x09] = 't';
  kinds.kind[0x0A] = 'n';
  kinds.kind[0x0C] = 'f';
  kinds.kind[0x0D] = 'r';
  kinds.kind[0x22] = '"';
  kinds.kind[0x5C] = '\\';
  if (units == TextUnits::kCodePage936) {
    for (int c = 0x81; c <= 0xFE; ++c) kinds.kind[c] = kLead;
    kinds.kind[0x80] = kHigh;
    kinds.kind[0xFF] = kHigh;
  }
  return kinds;
}

template <TextUnits kUnits>
inline constexpr ByteKinds kByteKinds = make_byte_kinds(kUnits);

// The longest output of one input byte: \u00XX.
constexpr std::size_t kMaxEscapeLength = 6;
// Long strings are escaped this many input bytes at a time, so that room is
// never reserved for more than six times that.
constexpr std::size_t kChunk = 4096;

// Whether none of the bytes of `word` (8 or 4 of them) needs a look of its
// own: none is below 0x20, a quote, a backslash or 0x80 and above.
template <typename Word>
RPJSON_ALWAYS_INLINE bool is_plain_word(Word word) {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101ULL);
  constexpr Word kHighBits = static_cast<Word>(0x8080808080808080ULL);
  const Word quotes = word ^ static_cast<Word>(kOnes * '"');
  const Word backslashes = word ^ static_cast<Word>(kOnes * '\\');
  // (x - kOnes * n) & ~x has a high bit set iff some byte of x is below n.
  const Word special = ((word - kOnes * 0x20) & ~word) | ((quotes - kOnes) & ~quotes) |
                       ((backslashes - kOnes) & ~backslashes) | word;
  return (special & kHighBits) == 0;
}

// Escapes the bytes from *from to end into dst, stopping early at a NUL
// byte; text_end is the end of the whole text (a pair may reach one byte
// past end). Returns the end of the output and leaves *from where it
// stopped. Writes at most kMaxEscapeLength bytes per input byte. In code
// page 936 units, sets *high when it copies a byte of 0x80 or above (in
// bytes, `high` is not used).
template <TextUnits kUnits>
RPJSON_ALWAYS_INLINE char* escape(const unsigned char** from, const unsigned char* end,
                                  const unsigned char* text_end, char* dst, bool* high = nullptr) {
  (void)high;
  static const char kHexDigits[] = "0123456789ABCDEF";
  const char* const kinds = kByteKinds<kUnits>.kind;
  const unsigned char* p = *from;
  while (p < end) {
    // Plain ASCII eight bytes at a time, then four (most values are short
    // numbers), then byte by byte up to the next byte that needs a look.
    for (std::uint64_t word; end - p >= 8; p += 8, dst += 8) {
      std::memcpy(&word, p, 8);
      if (!is_plain_word(word)) break;
      std::memcpy(dst, &word, 8);
    }
    if (end - p >= 4) {
      std::uint32_t word;
      std::memcpy(&word, p, 4);
      if (is_plain_word(word)) {
        std::memcpy(dst, &word, 4);
        dst += 4;
        p += 4;
      }
    }
    char kind = kCopy;
    while (p < end && (kind = kinds[*p]) == kCopy) *dst++ = static_cast<char>(*p++);
    if (p == end || kind == kNul) break;
    if constexpr (kUnits == TextUnits::kCodePage936) {
      if (kind == kHigh) {
        *dst++ = static_cast<char>(*p++);
        *high = true;
        continue;
      }
      if (kind == kLead) *high = true;
    }
    if (kind == kLead) {
      if (p + 1 < text_end && is_cp936_trail(p[1])) {
        dst[0] = static_cast<char>(p[0]);
        dst[1] = static_cast<char>(p[1]);
        dst += 2;
        p += 2;
      } else {
        // A lead byte without its trail byte decodes to U+FFFD on its own,
        // but in the escaped text it would join the backslash of an escape
        // that follows it (a backslash is a trail byte). A NUL after it
        // keeps it alone through the conversion; the envelope's writer
        // removes that NUL from the converted text (kLoneLeadMark).
        dst[0] = static_cast<char>(p[0]);
        dst[1] = kLoneLeadMark;
        dst += 2;
        ++p;
      }
      continue;
    }
    dst[0] = '\\';
    dst[1] = kind;
    if (kind == 'u') {
      dst[2] = '0';
      dst[3] = '0';
      dst[4] = kHexDigits[*p >> 4];
      dst[5] = kHexDigits[*p & 0xF];
      dst += 6;
    } else {
      dst += 2;
    }
    ++p;
  }
  *from = p;
  return dst;
}

// Writes the quoted, escaped text up to its first NUL byte.
template <TextUnits kUnits>
RPJSON_ALWAYS_INLINE void put_string(StringBuffer& out, const char* text, std::size_t length,
                                     bool* high) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const text_end = p + length;
  if (length <= kChunk) {
    const std::size_t room = kMaxEscapeLength * length + 2;
    char* const start = out.Push(room);
    char* dst = start;
    *dst++ = '"';
    dst = escape<kUnits>(&p, text_end, text_end, dst, high);
    *dst++ = '"';
    out.Pop(room - static_cast<std::size_t>(dst - start));
    return;
  }
  out.Put('"');
  for (;;) {
    const unsigned char* const end = p + std::min<std::size_t>(kChunk, text_end - p);
    const std::size_t room = kMaxEscapeLength * kChunk;
    char* const start = out.Push(room);
    char* const dst = escape<kUnits>(&p, end, text_end, start, high);
    out.Pop(room - static_cast<std::size_t>(dst - start));
    if (p < end || p >= text_end) break;  // at a NUL, or at the end
  }
  out.Put('"');
}

}  // namespace json_string_internal

// Writes the text at `text`, up to the first NUL among its `length` bytes,
// as one JSON string (a key or a value, as the writer expects next).
// Returns false when the bytes written are all ASCII, so that a caller
// that converts the text written from code page 936 can skip that step:
// looked at in code page 936 units only (in bytes, true).
RPJSON_ALWAYS_INLINE bool write_json_string(Writer& writer, const char* text, std::size_t length,
                                            TextUnits units) {
  using json_string_internal::WriterAccess;
  StringBuffer* out = writer.*(&WriterAccess::os_);
  if (out == nullptr) return false;  // a writer made without a stream
  // The separator and the count of values, as Writer::String does them; the
  // string itself goes straight into the stream after them. (What
  // Writer::String does after a value only flushes the stream, which a
  // string buffer does not need.)
  (writer.*(&WriterAccess::Prefix))(rapidjson::kStringType);
  bool high = false;
  if (units == TextUnits::kCodePage936) {
    json_string_internal::put_string<TextUnits::kCodePage936>(*out, text, length, &high);
  } else {
    high = true;
    json_string_internal::put_string<TextUnits::kBytes>(*out, text, length, &high);
  }
  return high;
}

}  // namespace rpjson::detail

#endif  // RPJSON_REQUEST_JSON_STRING_H_
