// The parse guard in front of every JSON parse.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "support/json_guard.h"
#include "testing/hostile_texts.h"

namespace {

using rpjson::detail::BoundsScanner;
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

// The scan of a text that comes in pieces gives, wherever the pieces are
// cut, what the three looks give on the whole text: over the hostile texts
// and over texts made of the pieces that move the scan's state (brackets,
// quotes, escapes, numbers with their fractions and exponents).
TEST(JsonGuard, ScanInPiecesGivesWhatTheWholeTextGives) {
  const auto check = [](const std::string& text, const std::vector<std::size_t>& cuts) {
    BoundsScanner scanner;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
      if (cut < at || cut > text.size()) continue;
      scanner.Scan(text.data() + at, cut - at);
      at = cut;
    }
    scanner.Scan(text.data() + at, text.size() - at);
    const auto whole = check_parse_bounds(text.data(), text.size());
    ASSERT_EQ(scanner.first_violation().error, whole.error);
    ASSERT_EQ(scanner.first_violation().offset, whole.offset);
    ASSERT_EQ(scanner.may_exceed(), may_exceed_number_bounds(text.data(), text.size()));
    const std::size_t longest = scanner.longest_string();
    ASSERT_TRUE(longest == 0 || holds_string_of_at_least(text.data(), text.size(), longest));
    ASSERT_FALSE(holds_string_of_at_least(text.data(), text.size(), longest + 1));
    ASSERT_EQ(scanner.scanned(), text.size());
  };
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    if (c.text.find('\0') != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    // Some are large: cuts spread over the text, and around where the
    // guard stops.
    const std::size_t stop = check_parse_bounds(c.text.data(), c.text.size()).offset;
    for (std::size_t k = 0; k <= 8; ++k) check(c.text, {c.text.size() * k / 8});
    for (std::size_t cut = stop > 4 ? stop - 4 : 0; cut <= stop + 4; ++cut) check(c.text, {cut});
  }
  const std::string pieces[] = {
      "[",  "]",  "{",     "}",           "\"",  "\\", "\\\"", "e",  "E",
      "+",  "-",  ".",     "0",           "7",   ",",  ":",    "a",  " ",
      "1e", "2.", "1e+12", "e1234567890", "0.5", "-3", "[[",   "]]", "\"k\":",
  };
  std::mt19937 random(7);
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text;
    const std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    if (trial % 100 == 0) text = std::string(kMaxNestingDepth, '[') + text;
    SCOPED_TRACE(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) check(text, {cut});
    check(text, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89});
  }
}

}  // namespace
