// Serialisable object base: what each ToWriteEvery overload writes, what each
// ToParseEvery overload reads (values of other kinds included), ToJson, and
// FromJson on good, bad and oversized texts.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "rpjson/json_base.h"
#include "testing/hostile_texts.h"

namespace {

// Opens the protected operations to the tests.
class Probe : public JsonBase {
 public:
  using JsonBase::ToParseEvery;
  using JsonBase::ToWriteEvery;
};

// The text that ToWriteEvery gives for one value, written as the root.
template <typename T>
std::string written(T value) {
  rpjson::StringBuffer buffer;
  JsonBase::Writer writer(buffer);
  // The call needs no object, and the overload is picked by T alone, so a test chooses it through
  // the type of its argument: 7 goes to the one for int, UINT_MAX to the one for unsigned.
  Probe::ToWriteEvery(writer, value);
  // The length comes from the buffer, so a NUL byte in the output would stay in the result and
  // fail the comparison instead of ending the string early.
  return std::string(buffer.GetString(), buffer.GetSize());
}

// What ToParseEvery stores for the root of `json`, starting from `initial`.
template <typename T>
T read(const char* json, T initial) {
  rapidjson::Document document;
  document.Parse(json);
  // An ASSERT macro can't be used in a function that returns a value, so a failed parse is only
  // recorded and reading goes on. The text is printed because callers run this while building
  // their tables, before any case name is on the trace.
  EXPECT_FALSE(document.HasParseError()) << json;
  // The parameter doubles as the target. A caller that passes a start value different from the
  // expected one can tell a stored zero or empty string from a value left untouched.
  Probe::ToParseEvery(document, initial);
  return initial;
}

// The example of the interface: an id and a name.
class Order : public JsonBase {
 public:
  int id = 0;
  std::string name;

  // Names and values share the overloads, so only their order tells them apart: each name must
  // come directly before its value, between StartObject and EndObject. The literals are cast
  // because const char* doesn't convert to char* and could end up in an overload for bool.
  void ToWrite(Writer& writer) override {
    writer.StartObject();
    ToWriteEvery(writer, const_cast<char*>("id"));
    ToWriteEvery(writer, id);
    ToWriteEvery(writer, const_cast<char*>("name"));
    ToWriteEvery(writer, name);
    writer.EndObject();
  }

  // Counts the call and notes null before looking at the kind, so calls that bring no object are
  // recorded too. A member missing from the object keeps the value it had.
  void ParseJson(const Value& value) override {
    ++calls;
    got_null = value.IsNull();
    // FindMember may only be used on an object; RapidJSON asserts on other kinds, such as the null
    // or array values that the FromJson test delivers here.
    if (!value.IsObject()) return;
    const auto id_member = value.FindMember("id");
    if (id_member != value.MemberEnd()) ToParseEvery(id_member->value, id);
    const auto name_member = value.FindMember("name");
    if (name_member != value.MemberEnd()) ToParseEvery(name_member->value, name);
  }

