// The parse guard in front of every JSON parse.
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "support/json_guard.h"

namespace {

using rpjson::detail::check_parse_bounds;
using rpjson::detail::guarded_parse;
using rpjson::detail::GuardError;
using rpjson::detail::kMaxNestingDepth;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonGuard, BoundsOnNestingAndNumbers) {
  const std::string at_bound = nested(kMaxNestingDepth);
  const std::string beyond = nested(kMaxNestingDepth + 1);
  const std::string objects = [] {
    std::string s;
    for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(kMaxNestingDepth + 1, '}');
    return s;
  }();
  const std::string brackets_in_string = "\"" + std::string(100000, '[') + "\"";
  const std::string long_fraction = "0." + std::string(10000, '0') + "1";
  struct Case {
    const char* name;
    const char* text;
    GuardError expected;
  };
  const Case cases[] = {
      {"nesting at the bound", at_bound.c_str(), GuardError::kNone},
      {"nesting one beyond", beyond.c_str(), GuardError::kTooDeep},
      {"objects one beyond", objects.c_str(), GuardError::kTooDeep},
      {"brackets inside a string", brackets_in_string.c_str(), GuardError::kNone},
      {"escaped quote keeps the string open", "\"\\\"[[[[\"", GuardError::kNone},
      {"exponent at the bound", "1e999999999", GuardError::kNone},
      {"negative exponent at the bound", "[1E-999999999]", GuardError::kNone},
      {"exponent beyond the bound", "1e1000000000", GuardError::kNumberTooLarge},
      {"ten-digit negative exponent", "0.0000000001e-2147483639", GuardError::kNumberTooLarge},
      {"huge exponent", "1e-2147483649", GuardError::kNumberTooLarge},
      {"leading zeros in the exponent", "1e000000000000000001", GuardError::kNone},
      {"long fraction", long_fraction.c_str(), GuardError::kNone},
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
  const std::string deep(1000000, '[');
  EXPECT_FALSE(guarded_parse(document, deep.c_str()));
  EXPECT_FALSE(guarded_parse(document, "0.0000000001e-2147483639"));
  EXPECT_FALSE(guarded_parse(document, "{\"a\":1,}"));
  ASSERT_TRUE(document.IsObject());
  EXPECT_TRUE(document.HasMember("kept"));
}

TEST(JsonGuard, ReportsWhereTheTextBrokeTheBound) {
  const std::string text = "  " + nested(kMaxNestingDepth + 5);
  const auto result = check_parse_bounds(text.c_str());
  EXPECT_EQ(result.error, GuardError::kTooDeep);
  EXPECT_EQ(result.offset, 2 + kMaxNestingDepth);
  EXPECT_EQ(check_parse_bounds("[1, 2e9999999999]").offset, 4u);
}

}  // namespace
