// How the response decoder reads a JSON integer and a JSON string.
#ifndef RPJSON_RESPONSE_JSON_RULES_H_
#define RPJSON_RESPONSE_JSON_RULES_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "rpjson/common.h"

namespace rpjson::detail {

// The integer rule: a JSON integer (any value that fits 64 bits, signed or
// unsigned) is kept as its low 32 bits. Returns false, leaving *out alone,
// for every other kind, numbers with a fraction or exponent included.
inline bool read_low_32_bits(const Value& value, std::uint32_t* out) {
  if (value.IsInt64()) {
    *out = static_cast<std::uint32_t>(value.GetInt64());
    return true;
  }
  if (value.IsUint64()) {
    *out = static_cast<std::uint32_t>(value.GetUint64());
    return true;
  }
  return false;
}

// The integer rule for an int member: the low 32 bits read as signed.
inline bool read_int32(const Value& value, int* out) {
  std::uint32_t bits = 0;
  if (!read_low_32_bits(value, &bits)) return false;
  *out = static_cast<int>(bits);
  return true;
}

// The length of a JSON string up to its first NUL byte (an escaped \u0000
// ends it). REQUIRES: value.IsString().
inline std::size_t string_rule_length(const Value& value) {
  const char* text = value.GetString();
  const std::size_t length = value.GetStringLength();
  const void* nul = std::memchr(text, '\0', length);
  return nul == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
}

// The string rule: a JSON string's bytes up to its first NUL byte. Returns
// false, leaving *out alone, when the value is not a string.
inline bool read_string(const Value& value, std::string* out) {
  if (!value.IsString()) return false;
  out->assign(value.GetString(), string_rule_length(value));
  return true;
}

}  // namespace rpjson::detail

#endif  // RPJSON_RESPONSE_JSON_RULES_H_
