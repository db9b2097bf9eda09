// Writing narrow text as JSON string values, shared by the request envelope
// and the object base.
//
// rapidjson's Writer::String escapes byte by byte, which is right for the
// object base (its text is read back byte by byte) but not for text that is
// converted from code page 936 afterwards: a trail byte 0x5C would be
// doubled. It also reserves 2 + 6 * length bytes computed in 32 bits, which
// wraps for strings of 715,827,882 bytes or more and then writes past the
// buffer. write_json_string escapes in whole code page 936 units when asked,
// and escapes long strings itself, in bounded chunks.
#ifndef RPJSON_REQUEST_JSON_STRING_H_
#define RPJSON_REQUEST_JSON_STRING_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "rpjson/common.h"
#include "support/encoding.h"

namespace rpjson::detail {

// The longest string that rapidjson's writer reserves room for correctly.
constexpr std::size_t kMaxWriterStringLength = (0xFFFFFFFFu - 2) / 6;

enum class TextUnits {
  kBytes,         // every byte is escaped or copied on its own
  kCodePage936,   // a lead byte and its trail byte are copied as one unit
};

namespace json_string_internal {

// The writer's output stream is protected; this names it and nothing else.
struct WriterStreamAccess : Writer {
  using Writer::os_;
};

inline StringBuffer* writer_stream(Writer& writer) {
  return writer.*(&WriterStreamAccess::os_);
}

// The second character of a two-character escape, 'u' for \u00XX, or 0 for
// a byte copied unchanged: the same table as rapidjson's writer.
inline char escape_of(unsigned char c) {
  static const char kEscapes[0x60] = {
      'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'b', 't', 'n', 'u', 'f', 'r', 'u', 'u',
      'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u',
      0,   0,   '"', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   '\\', 0,  0,   0,
  };
  return c < 0x60 ? kEscapes[c] : 0;
}

inline bool is_cp936_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
inline bool is_cp936_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

inline void put_text(StringBuffer& out, const char* text) {
  for (; *text != '\0'; ++text) out.PutUnsafe(*text);
}

// Escapes [text, text + length) into out, quotes excluded. Every input byte
// gives at most 6 output bytes; room is reserved a chunk at a time.
inline void put_escaped(StringBuffer& out, const char* text, std::size_t length, TextUnits units) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  constexpr std::size_t kChunk = 4096;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    const std::size_t chunk_end = std::min(length, i + kChunk);
    out.Reserve(6 * (chunk_end - i) + 1);  // + 1: a pair may end one byte past the chunk
    while (i < chunk_end) {
      const unsigned char c = p[i];
      if (c >= 0x80) {
        if (units == TextUnits::kCodePage936 && is_cp936_lead(c)) {
          if (i + 1 < length && is_cp936_trail(p[i + 1])) {
            out.PutUnsafe(static_cast<char>(c));
            out.PutUnsafe(static_cast<char>(p[i + 1]));
            i += 2;
          } else {
            // A lead byte without its trail would join whatever follows it
            // when the text is decoded (a backslash is a trail byte), so it
            // is written as the character its decoding gives.
            put_text(out, "\\uFFFD");
            ++i;
          }
          continue;
        }
        out.PutUnsafe(static_cast<char>(c));
      } else if (const char escape = escape_of(c)) {
        out.PutUnsafe('\\');
        out.PutUnsafe(escape);
        if (escape == 'u') {
          out.PutUnsafe('0');
          out.PutUnsafe('0');
          out.PutUnsafe(kHexDigits[c >> 4]);
          out.PutUnsafe(kHexDigits[c & 0xF]);
        }
      } else {
        out.PutUnsafe(static_cast<char>(c));
      }
      ++i;
    }
  }
}

}  // namespace json_string_internal

// Writes the text at `text`, up to the first NUL among its `length` bytes,
// as one JSON string (a key or a value, as the writer expects next).
inline void write_json_string(Writer& writer, const char* text, std::size_t length,
                              TextUnits units) {
  if (const void* nul = std::memchr(text, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  }
  // rapidjson's own escaping is right for bytes and for ASCII.
  if (length <= kMaxWriterStringLength &&
      (units == TextUnits::kBytes || ascii_prefix_length(text, length) == length)) {
    writer.String(text, static_cast<rapidjson::SizeType>(length));
    return;
  }
  StringBuffer* out = json_string_internal::writer_stream(writer);
  if (out == nullptr) return;
  // An empty raw value writes the separator and counts the value; the string
  // itself goes straight into the stream after it.
  writer.RawValue("", 0, rapidjson::kStringType);
  out->Put('"');
  json_string_internal::put_escaped(*out, text, length, units);
  out->Put('"');
}

}  // namespace rpjson::detail

#endif  // RPJSON_REQUEST_JSON_STRING_H_
