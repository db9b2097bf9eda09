// The parse guard in front of every JSON parse.
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "hostile_texts.h"
#include "support/json_guard.h"

namespace {

using rpjson::detail::check_parse_bounds;
using rpjson::detail::guarded_parse;
using rpjson::detail::GuardError;
using rpjson::detail::kMaxNestingDepth;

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

}  // namespace
