// JSON texts as the library reads and writes them (rpjson/json_text.h).
#include "rpjson/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "request/json_string.h"
#include "support/json_alloc.h"
#include "support/json_guard.h"

namespace rpjson {

JsonCheck CheckJson(std::string_view text) {
  JsonCheck check;
  // The text ends at its first NUL, as every parse of the library reads it.
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  }
  const detail::GuardResult guard = detail::check_parse_bounds(text.data(), text.size());
  if (!guard) {
    check.refusal = guard.error == detail::GuardError::kTooDeep ? JsonRefusal::kTooDeep
                                                                : JsonRefusal::kNumberTooLarge;
    check.offset = guard.offset;
    return check;
  }
  detail::SaxReader reader;
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::MemoryStream stream(text.data(), text.size());
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, ignore);
  if (result.IsError()) {
    check.refusal = JsonRefusal::kSyntax;
    check.parse_error = result.Code();
    check.offset = result.Offset();
  }
  return check;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the first number with more than kMaxSyntaxFractionDigits fraction
// digits starts, outside strings; npos if there is none.
std::size_t find_overlong_fraction(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') i += (text[i] == '\\') ? 2 : 1;
      ++i;
    } else if (c == '-' || is_digit(c)) {
      const std::size_t start = i;
      if (c == '-') ++i;
      while (i < n && is_digit(text[i])) ++i;
      if (i < n && text[i] == '.') {
        const std::size_t digits = ++i;
        while (i < n && is_digit(text[i])) ++i;
        if (i - digits > static_cast<std::size_t>(kMaxSyntaxFractionDigits)) return start;
      }
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

JsonCheck CheckJsonSyntax(std::string_view text) {
  JsonCheck check;
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  }
  // rapidjson counts a number's fraction digits in an int, even when it
  // keeps the number as text: so long a fraction is not handed to it.
  const std::size_t overlong = find_overlong_fraction(text);
  if (overlong != std::string_view::npos) {
    check.refusal = JsonRefusal::kNumberTooLarge;
    check.offset = overlong;
    return check;
  }
  // Numbers as text: their values are not needed for the syntax, and that
  // leaves out the exponent arithmetic that the bounds protect.
  detail::SaxReader reader;
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::MemoryStream stream(text.data(), text.size());
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                           ignore);
  if (result.IsError()) {
    check.refusal = JsonRefusal::kSyntax;
    check.parse_error = result.Code();
    check.offset = result.Offset();
  }
  return check;
}

std::string JsonRefusalText(const JsonCheck& check) {
  switch (check.refusal) {
    case JsonRefusal::kNone:
      return std::string();
    case JsonRefusal::kSyntax:
      return rapidjson::GetParseError_En(check.parse_error);
    case JsonRefusal::kTooDeep:
      return "Nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels.";
    case JsonRefusal::kNumberTooLarge:
      return "Number exponent or fraction beyond " + std::to_string(kMaxExponent) + ".";
  }
  return std::string();
}

std::string JsonNumberText(double value) {
  std::string out;
  AppendJsonNumber(&out, value);
  return out;
}

void AppendJsonNumber(std::string* out, double value) {
  char buffer[kJsonNumberBytes];
  out->append(buffer, static_cast<std::size_t>(WriteJsonNumber(value, buffer) - buffer));
}

char* WriteJsonNumber(double value, char* to) {
  if (!std::isfinite(value)) {
    std::memcpy(to, "null", 4);
    return to + 4;
  }
  // An integral value below 2^53 in magnitude, as most doubles of a
  // response are (amounts, quantities): its shortest digits are its own
  // integer's, which the writer writes with ".0" ("3900.0"), so they are
  // written here without Grisu2. Zero is left to dtoa, for "-0.0".
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (value > -kExact && value < kExact && value != 0) {
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) {
      char* end = std::to_chars(to, to + 20, whole).ptr;
      *end++ = '.';
      *end++ = '0';
      return end;
    }
  }
  // rapidjson's Writer::Double: Grisu2, the shortest digits, ".0" kept (at
  // most 25 bytes: "-1.7976931348623157e308" and the like).
  return rapidjson::internal::dtoa(value, to);
}

std::string JsonStringText(std::string_view text) {
  std::string out;
  AppendJsonString(&out, text);
  return out;
}

void AppendJsonString(std::string* out, std::string_view text) {
  using detail::json_string_internal::escape;
  using detail::json_string_internal::kChunk;
  using detail::json_string_internal::kMaxEscapeLength;
  out->push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const text_end = p + text.size();
  // A bounded chunk at a time, so that the room taken is at most six times
  // the chunk beyond the text already written.
  while (p < text_end) {
    const unsigned char* const end = p + std::min<std::size_t>(kChunk, text_end - p);
    const std::size_t used = out->size();
    out->resize(used + kMaxEscapeLength * static_cast<std::size_t>(end - p));
    char* dst = &(*out)[used];
    char* const base = out->data();
    for (;;) {
      // The escaper stops at a NUL (narrow text ends there); here a NUL is
      // a byte of the string like any other below 0x20.
      dst = escape<detail::TextUnits::kBytes>(&p, end, end, dst);
      if (p == end) break;
      std::memcpy(dst, "\\u0000", 6);
      dst += 6;
      ++p;
    }
    out->resize(static_cast<std::size_t>(dst - base));
  }
  out->push_back('"');
}

}  // namespace rpjson
