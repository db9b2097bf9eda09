// The parse guard in front of every JSON parse.
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "support/json_guard.h"
#include "testing/hostile_texts.h"

namespace {

using rpjson::detail::check_parse_bounds;
using rpjson::detail::guarded_parse;
using rpjson::detail::GuardError;
using rpjson::detail::holds_string_of_at_least;
using rpjson::detail::kMaxNestingDepth;
using rpjson::detail::may_exceed_number_bounds;

TEST(JsonGuard, BoundsOnNestingAndNumbers) {
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_parse_bounds(c.text.c_str()).error, c.guard);
    EXPECT_EQ(check_parse_bounds(c.text.data(), c.text.size()).error, c.guard);
  }
  const std::string brackets_in_string = "\"" + std::string(100000, '[') + "\"";
  struct Case {
    const char* name;
    const char* text;
    GuardError expected;
  };
  const Case cases[] = {
      {"brackets inside a string", brackets_in_string.c_str(), GuardError::kNone},
      {"escaped quote keeps the string open", "\"\\\"[[[[\"", GuardError::kNone},
      {"exponent at the bound in an array", "[1E-999999999]", GuardError::kNone},
      {"leading zeros in the exponent", "1e000000000000000001", GuardError::kNone},
      {"letters e in literals", "[true,false,\"e1e99999999999\"]", GuardError::kNone},
      {"unterminated string", "[\"abc", GuardError::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_parse_bounds(c.text).error, c.expected);
  }
}

TEST(JsonGuard, RejectedTextLeavesTheDocumentAlone) {
  rapidjson::Document document;
  ASSERT_TRUE(guarded_parse(document, "{\"kept\":1}"));
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    if (c.accepted) continue;
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(guarded_parse(document, c.text.c_str()));
  }
  EXPECT_FALSE(guarded_parse(document, "{\"a\":1,}"));
  ASSERT_TRUE(document.IsObject());
  EXPECT_TRUE(document.HasMember("kept"));
}

TEST(JsonGuard, ReportsWhereTheTextBrokeTheBound) {
  const std::string text = "  " + rpjson_test::nested_arrays(kMaxNestingDepth + 5);
  const auto result = check_parse_bounds(text.c_str());
  EXPECT_EQ(result.error, GuardError::kTooDeep);
  EXPECT_EQ(result.offset, 2 + kMaxNestingDepth);
  EXPECT_EQ(check_parse_bounds("[1, 2e9999999999]").offset, 4u);
}

// The quick look that spares the row reader the guard's scan: never false
// where the guard finds a number beyond the bounds, wherever the exponent
// stands in the text, and false for the exponents of ordinary numbers.
TEST(JsonGuard, QuickLookFindsEveryExponentOfTenDigits) {
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    if (c.guard != GuardError::kNumberTooLarge) continue;
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(may_exceed_number_bounds(c.text.data(), c.text.size()));
  }
  const struct Case {
    const char* number;
    bool may_exceed;
  } cases[] = {
      {"1e1234567890", true},  {"1E1234567890", true}, {"1e+1234567890", true},
      {"1E-0000000001", true}, {"1e123456789", false}, {"1E-123456789", false},
      {"2.5e3", false},        {"1e", false},          {"1e+", false},
  };
  for (const Case& c : cases) {
    for (std::size_t padding = 0; padding <= 130; ++padding) {
      for (const char* filler : {" ", "x"}) {
        std::string text(padding, *filler);
        text += c.number;
        SCOPED_TRACE(text);
        EXPECT_EQ(may_exceed_number_bounds(text.data(), text.size()), c.may_exceed);
        // Only the given bytes are looked at.
        const std::string longer = text + "1234567890";
        EXPECT_EQ(may_exceed_number_bounds(longer.data(), text.size()), c.may_exceed);
      }
    }
  }
  // Letters e in words and a short exponent before a long one.
  const std::string words = std::string(200, 'e') + "1e5," + std::string(70, 'E') + "9e1234567890";
  EXPECT_TRUE(may_exceed_number_bounds(words.data(), words.size()));
  EXPECT_FALSE(may_exceed_number_bounds(words.data(), words.size() - 1));
}

// rapidjson hands a string's length over in 32 bits; the reader asks this
// scan, with a limit of 4 GiB, whether a text holds a string it would cut.
// The limit is a parameter, so the cases can be small: a string counts its
// bytes between the quotes as written, escapes included.
TEST(JsonGuard, FindsTheStringsOfAtLeastALength) {
  const struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    bool holds;
  } cases[] = {
      {"no string", "[1,2,3]", 1, false},
      {"an empty string", "[\"\"]", 1, false},
      {"a string of the limit's length", "[\"abcd\"]", 4, true},
      {"one byte shorter", "[\"abc\"]", 4, false},
      {"escapes count as written", "[\"\\n\\n\"]", 4, true},
      {"an escaped quote does not end the string", "[\"a\\\"bc\"]", 5, true},
      {"an escaped backslash before the quote ends it", "[\"ab\\\\\",\"x\"]", 5, false},
      {"the long string is the second", "{\"k\":\"ab\",\"v\":\"abcdefgh\"}", 8, true},
      {"long text outside strings", std::string(100, '1'), 4, false},
      {"a string cut off by the end, long enough", "[\"abcdef", 4, true},
      {"a string cut off by the end, too short", "[\"ab", 4, false},
      {"a NUL ends the text", std::string("[\"ab") + '\0' + "cdefgh\"]", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(holds_string_of_at_least(c.text.data(), c.text.size(), c.limit), c.holds);
  }
}

}  // namespace
