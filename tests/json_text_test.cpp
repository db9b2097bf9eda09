// JSON texts as the library reads and writes them: the refusal and its
// place for each kind, agreement with is_string_parse_ok, the double and
// string texts against rapidjson's own writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "rpjson/functions.h"
#include "rpjson/json_text.h"
#include "testing/hostile_texts.h"

namespace {

using rpjson::CheckJson;
using rpjson::JsonRefusal;

// Offsets count bytes from 0 and point at what stopped the check. In {"a":[1,2} the closing brace
// at 9 stands where a comma or bracket was due. In the 513-level text, the 513th opening bracket
// sits at 512. For the oversized exponent the offset is 4, the first digit of the number rather
// than its exponent.
TEST(JsonText, CheckSaysWhyAndWhere) {
  const struct Case {
    const char* name;
    std::string text;
    JsonRefusal refusal;
    std::size_t offset;
    const char* reason;
  } cases[] = {
      {"a document", R"({"a":[1,2.5,"x",null]})", JsonRefusal::kNone, 0, ""},
      {"white space around it", " [] \n", JsonRefusal::kNone, 0, ""},
      {"a missing bracket", R"({"a":[1,2})", JsonRefusal::kSyntax, 9,
       "Missing a comma or ']' after an array element."},
      {"empty", "", JsonRefusal::kSyntax, 0, "The document is empty."},
      {"a second value", "1 2", JsonRefusal::kSyntax, 2,
       "The document root must not be followed by other values."},
      {"the text ends at a NUL", std::string("[1]\0 x", 6), JsonRefusal::kNone, 0, ""},
      {"cut by a NUL", std::string("[1,\0 2]", 7), JsonRefusal::kSyntax, 3, "Invalid value."},
      {"513 levels", "[" + std::string(512, '[') + std::string(513, ']'), JsonRefusal::kTooDeep,
       512, "Nesting deeper than 512 levels."},
      {"512 levels", std::string(512, '[') + std::string(512, ']'), JsonRefusal::kNone, 0, ""},
      {"an exponent beyond the bound", "[1, 2e1000000000]", JsonRefusal::kNumberTooLarge, 4,
       "Number exponent or fraction beyond 999999999."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rpjson::JsonCheck check = CheckJson(c.text);
    EXPECT_EQ(check.refusal, c.refusal);
    EXPECT_EQ(check.offset, c.offset);
    EXPECT_EQ(rpjson::JsonRefusalText(check), c.reason);
    // The C string ends at the first NUL, and CheckJson ends the text there too, so both judge the
    // same bytes even in the cases with a NUL inside. The older call reports acceptance as 0.
    EXPECT_EQ(check.ok(), is_string_parse_ok(c.text.c_str()) == 0);
  }
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckJson(c.text).ok(), c.accepted);
  }
}

// The syntax check alone: the same place and reason for a syntax error,
// and no bound on the nesting.
TEST(JsonText, SyntaxCheckKeepsNoBound) {
  // No reason column here: the reason is compared with the one CheckJson gives. The text one
  // bracket short fails at 100000 + 99999 = 199999, its end, so the scan got through every level
  // before refusing.
  const struct Case {
    const char* name;
    std::string text;
    JsonRefusal refusal;
    std::size_t offset;
  } cases[] = {
      {"a document", R"({"a":[1,2.5,"x",null]})", JsonRefusal::kNone, 0},
      {"a missing bracket", R"({"a":[1,2})", JsonRefusal::kSyntax, 9},
      {"empty", "", JsonRefusal::kSyntax, 0},
      {"cut by a NUL", std::string("[1,\0 2]", 7), JsonRefusal::kSyntax, 3},
      {"100000 levels", std::string(100000, '[') + std::string(100000, ']'), JsonRefusal::kNone, 0},
      {"100000 levels, one bracket short", std::string(100000, '[') + std::string(99999, ']'),
       JsonRefusal::kSyntax, 199999},
      // rapidjson's own range check, not the library's bound.
      {"an exponent beyond the bound", "[1, 2e1000000000]", JsonRefusal::kSyntax, 4},
      {"a long fraction", "[0." + std::string(100000, '0') + "1e5]", JsonRefusal::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rpjson::JsonCheck check = rpjson::CheckJsonSyntax(c.text);
    EXPECT_EQ(check.refusal, c.refusal);
    EXPECT_EQ(check.offset, c.offset);
    // The reasons can be compared only where both checks refuse for syntax. The exponent case is
    // kSyntax here but kNumberTooLarge from CheckJson, so its two texts differ by design.
    if (c.refusal == JsonRefusal::kSyntax && CheckJson(c.text).refusal == JsonRefusal::kSyntax) {
      EXPECT_EQ(rpjson::JsonRefusalText(check), rpjson::JsonRefusalText(CheckJson(c.text)));
    }
  }
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    SCOPED_TRACE(c.name);
    const rpjson::JsonCheck full = CheckJson(c.text);
    const rpjson::JsonCheck syntax = rpjson::CheckJsonSyntax(c.text);
    // The relation is checked in one direction only. A text that CheckJson refuses for a bound
    // says nothing about its syntax, so such texts pass through without an expectation.
    if (full.refusal == JsonRefusal::kSyntax) {
      EXPECT_EQ(syntax.refusal, JsonRefusal::kSyntax);
      EXPECT_EQ(syntax.offset, full.offset);
    }
    if (full.ok()) {
      EXPECT_TRUE(syntax.ok());
    }
  }
}

// What rapidjson's Writer writes for a double and a string, which the
// library's texts must equal.
std::string writer_double(double value) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  writer.Double(value);
  return out.GetString();
}
std::string writer_string(const std::string& text) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  // The length is passed explicitly so that a NUL inside the text is written as an escape instead
  // of ending it.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(out.GetString(), out.GetSize());
}

