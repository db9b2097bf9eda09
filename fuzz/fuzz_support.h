// Helpers shared by the fuzz entry points: the property check, an
// independent JSON acceptance oracle, a UTF-8 validator, a code page 936
// oracle over iconv, and the generators of very large inputs that the replay
// main runs beside the committed corpus.
#ifndef RPJSON_FUZZ_FUZZ_SUPPORT_H_
#define RPJSON_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "rpjson/common.h"
#include "support/json_guard.h"
#include "testing/hostile_texts.h"

#if defined(__has_include)
#  if __has_include(<iconv.h>)
#    include <iconv.h>
#    define RPJSON_FUZZ_HAVE_ICONV 1
#  endif
#endif

// Every entry point checks properties, not only survival: a violated one
// aborts with the condition, so libFuzzer records the input as a crash and
// the replay test fails.
#define RPJSON_FUZZ_CHECK(condition)                                                          \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

namespace rpjson::fuzz {

// Large inputs that are made at run time instead of being committed. Each
// entry point defines it; the replay main runs every one of them after the
// corpus.
std::vector<std::string> synthetic_inputs();

// The bounds that the library promises for every parse.
constexpr std::size_t kMaxDepth = rpjson::detail::kMaxNestingDepth;
constexpr long kMaxExponent = rpjson::detail::kMaxExponent;
constexpr long kMaxFractionDigits = rpjson::detail::kMaxFractionDigits;

// The text of a byte buffer up to its first NUL, as every entry of the
// library reads it.
inline std::string up_to_nul(const std::string& bytes) { return std::string(bytes.c_str()); }

// The low 32 bits of a JSON integer's 64-bit two's-complement form.
inline std::uint32_t low_bits(const rapidjson::Value& value) {
  const std::uint64_t bits =
      value.IsInt64() ? static_cast<std::uint64_t>(value.GetInt64()) : value.GetUint64();
  return static_cast<std::uint32_t>(bits);
}

inline bool is_json_integer(const rapidjson::Value& value) {
  return value.IsInt64() || value.IsUint64();
}

// Structural equality of two values: members compared in order, so that
// duplicate member names count (rapidjson's operator== looks members up by
// name and cannot tell two duplicates apart).
inline bool same_value(const rapidjson::Value& a, const rapidjson::Value& b) {
  if (a.GetType() != b.GetType()) return false;
  if (a.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    for (auto x = a.MemberBegin(), y = b.MemberBegin(); x != a.MemberEnd(); ++x, ++y) {
      if (!same_value(x->name, y->name) || !same_value(x->value, y->value)) return false;
    }
    return true;
  }
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.IsString()) {
    return a.GetStringLength() == b.GetStringLength() &&
           std::memcmp(a.GetString(), b.GetString(), a.GetStringLength()) == 0;
  }
  if (a.IsNumber()) {
    if (a.IsDouble() != b.IsDouble()) return false;
    if (a.IsDouble()) return a.GetDouble() == b.GetDouble();
    return a.IsInt64() == b.IsInt64() && low_bits(a) == low_bits(b) &&
           (a.IsInt64() ? a.GetInt64() == b.GetInt64() : a.GetUint64() == b.GetUint64());
  }
  return true;  // null, true, false: the type says it all
}

namespace oracle_detail {

// SAX handler for the first oracle pass: numbers arrive as text, so nothing
// of rapidjson's number arithmetic runs before the bounds are known.
struct BoundsHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BoundsHandler> {
  std::size_t depth = 0;
  bool within_bounds = true;

  bool Default() { return true; }
  bool open() {
    if (++depth > kMaxDepth) {
      within_bounds = false;
      return false;
    }
    return true;
  }
  bool StartObject() { return open(); }
  bool StartArray() { return open(); }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* p = text;
    const char* end = text + length;
    long fraction = 0;
    while (p != end && *p != '.' && *p != 'e' && *p != 'E') ++p;
    if (p != end && *p == '.') {
      ++p;
      while (p != end && *p >= '0' && *p <= '9') {
        ++fraction;
        ++p;
      }
    }
    if (fraction > kMaxFractionDigits) within_bounds = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end && (*p == '+' || *p == '-')) ++p;
      long long exponent = 0;  // wider than ten times the bound; long is 32 bits on Windows
      for (; p != end; ++p) {
        if (exponent <= kMaxExponent) exponent = exponent * 10 + (*p - '0');
      }
      if (exponent > kMaxExponent) within_bounds = false;
    }
    return within_bounds;
  }
};

}  // namespace oracle_detail

