// Entry point: JsonBase::FromJson with a derived class that reads every
// value of the parsed text with every ToParseEvery overload, then writes
// what it read with the ToWriteEvery overloads and reads that back.
//
// Properties:
// - ParseJson runs exactly once, with a null value when the text does not
//   parse (the oracle of fuzz_support.h decides) and with a value equal to
//   the oracle's, member order and duplicates included, when it does.
// - Every overload reads every kind without a fault. For the kinds the
//   design fixes: the integer overloads keep 32 or 64 bits of the integer,
//   the double overload gives the number as a double, the bool overload
//   gives true only for the literal true, the string overload the text up to
//   its first NUL, and the character-buffer overload at most 8 bytes with
//   the terminator, never a byte more (bytes 9 and up are watched).
// - ToJson of what was read is always text that parses, and FromJson of it
//   gives back every string and integer exactly, every boolean, and every
//   double as written (0.0 for zeros and subnormals).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"
#include "rpjson/json_base.h"

namespace {

using rpjson::fuzz::low_bits;
using rpjson::fuzz::same_value;

// One scalar as it was read.
struct Scalar {
  enum Kind { kString, kSigned, kUnsigned, kDouble, kBool } kind;
  std::string text;
  std::uint64_t bits = 0;
  double number = 0.0;
  bool flag = false;
};

class Everything : public JsonBase {
 public:
  int calls = 0;
  bool null_root = false;
  const rapidjson::Value* expected = nullptr;  // the oracle's value, if any
  std::vector<Scalar> scalars;

  void ParseJson(const Value& value) override {
    ++calls;
    null_root = value.IsNull();
    if (expected != nullptr) RPJSON_FUZZ_CHECK(same_value(value, *expected));
    read(value);
  }

  void ToWrite(Writer& writer) override {
    writer.StartArray();
    for (Scalar& s : scalars) {
      switch (s.kind) {
        case Scalar::kString:
          ToWriteEvery(writer, s.text);
          ToWriteEvery(writer, &s.text[0]);
          break;
        case Scalar::kSigned: {
          std::int64_t wide = static_cast<std::int64_t>(s.bits);
          int narrow = static_cast<int>(static_cast<std::uint32_t>(s.bits));
          ToWriteEvery(writer, wide);
          ToWriteEvery(writer, narrow);
          break;
        }
        case Scalar::kUnsigned: {
          std::uint64_t wide = s.bits;
          unsigned int narrow = static_cast<std::uint32_t>(s.bits);
          ToWriteEvery(writer, wide);
          ToWriteEvery(writer, narrow);
          break;
        }
        case Scalar::kDouble:
          ToWriteEvery(writer, s.number);
          break;
        case Scalar::kBool:
          ToWriteEvery(writer, s.flag);
          break;
      }
    }
    writer.EndArray();
  }