  int calls = 0;
  bool got_null = false;
};

class WritesNothing : public JsonBase {
 public:
  void ToWrite(Writer&) override {}
};

TEST(JsonBase, ToJsonOfNothingIsEmpty) {
  JsonBase base;
  EXPECT_EQ(base.ToJson(), "");
  WritesNothing nothing;
  EXPECT_EQ(nothing.ToJson(), "");
}

TEST(JsonBase, ToJsonWritesTheDerivedObject) {
  Order order;
  order.id = 7;
  order.name = "abc";
  // Calling through the base type shows that ToJson reaches the ToWrite of the derived class.
  JsonBase& base = order;
  EXPECT_EQ(base.ToJson(), R"({"id":7,"name":"abc"})");
}

struct TextCase {
  const char* name;
  std::string actual;
  std::string expected;
};

TEST(JsonBase, WritesNumbersAndBooleans) {
  // Finite doubles keep a decimal point or an exponent, so 100.0 doesn't turn into the integer
  // 100. Subnormals, infinities, NaN and negative zero all come out as 0.0, while DBL_MIN, the
  // smallest normal value, is still written in full.
  const TextCase cases[] = {
      {"int", written(7), "7"},
      {"negative int", written(INT_MIN), "-2147483648"},
      {"largest unsigned", written(UINT_MAX), "4294967295"},
      {"smallest int64", written(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"largest uint64", written(std::numeric_limits<std::uint64_t>::max()),
       "18446744073709551615"},
      {"0.1", written(0.1), "0.1"},
      {"1.0", written(1.0), "1.0"},
      {"1.5", written(1.5), "1.5"},
      {"100", written(100.0), "100.0"},
      {"1e30", written(1e30), "1e30"},
      {"negative", written(-2.5), "-2.5"},
      {"largest double", written(DBL_MAX), "1.7976931348623157e308"},
      {"smallest normal", written(DBL_MIN), "2.2250738585072014e-308"},
      {"zero", written(0.0), "0.0"},
      {"negative zero", written(-0.0), "0.0"},
      {"smallest subnormal", written(std::numeric_limits<double>::denorm_min()), "0.0"},
      {"infinity", written(HUGE_VAL), "0.0"},
      {"negative infinity", written(-HUGE_VAL), "0.0"},
      {"NaN", written(std::nan("")), "0.0"},
      {"true", written(true), "true"},
      {"false", written(false), "false"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(JsonBase, WritesStringsByteByByte) {
  // Control bytes below 0x20 are escaped, but 0x7F passes through as it is. Texts with a NUL
  // inside are built with an explicit length or by joining, since the constructor from a plain
  // literal would itself stop at the NUL.
  const TextCase cases[] = {
      {"plain", written(std::string("abc")), R"("abc")"},
      {"escapes", written(std::string("\"\\/\b\t\n\f\r\x01\x1F\x7F")),
       "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001F\x7F\""},
      {"cut at the first NUL", written(std::string("ab\0cd", 5)), R"("ab")"},
      {"long text cut at a NUL", written(std::string(5000, 'x') + std::string(1, '\0') + "y"),
       "\"" + std::string(5000, 'x') + "\""},
      {"GB2312 unchanged", written(std::string("\xD6\xD0\xCE\xC4")), "\"\xD6\xD0\xCE\xC4\""},
      // Unconverted text is read back byte by byte, so the trail byte is
      // escaped like any backslash.
      {"trail byte 0x5C", written(std::string("\x81\x5C")), "\"\x81\\\\\""},
      {"empty", written(std::string()), R"("")"},
      {"characters", written(const_cast<char*>("k\"ey")), R"("k\"ey")"},
      {"null pointer", written(static_cast<char*>(nullptr)), R"("")"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

template <typename T>
struct ReadCase {
  const char* name;
  T actual;
  T expected;
};

TEST(JsonBase, ReadsIntegersAsTheirLowBits) {
  // One signed 64-bit table serves all the integer types. 4294967295 is 2^32 - 1, whose low 32
  // bits are all ones, so an int reads -1; the unsigned 4294967295 fits the wider type unchanged.
  const ReadCase<std::int64_t> cases[] = {
      {"int", read<int>("-7", 1), -7},
      {"largest unsigned into int", read<int>("4294967295", 1), -1},
      {"2^32 + 1 into int", read<int>("4294967297", 1), 1},
      {"largest uint64 into int", read<int>("18446744073709551615", 1), -1},
      {"-1 into unsigned", read<unsigned>("-1", 1), 4294967295},
      {"2^63 into int64", read<std::int64_t>("9223372036854775808", 1), INT64_MIN},
      {"-1 into uint64", static_cast<std::int64_t>(read<std::uint64_t>("-1", 1)), -1},
      // Values of other kinds read as 0.
      {"double into int", read<int>("3.0", 1), 0},
      {"double into int64", read<std::int64_t>("-2.5", 1), 0},
      {"string into int", read<int>("\"7\"", 1), 0},
      {"null into unsigned", read<unsigned>("null", 1), 0},
      {"true into uint64", static_cast<std::int64_t>(read<std::uint64_t>("true", 1)), 0},
      {"object into int", read<int>("{\"a\":1}", 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
  // UINT64_MAX doesn't fit the signed table, so it is compared in its own type.
  EXPECT_EQ(read<std::uint64_t>("18446744073709551615", 1), UINT64_MAX);
}

TEST(JsonBase, ReadsDoublesAndBooleans) {
  // A double holds 53 significant bits, so 2^64 - 1 rounds up to 2^64, while -2^63 is a power of
  // two and stays exact.
  const ReadCase<double> doubles[] = {
      {"double", read<double>("0.5", 1), 0.5},
      {"integer", read<double>("3", 1), 3.0},
      {"negative int64", read<double>("-9223372036854775808", 1), -9223372036854775808.0},
      {"largest uint64 is 2^64", read<double>("18446744073709551615", 1), 18446744073709551616.0},
      {"string", read<double>("\"1.5\"", 1), 0.0},
      {"null", read<double>("null", 1), 0.0},
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
  // Each start value is the opposite of the expected one, so a read that stored nothing would
  // fail.
  const ReadCase<bool> bools[] = {
      {"true", read<bool>("true", false), true},
      {"false", read<bool>("false", true), false},
      {"the number 1", read<bool>("1", true), false},
      {"the string true", read<bool>("\"true\"", true), false},
      {"null", read<bool>("null", true), false},
  };
  for (const auto& c : bools) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(JsonBase, ReadsStrings) {
  // Differs from every expected text, so the empty results show that a value of another kind
  // clears the target.
  const std::string keep = "unchanged";
  const ReadCase<std::string> cases[] = {
      {"plain", read<std::string>(R"("abc")", keep), "abc"},
      {"escapes resolved", read<std::string>(R"("a\"\\\n\u0041")", keep), "a\"\\\nA"},
      {"cut at an escaped NUL", read<std::string>(R"("a\u0000b")", keep), "a"},
      {"raw bytes kept", read<std::string>("\"\xD6\xD0\x81\"", keep), "\xD6\xD0\x81"},
      {"number", read<std::string>("7", keep), ""},
      {"null", read<std::string>("null", keep), ""},
      {"array", read<std::string>(R"(["a"])", keep), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(JsonBase, ReadsAtMostSevenCharactersIntoABuffer) {
  const struct Case {
    const char* name;
    const char* json;
    std::string expected;
  } cases[] = {
      {"short", R"("ab")", "ab"},
      {"seven", R"("abcdefg")", "abcdefg"},
      {"longer", R"("abcdefghij")", "abcdefg"},
      {"escaped NUL", R"("ab\u0000cdefgh")", "ab"},
      {"empty", R"("")", ""},
      {"number", "12345", ""},
      {"null", "null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly 8 bytes on the heap: a ninth byte written is caught by ASan.
    std::unique_ptr<char[]> buffer(new char[8]);
    // The filler makes a missing terminator visible: "ab" stored without its NUL would read back
    // as "abXXXXXX" and run on past the end.
    std::memset(buffer.get(), 'X', 8);
    rapidjson::Document document;
    document.Parse(c.json);
    ASSERT_FALSE(document.HasParseError());
    Probe::ToParseEvery(document, buffer.get());
    EXPECT_EQ(std::string(buffer.get()), c.expected);
  }
  rapidjson::Document document;
  document.Parse(R"("abc")");
  Probe::ToParseEvery(document, static_cast<char*>(nullptr));  // ignored
}

TEST(JsonBase, FromJsonCallsParseJsonOnce) {
  // Text that can't be parsed still reaches ParseJson, as a null value, and leaves id at its
  // default 0. The NUL case has length 10: eight bytes of object, the NUL and a brace that would
  // be an error if it were read.
  const struct Case {
    const char* name;
    std::string text;
    bool null;
    int id;
  } cases[] = {
      {"object", R"({"id":7,"name":"abc"})", false, 7},
      {"white space around", " \t\r\n{\"id\":8}\n\t ", false, 8},
      {"cut at the first NUL", std::string("{\"id\":9}\0{", 10), false, 9},
      {"a value that is not an object", "[1,2]", false, 0},
      {"empty text", "", true, 0},
      {"white space only", " \n", true, 0},
      {"invalid JSON", R"({"id":)", true, 0},
      {"a second value", R"({"id":7} {"id":8})", true, 0},
      {"trailing comma", R"({"id":7,})", true, 0},
  };
  // A hostile text that parses is an array, an object without "id" or a
  // number: never null, and no id.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    all.push_back({c.name, c.text, !c.accepted, 0});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case, so calls starts at 0 and an id can't carry over.
    Order order;
    JsonBase::FromJson(&order, c.text);
    EXPECT_EQ(order.calls, 1);
    EXPECT_EQ(order.got_null, c.null);
    EXPECT_EQ(order.id, c.id);
  }
  JsonBase::FromJson(nullptr, "{}");  // ignored
}

TEST(JsonBase, RoundTripsThroughItsOwnText) {
  // Each round adds 19 bytes, so the loop stops at 20007, with escapes and bytes above 0x7F spread
  // over the whole length.
  std::string long_name;
  while (long_name.size() < 20000) long_name += "\x81\x5C\"\n\x01 plain text \xD6\xD0";
  // No name contains a NUL, because writing would cut it there. The name "\x81" puts that byte
  // right before the closing quote, where handling bytes in pairs would swallow the quote.
  const std::string names[] = {"",
                               "abc",
                               "\"quoted\" \\ / \b\f\n\r\t\x01\x1F",
                               "\xD6\xD0\xCE\xC4",
                               "\x81\x5C\x81\x5C\"",
                               "\x81",
                               "\xFF\x80",
                               long_name};
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    Order original;
    // Not the default 0, so a copy that was never filled can't pass, even when the name is empty.
    original.id = -42;
    original.name = name;
    Order copy;
    JsonBase::FromJson(&copy, original.ToJson());
    EXPECT_FALSE(copy.got_null);
    EXPECT_EQ(copy.id, -42);
    EXPECT_EQ(copy.name, name);
  }
}

}  // namespace