// Whether `text` (up to its first NUL) is what the library must accept: one
// JSON value under rapidjson's default rules, at most kMaxDepth levels deep,
// no exponent or fraction beyond the bounds. Decided with rapidjson's
// iterative parser, which the library does not use, so a text of any depth
// is safe here. On success `out` holds the parsed value.
inline bool oracle_parse(const char* text, rapidjson::Document* out) {
  {
    oracle_detail::BoundsHandler handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text);
    reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                         handler);
    if (!handler.within_bounds) return false;
    if (reader.HasParseError()) return false;
  }
  out->Parse<rapidjson::kParseIterativeFlag>(text);
  return !out->HasParseError();
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF.
inline bool is_valid_utf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p != end) {
    const unsigned char c = *p;
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++p;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else
      return false;
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
    if (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) return false;
    p += extra + 1;
  }
  return true;
}

inline bool contains_replacement_character(const std::string& utf8) {
  return utf8.find("\xEF\xBF\xBD") != std::string::npos;
}

#if defined(RPJSON_FUZZ_HAVE_ICONV)
// Converts the whole of `input` with a strict iconv descriptor (no
// transliteration, no skipping). Returns false at the first byte sequence
// that the source page does not define or the target page cannot hold.
inline bool iconv_strict(const char* to, const char* from, const std::string& input,
                         std::string* output) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = input;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* in_ptr = in.empty() ? nullptr : &in[0];
  std::size_t in_left = in.size();
  char* out_ptr = buffer.data();
  std::size_t out_left = buffer.size();
  // iconv's result counts irreversible conversions: any is a failure here.
  bool ok = true;
  if (in_left != 0) ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == 0;
  if (ok) ok = iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (ok && output != nullptr) output->assign(buffer.data(), buffer.size() - out_left);
  return ok;
}

// Whether `narrow` is text that code page 936 defines, by an iconv
// conversion independent of the library's.
inline bool is_valid_cp936(const std::string& narrow) {
  if (narrow.find('\0') != std::string::npos) return false;
  return iconv_strict("UTF-8", "CP936", narrow, nullptr);
}

// Whether every character of the UTF-8 text `utf8` exists in code page 936.
// glibc's converters skip the tag characters U+E0000..U+E007F without a
// word, so those are ruled out here first (F3 A0 80..81 xx).
inline bool is_representable_in_cp936(const std::string& utf8) {
  if (utf8.find('\0') != std::string::npos || !is_valid_utf8(utf8)) return false;
  for (std::size_t at = utf8.find("\xF3\xA0"); at != std::string::npos;
       at = utf8.find("\xF3\xA0", at + 1)) {
    if (at + 2 < utf8.size() && (utf8[at + 2] == '\x80' || utf8[at + 2] == '\x81')) return false;
  }
  return iconv_strict("CP936", "UTF-8", utf8, nullptr);
}
#else
inline bool is_valid_cp936(const std::string&) { return false; }
inline bool is_representable_in_cp936(const std::string&) { return false; }
#endif

// ---- Generators of large inputs --------------------------------------------

inline std::string repeat(const std::string& piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Texts that every JSON entry point gets: the shared table of hostile texts
// (a million levels of each kind of nesting, nesting just at and just past
// the bound, numbers at and beyond the limits that the parse guard and
// rapidjson set), each number also inside an array, and integers and
// doubles at the edges of their types.
inline std::vector<std::string> hostile_json_texts() {
  std::vector<std::string> texts;
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_nesting_texts()) {
    texts.push_back(c.text);
  }
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_number_texts()) {
    texts.push_back(c.text);
    texts.push_back("[" + c.text + "]");
  }
  texts.push_back(
      "[9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809]");
  texts.push_back(
      "[18446744073709551615,18446744073709551616,1.7976931348623157e308,1.8e308,4.9e-324,2e-324]");
  return texts;
}

// A response envelope around `fields` and `data` (JSON texts), with the
// given function id.
inline std::string response_text(long long functionid, const std::string& fields,
                                 const std::string& data) {
  return "{\"message\":{\"head\":{\"type\":1,\"functionid\":" + std::to_string(functionid) +
         ",\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},"
         "\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":" +
         fields + ",\"data\":" + data + "}}}";
}

}  // namespace rpjson::fuzz

#endif  // RPJSON_FUZZ_FUZZ_SUPPORT_H_
