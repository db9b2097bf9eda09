// Text helpers of the tool: UTF-8 validity, the display form of received
// strings, terminal width, and line/column positions.
#ifndef RPJSON_TOOLS_TEXT_H_
#define RPJSON_TOOLS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rpjson::tool {

// True if `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// True if every byte of `text` is below 0x80, and so valid UTF-8 that is
// shown as it is. Inline and without an early exit, for the short strings
// of every row.
inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t bits = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    bits |= word;
  }
  for (; n > 0; ++p, --n) bits |= static_cast<unsigned char>(*p);
  return (bits & 0x8080808080808080ULL) == 0;
}

// A received string as the tool prints it: unchanged when it is valid UTF-8
// or when `raw` is set, otherwise converted from code page 936.
std::string received_text(const std::string& text, bool raw);

// `text` with control characters made visible for a table or a head line:
// \t, \n, \r as such, other C0 and C1 controls and DEL as \xNN or \uNNNN.
// Other bytes are kept.
std::string escape_controls(std::string_view text);
// The same, appended to `out`.
void append_escaped_controls(std::string* out, std::string_view text);

// The number of terminal columns `text` takes: 2 for East Asian wide and
// full-width characters, 0 for combining marks, 1 for anything else,
// including each byte that is not part of a valid UTF-8 sequence.
std::size_t display_width(std::string_view text);

// `text` cut to at most `max_width` terminal columns (display_width): when
// it is wider, its longest beginning that leaves room for the marker "...",
// then "...". The cut falls between characters: those of UTF-8 when the text
// is valid UTF-8, otherwise those of code page 936 (a byte from 0x81 on and
// the byte after it are one character), so the result stays in the text's
// encoding. `max_width` is at least 3.
std::string shorten_to_width(std::string_view text, std::size_t max_width);

// 1-based line and byte column of `offset` in `text`.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition position_of(std::string_view text, std::size_t offset);

// A double as JSON text, as the library's Writer writes it: "1.0", "1e23",
// "41.27667", so that a double never reads like an integer; "inf", "-inf"
// or "nan" when it is not finite (JSON has no such numbers).
std::string json_double(double value);

// A double as the tool prints it in a table or CSV: the shortest text that
// reads back the same (std::to_chars: "3900", "157.01", "1e+05"), "inf",
// "-inf" or "nan".
std::string format_double(double value);
// The same, written at `to`, which has room for kDoubleBytes; returns the
// end of what was written.
inline constexpr std::size_t kDoubleBytes = 64;
char* write_double(char* to, double value);

// A count and its noun, plural unless the count is 1: "1 value", "2 values",
// "0 values". `noun` is a regular English noun in the singular.
std::string counted(std::size_t count, const char* noun);

// The texts joined with `separator` between them.
std::string join(const std::vector<std::string>& texts, const char* separator);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_TEXT_H_