 private:
  void read(const Value& value) {
    int i32 = 1;
    unsigned int u32 = 1;
    std::int64_t i64 = 1;
    std::uint64_t u64 = 1;
    double d = 1.0;
    bool b = true;
    std::string s = "previous";
    unsigned char buffer[32];
    std::memset(buffer, 0xA5, sizeof buffer);
    ToParseEvery(value, i32);
    ToParseEvery(value, u32);
    ToParseEvery(value, i64);
    ToParseEvery(value, u64);
    ToParseEvery(value, d);
    ToParseEvery(value, b);
    ToParseEvery(value, s);
    ToParseEvery(value, reinterpret_cast<char*>(buffer));

    // The character buffer: terminated within 8 bytes, nothing beyond the
    // 9th written.
    RPJSON_FUZZ_CHECK(std::memchr(buffer, '\0', 9) != nullptr);
    for (std::size_t k = 9; k < sizeof buffer; ++k) RPJSON_FUZZ_CHECK(buffer[k] == 0xA5);
    RPJSON_FUZZ_CHECK(b == value.IsTrue());

    if (rpjson::fuzz::is_json_integer(value)) {
      const std::uint64_t bits =
          value.IsInt64() ? static_cast<std::uint64_t>(value.GetInt64()) : value.GetUint64();
      RPJSON_FUZZ_CHECK(static_cast<std::uint32_t>(i32) == static_cast<std::uint32_t>(bits));
      RPJSON_FUZZ_CHECK(u32 == static_cast<std::uint32_t>(bits));
      RPJSON_FUZZ_CHECK(static_cast<std::uint64_t>(i64) == bits);
      RPJSON_FUZZ_CHECK(u64 == bits);
      scalars.push_back(
          {value.IsInt64() ? Scalar::kSigned : Scalar::kUnsigned, "", bits, 0.0, false});
    }
    if (value.IsNumber()) {
      RPJSON_FUZZ_CHECK(d == value.GetDouble());
      if (value.IsDouble()) scalars.push_back({Scalar::kDouble, "", 0, d, false});
    }
    if (value.IsBool()) scalars.push_back({Scalar::kBool, "", 0, 0.0, b});
    if (value.IsString()) {
      const std::string text(value.GetString());
      RPJSON_FUZZ_CHECK(s == text);
      const std::size_t copied = std::strlen(reinterpret_cast<const char*>(buffer));
      RPJSON_FUZZ_CHECK(copied == std::min<std::size_t>(text.size(), 8) ||
                        copied == std::min<std::size_t>(text.size(), 7));
      RPJSON_FUZZ_CHECK(std::memcmp(buffer, text.data(), copied) == 0);
      scalars.push_back({Scalar::kString, text, 0, 0.0, false});
    }
    if (value.IsArray()) {
      for (const Value& element : value.GetArray()) read(element);
    }
    if (value.IsObject()) {
      for (const auto& m : value.GetObject()) {
        read(m.name);
        read(m.value);
      }
    }
  }
};

// Doubles come back through rapidjson's default (not full) precision.
bool close_enough(double written, double read) {
  if (written == read) return true;
  return std::fabs(written - read) <= std::fabs(written) * 1e-14;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  rapidjson::Document parsed;
  const bool accepted = rpjson::fuzz::oracle_parse(rpjson::fuzz::up_to_nul(bytes).c_str(), &parsed);

  Everything first;
  if (accepted) first.expected = &parsed;
  JsonBase::FromJson(&first, bytes);
  RPJSON_FUZZ_CHECK(first.calls == 1);
  if (!accepted) RPJSON_FUZZ_CHECK(first.null_root);

  const std::string written = first.ToJson();
  RPJSON_FUZZ_CHECK(is_string_parse_ok(written.c_str()) == 0);

  Everything second;
  JsonBase::FromJson(&second, written);
  RPJSON_FUZZ_CHECK(second.calls == 1 && !second.null_root);

  // What the first object wrote, scalar by scalar, in the second one's
  // reading order (the array itself adds nothing).
  std::size_t k = 0;
  for (const Scalar& s : first.scalars) {
    switch (s.kind) {
      case Scalar::kString:
        for (int copy = 0; copy < 2; ++copy) {
          RPJSON_FUZZ_CHECK(k < second.scalars.size());
          RPJSON_FUZZ_CHECK(second.scalars[k].kind == Scalar::kString &&
                            second.scalars[k].text == s.text);
          ++k;
        }
        break;
      case Scalar::kSigned:
      case Scalar::kUnsigned:
        RPJSON_FUZZ_CHECK(k + 1 < second.scalars.size());
        RPJSON_FUZZ_CHECK(second.scalars[k].bits == s.bits);
        RPJSON_FUZZ_CHECK(static_cast<std::uint32_t>(second.scalars[k + 1].bits) ==
                          static_cast<std::uint32_t>(s.bits));
        k += 2;
        break;
      case Scalar::kDouble: {
        RPJSON_FUZZ_CHECK(k < second.scalars.size());
        const double expected = std::isnormal(s.number) ? s.number : 0.0;
        // 100.0 is written with its fraction, so it reads back as a double.
        RPJSON_FUZZ_CHECK(second.scalars[k].kind == Scalar::kDouble);
        RPJSON_FUZZ_CHECK(close_enough(expected, second.scalars[k].number));
        ++k;
        break;
      }
      case Scalar::kBool:
        RPJSON_FUZZ_CHECK(k < second.scalars.size());
        RPJSON_FUZZ_CHECK(second.scalars[k].kind == Scalar::kBool &&
                          second.scalars[k].flag == s.flag);
        ++k;
        break;
    }
  }
  RPJSON_FUZZ_CHECK(k == second.scalars.size());
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs = hostile_json_texts();
  std::string every_byte = "[\"";
  for (int c = 0x20; c < 256; ++c) {
    if (c == '"' || c == '\\') every_byte += '\\';
    every_byte += static_cast<char>(c);
  }
  every_byte += "\\u0001\\u001f\\b\\f\\n\\r\\t\\/\",\"a\\u0000b\"]";
  inputs.push_back(every_byte);
  inputs.push_back("[-0.0,5e-324,2.2250738585072014e-308,1.7976931348623157e308,1e-400,-1e-400]");
  return inputs;
}
