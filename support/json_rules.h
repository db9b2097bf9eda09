// The JSON value rules of the library, in one place: how a JSON integer, a
// JSON string and a "double" value are read, the kind checks that guard each
// rapidjson getter, and the first-member lookup. The registry, the response
// envelope, the row decoders and the object base all read values through
// these, so that one text gives the same values everywhere.
#ifndef RPJSON_SUPPORT_JSON_RULES_H_
#define RPJSON_SUPPORT_JSON_RULES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rpjson/common.h"
#include "support/numbers.h"

namespace rpjson::detail {

// ---- Kinds -----------------------------------------------------------------

// A JSON integer: a number without fraction or exponent whose value fits 64
// bits, signed or unsigned. Every other number is a double.
inline bool is_json_integer(const Value& value) { return value.IsInt64() || value.IsUint64(); }

// ---- The integer rule: the low 32 bits of any JSON integer ------------------

// The low 32 bits of a 64-bit two's-complement value, read as signed
// (4294967297 -> 1, 4294967295 -> -1).
inline int int32_of_low_bits(std::uint64_t bits) {
  return static_cast<int>(static_cast<std::uint32_t>(bits));
}

// The 64 bits of a JSON integer, an int64 taken as its two's complement.
// REQUIRES: is_json_integer(value).
inline std::uint64_t integer_bits(const Value& value) {
  return value.IsInt64() ? static_cast<std::uint64_t>(value.GetInt64()) : value.GetUint64();
}

// The integer rule: a JSON integer is kept as its low 32 bits. Returns
// false, leaving *out alone, for every other kind, numbers with a fraction
// or exponent included.
inline bool read_low_32_bits(const Value& value, std::uint32_t* out) {
  if (!is_json_integer(value)) return false;
  *out = static_cast<std::uint32_t>(integer_bits(value));
  return true;
}

// The integer rule for an int: the low 32 bits read as signed.
inline bool read_int32(const Value& value, int* out) {
  if (!is_json_integer(value)) return false;
  *out = int32_of_low_bits(integer_bits(value));
  return true;
}

// ---- The string rule: the bytes up to the first NUL --------------------------

// The length of a string's bytes up to its first NUL (an escaped \u0000
// ends it).
inline std::size_t string_rule_length(const char* text, std::size_t length) {
  // Most strings of a message are a few bytes: a loop beats a call.
  constexpr std::size_t kShort = 16;
  if (length <= kShort) {
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] == '\0') return i;
    }
    return length;
  }
  const void* nul = std::memchr(text, '\0', length);
  return nul == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
}

// The same for a JSON string. REQUIRES: value.IsString().
inline std::size_t string_rule_length(const Value& value) {
  return string_rule_length(value.GetString(), value.GetStringLength());
}

// The string rule: a JSON string's bytes up to its first NUL. REQUIRES:
// value.IsString().
inline std::string string_rule_text(const Value& value) {
  return std::string(value.GetString(), string_rule_length(value));
}

// The string rule into *out. Returns false, leaving *out alone, when the
// value is not a string.
inline bool read_string(const Value& value, std::string* out) {
  if (!value.IsString()) return false;
  out->assign(value.GetString(), string_rule_length(value));
  return true;
}

// ---- The "double" rule: any number, rounded to 5 decimals ------------------

// A "double" value: the number as a double (an integer becomes the nearest
// double), through Round(x, 5).
inline double double_rule(double number) { return round_5_decimals(number); }

// The "double" rule for a JSON value. Returns false, leaving *out alone,
// when the value is not a number.
inline bool read_double_rule(const Value& value, double* out) {
  if (!value.IsNumber()) return false;
  *out = double_rule(value.GetDouble());
  return true;
}

// ---- Members -----------------------------------------------------------------

// The first member `name` of `object` (member names compared byte for byte),
// or null. REQUIRES: object.IsObject().
inline const Value* find_member(const Value& object, const char* name) {
  const Value::ConstMemberIterator it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

}  // namespace rpjson::detail

#endif  // RPJSON_SUPPORT_JSON_RULES_H_
