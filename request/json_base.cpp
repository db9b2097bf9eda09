#include "rpjson/json_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "request/json_string.h"
#include "support/json_guard.h"
#include "support/json_rules.h"

namespace {

// The number's 64-bit integer form as the reader stored it: negative numbers
// as signed, numbers beyond the signed range as unsigned. 0 for anything
// that is not an integer.
std::uint64_t integer_bits(const rpjson::Value& value) {
  return rpjson::detail::is_json_integer(value) ? rpjson::detail::integer_bits(value) : 0;
}

}  // namespace

JsonBase::JsonBase() = default;
JsonBase::JsonBase(const JsonBase&) = default;
JsonBase& JsonBase::operator=(const JsonBase&) = default;
JsonBase::~JsonBase() = default;

void JsonBase::ToWrite(Writer&) {}

void JsonBase::ParseJson(const Value&) {}

std::string JsonBase::ToJson() {
  rpjson::StringBuffer buffer;
  Writer writer(buffer);
  ToWrite(writer);
  return std::string(buffer.GetString());
}

void JsonBase::FromJson(JsonBase* object, const std::string& text) {
  if (object == nullptr) return;
  rapidjson::Document document;
  if (!rpjson::detail::guarded_parse(document, text.c_str())) document.SetNull();
  object->ParseJson(document);
}

void JsonBase::ToWriteEvery(Writer& writer, int& value) { writer.Int(value); }

void JsonBase::ToWriteEvery(Writer& writer, unsigned int& value) { writer.Uint(value); }

void JsonBase::ToWriteEvery(Writer& writer, std::int64_t& value) { writer.Int64(value); }

void JsonBase::ToWriteEvery(Writer& writer, std::uint64_t& value) { writer.Uint64(value); }

void JsonBase::ToWriteEvery(Writer& writer, double& value) {
  // The writer refuses infinities and NaN; subnormals and zeros go with them.
  writer.Double(std::isnormal(value) ? value : 0.0);
}

void JsonBase::ToWriteEvery(Writer& writer, bool& value) { writer.Bool(value); }

void JsonBase::ToWriteEvery(Writer& writer, std::string& value) {
  rpjson::detail::write_json_string(writer, value.data(), value.size(),
                                    rpjson::detail::TextUnits::kBytes);
}

void JsonBase::ToWriteEvery(Writer& writer, char* value) {
  if (value == nullptr) value = const_cast<char*>("");
  rpjson::detail::write_json_string(writer, value, std::strlen(value),
                                    rpjson::detail::TextUnits::kBytes);
}

void JsonBase::ToParseEvery(const Value& value, int& out) {
  out = rpjson::detail::int32_of_low_bits(integer_bits(value));
}

void JsonBase::ToParseEvery(const Value& value, unsigned int& out) {
  out = static_cast<unsigned int>(integer_bits(value));
}

void JsonBase::ToParseEvery(const Value& value, std::int64_t& out) {
  out = static_cast<std::int64_t>(integer_bits(value));
}

void JsonBase::ToParseEvery(const Value& value, std::uint64_t& out) { out = integer_bits(value); }

void JsonBase::ToParseEvery(const Value& value, double& out) {
  // GetDouble takes a stored double as it is and converts each integer kind
  // to the nearest double.
  out = value.IsNumber() ? value.GetDouble() : 0.0;
}

void JsonBase::ToParseEvery(const Value& value, bool& out) { out = value.IsTrue(); }

void JsonBase::ToParseEvery(const Value& value, std::string& out) {
  if (!rpjson::detail::read_string(value, &out)) out.clear();
}

void JsonBase::ToParseEvery(const Value& value, char* const out) {
  constexpr std::size_t kMaxCharacters = 7;  // and a NUL: 8 bytes in all
  if (out == nullptr) return;
  std::size_t length = 0;
  if (value.IsString()) {
    length = std::min(rpjson::detail::string_rule_length(value), kMaxCharacters);
    std::memcpy(out, value.GetString(), length);
  }
  out[length] = '\0';
}
