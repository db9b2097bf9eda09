#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rpjson/functions.h"
#include "rpjson/json_text.h"

namespace rpjson::tool {

namespace {

// The number of bytes at the start of `text` (from `from` on) below 0x80:
// eight at a time, as most received text is ASCII.
std::size_t ascii_run(std::string_view text, std::size_t from) {
  std::size_t i = from;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (text.size() - i >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i - from;
}

// Decodes one UTF-8 sequence at text[i]. Returns its length and sets
// `code_point`, or returns 0 when the bytes there are not a valid sequence.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t* code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

bool is_combining(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

bool is_wide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::uint32_t code_point = 0;
  for (std::size_t i = ascii_run(text, 0); i < text.size(); i += ascii_run(text, i)) {
    const std::size_t length = decode_utf8(text, i, &code_point);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string received_text(const std::string& text, bool raw) {
  if (raw || is_valid_utf8(text)) return text;
  return gb2312_to_utf8(text);
}

std::string escape_controls(std::string_view text) {
  std::string out;
  append_escaped_controls(&out, text);
  return out;
}

void append_escaped_controls(std::string* to, std::string_view text) {
  // Most text has nothing to escape: it is copied as it is, and otherwise
  // up to the first byte that may need it.
  std::size_t plain = 0;
  while (plain < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[plain]);
    if (c < 0x20 || c == 0x7F || c == 0xC2) break;
    ++plain;
  }
  std::string& out = *to;
  out.append(text.data(), plain);
  if (plain == text.size()) return;
  char buffer[16];
  for (std::size_t i = plain; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control character (U+0080 to U+009F) in UTF-8.
      std::snprintf(buffer, sizeof buffer, "\\u%04X",
                    static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])));
      out += buffer;
      i += 2;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::uint32_t code_point = 0;
  for (std::size_t i = 0; i < text.size();) {
    // A byte below 0x80 is one column.
    const std::size_t ascii = ascii_run(text, i);
    width += ascii;
    i += ascii;
    if (i == text.size()) break;
    const std::size_t length = decode_utf8(text, i, &code_point);
    if (length == 0) {
      ++width;
      ++i;
      continue;
    }
    i += length;
    if (is_combining(code_point)) continue;
    width += is_wide(code_point) ? 2 : 1;
  }
  return width;
}

std::string shorten_to_width(std::string_view text, std::size_t max_width) {
  if (display_width(text) <= max_width) return std::string(text);
  constexpr std::string_view kMarker = "...";
  const std::size_t room = max_width - kMarker.size();
  const bool utf8 = is_valid_utf8(text);
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    std::size_t columns = 1;
    if (utf8) {
      std::uint32_t code_point = 0;
      length = decode_utf8(text, i, &code_point);
      columns = is_combining(code_point) ? 0 : (is_wide(code_point) ? 2 : 1);
    } else if (static_cast<unsigned char>(text[i]) >= 0x81 &&
               static_cast<unsigned char>(text[i]) <= 0xFE && i + 1 < text.size()) {
      // A lead byte and its trail byte. A column per byte, where
      // display_width counts at most one: the result is never wider.
      length = 2;
      columns = 2;
    }
    if (width + columns > room) break;
    width += columns;
    i += length;
  }
  std::string out(text.substr(0, i));
  out += kMarker;
  return out;
}

TextPosition position_of(std::string_view text, std::size_t offset) {
  TextPosition position;
  if (offset > text.size()) offset = text.size();
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = offset - line_start + 1;
  return position;
}

std::string json_double(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return rpjson::JsonNumberText(value);
}

std::string format_double(double value) {
  char buffer[kDoubleBytes];
  return std::string(buffer, write_double(buffer, value));
}

char* write_double(char* to, double value) {
  if (std::isnan(value)) {
    std::memcpy(to, "nan", 3);
    return to + 3;
  }
  if (std::isinf(value)) {
    const std::string_view text = value < 0 ? "-inf" : "inf";
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
  }
  // A whole number below 2^53 in magnitude, as most doubles of a response
  // are, from its integer: std::to_chars gives its digits unless the
  // scientific form ("1e+05", "1.5e+07") is shorter, which takes the
  // significant digits, a point when there are several, and an exponent of
  // two digits. Negative zero is left to std::to_chars ("-0").
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (value > -kExact && value < kExact && !(value == 0 && std::signbit(value))) {
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) {
      char* const end = std::to_chars(to, to + 24, whole).ptr;
      const char* const first = to + (whole < 0 ? 1 : 0);
      const auto digits = static_cast<std::size_t>(end - first);
      std::size_t significant = digits;
      while (significant > 1 && first[significant - 1] == '0') --significant;
      if (digits <= significant + (significant > 1 ? 1 : 0) + 4) return end;
    }
  }
  return std::to_chars(to, to + kDoubleBytes, value).ptr;
}

std::string counted(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string join(const std::vector<std::string>& texts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace rpjson::tool