TEST(JsonText, NumbersAndStringsAsTheWriterWritesThem) {
  for (const double value :
       {0.0, -0.0, 2.0, 0.1, 1.23457, 1e305, -1.7976931348623157e308, 5e-324, 4294967296.0,
        std::numeric_limits<double>::min(), 123456789012345678.0}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(rpjson::JsonNumberText(value), writer_double(value));
  }
  EXPECT_EQ(rpjson::JsonNumberText(2.0), "2.0");
  // Infinities and NaN are compared with a literal because JSON has no number for them and
  // rapidjson's writer, with its default flags, refuses them, leaving nothing to compare with.
  EXPECT_EQ(rpjson::JsonNumberText(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(rpjson::JsonNumberText(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(rpjson::JsonNumberText(std::nan("")), "null");

  // Includes NUL and the bytes from 0x80 up, which form no valid UTF-8 in this order. The writer
  // does not validate by default, so they must come out unchanged.
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  const std::vector<std::string> texts = {
      "",
      "plain",
      "a\"b\\c",
      "\b\t\n\f\r",
      std::string("nul\0inside", 10),
      every_byte,
      std::string(10000, 'x') + "\x01" + std::string(5000, '\xd6'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(rpjson::JsonStringText(text), writer_string(text));
  }
  // Unlike CheckJson, which ends a text at a NUL, the string writer keeps it and what follows.
  EXPECT_EQ(rpjson::JsonStringText(std::string("a\0b", 3)), "\"a\\u0000b\"");
  // Appended: after what *out holds, in chunks for a long text.
  std::string out = "[";
  // Each line feed becomes two bytes, so the result is 18000 + 9000 bytes and two quotes, well
  // beyond the input's 18000.
  const std::string long_text = std::string(9000, '\n') + std::string(9000, 'y');
  rpjson::AppendJsonString(&out, long_text);
  out += ',';
  rpjson::AppendJsonNumber(&out, 0.5);
  EXPECT_EQ(out, "[" + writer_string(long_text) + ",0.5");
}

// Whole numbers take a way of their own below 2^53: every one up to 2^20 in
// magnitude, both sides of each power of two and of ten up to 2^53, and
// random ones, against what the writer writes (and the values just past
// the bound, and fractions beside whole numbers, which take Grisu2).
TEST(JsonText, WholeNumbersAsTheWriterWritesThem) {
  std::vector<double> values;
  for (long long k = -(1LL << 20); k <= (1LL << 20); ++k) values.push_back(static_cast<double>(k));
  // The range runs past 2^53 on purpose. From there doubles lie 2 apart, so 2^53 + 1 rounds back
  // to 2^53; the repeated values do no harm.
  for (int e = 20; e <= 54; ++e) {
    const double power = std::ldexp(1.0, e);
    for (double d = -3; d <= 3; ++d) values.push_back(power + d);
  }
  // Powers of ten are exact in a double up to 1e22, so the repeated multiplication gathers no
  // error and the loop does reach 1e17.
  for (double power = 1e6; power <= 1e17; power *= 10) {
    for (double d = -2; d <= 2; ++d) values.push_back(power + d);
  }
  // A fixed seed, so a failing value comes up again on the next run.
  std::mt19937_64 random(53);
  for (int k = 0; k < 200000; ++k) {
    const auto bits = static_cast<int>(random() % 54);
    // Keeps the top bits of the random word, so that all magnitudes get a share: with bits = 10
    // the shift is 54 and the result is 0 to 1023. The max avoids a shift by 64, which is
    // undefined, when bits is 0. At most 53 bits remain, so the conversion to double is exact.
    const auto whole = static_cast<long long>(random() >> (64 - std::max(bits, 1)));
    // The sign is changed on the integer, so a zero never becomes -0.0 here; that value has its
    // own check below.
    values.push_back(static_cast<double>(k % 2 == 0 ? whole : -whole));
    // From 2^52 up a double has no room for the half, and the sum rounds to a whole number again.
    values.push_back(static_cast<double>(whole) + 0.5);
    values.push_back(std::nextafter(static_cast<double>(whole), 1e300));
  }
  std::string out;
  char buffer[rpjson::kJsonNumberBytes];
  for (const double value : values) {
    const std::string expected = writer_double(value);
    out.clear();
    rpjson::AppendJsonNumber(&out, value);
    // ASSERT stops at the first mismatch; with about 2.7 million values, one fault could otherwise
    // flood the output.
    ASSERT_EQ(out, expected) << value;
    // The returned pointer is one past the last byte written, and the text is taken from that
    // range without relying on a terminating NUL.
    char* const end = rpjson::WriteJsonNumber(value, buffer);
    ASSERT_EQ(std::string(buffer, end), expected) << value;
  }
  EXPECT_EQ(rpjson::JsonNumberText(3900.0), "3900.0");
  EXPECT_EQ(rpjson::JsonNumberText(-0.0), "-0.0");
  // The longest texts fit the room that WriteJsonNumber asks for.
  for (const double value :
       {-1.7976931348623157e308, -2.2250738585072014e-308, -1.2345678901234567e-7, -5e-324,
        -123456789012345678.0, std::nan("")}) {
    // For example, -2.2250738585072014e-308 takes 24 bytes: the sign, 17 digits with their point,
    // and five for the exponent.
    char* end = rpjson::WriteJsonNumber(value, buffer);
    EXPECT_EQ(std::string(buffer, end), rpjson::JsonNumberText(value));
    EXPECT_LE(static_cast<std::size_t>(end - buffer), rpjson::kJsonNumberBytes);
  }
}

}  // namespace
