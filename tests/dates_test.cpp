// Dates (get_macro_time, get_current_time), GUID text and the JSON check.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <set>
#include <string>

#include "rpjson/functions.h"
#include "testing/hostile_texts.h"

namespace {

// Day numbers outside the month are expected to roll over, not to be rejected: February 2018 has
// 28 days, so "Feb 30 2018" becomes March 2, and day 0 of January becomes the last day of the
// previous December.
TEST(MacroTime, Cases) {
  const struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"build date", "Jun  5 2018", "2018-06-05"},
      {"single space", "Dec 31 1999", "1999-12-31"},
      {"day past the month", "Feb 30 2018", "2018-03-02"},
      {"leap year", "Feb 29 2020", "2020-02-29"},
      {"not a leap year", "Feb 29 2019", "2019-03-01"},
      {"day 0", "Jan  0 2018", "2017-12-31"},
      {"day 32 of December", "Dec 32 2018", "2019-01-01"},
      {"leading white space", " \tMar 1 2018", "2018-03-01"},
      {"two letters", "Ju 1 2018", "2018-06-01"},
      {"first match", "J 1 2018", "2018-01-01"},
      // A word across two months: its position / 3 counts.
      {"across two names", "nFe 1 2018", "2018-01-01"},
      // The empty string for what the table or the format rejects.
      {"four letters", "June 5 2018", ""},
      {"lower case", "jun 5 2018", ""},
      {"unknown word", "Foo 5 2018", ""},
      {"five letters", "Junee 5 2018", ""},
      {"no year", "Jun 5", ""},
      {"no day", "Jun", ""},
      {"empty", "", ""},
      {"day not a number", "Jun x 2018", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_macro_time(c.text), c.expected);
  }
  // The compiler writes __DATE__ as "Mmm dd yyyy" and pads a one-digit day with a space, so the
  // year starts at offset 7 whatever the day.
  const std::string built = get_macro_time(__DATE__);
  ASSERT_EQ(built.size(), 10u);
  EXPECT_EQ(built.substr(0, 4), std::string(__DATE__).substr(7, 4));
}

TEST(MacroTime, LongTextIsScannedWithinBounds) {
  // The first text has neither day nor year, but the second has both, so there the overlong month
  // word alone must cause the empty result.
  const std::string long_word(100000, 'J');
  EXPECT_EQ(get_macro_time(long_word.c_str()), "");
  EXPECT_EQ(get_macro_time((long_word + " 1 2018").c_str()), "");
}

// "%Y-%m-%d" of the local date now.
std::string today() {
  const std::time_t now = std::time(nullptr);
  // A four-digit year gives 10 characters and a terminator, which fit in 16 bytes.
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

TEST(CurrentTime, IsTodaysLocalDate) {
  // Sampling the date on both sides of the call keeps the test from failing when midnight passes
  // in between: the result then equals one of the two.
  const std::string before = today();
  const std::string date = get_current_time();
  const std::string after = today();
  EXPECT_TRUE(date == before || date == after) << date;
  EXPECT_EQ(get_macro_time("Jun  5 2018").size(), date.size());
}

TEST(GuidString, FormatAndNewness) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string guid = GuidString();
    // 32 hex digits, 4 hyphens and 2 braces make 38. This is an ASSERT because the fixed indexes
    // below rely on that length.
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (std::size_t at = 1; at < 37; ++at) {
      // After the brace come groups of 8, 4, 4, 4 and 12 digits, so the hyphens fall at 1 + 8 = 9,
      // then 14, 19 and 24.
      if (at == 9 || at == 14 || at == 19 || at == 24) {
        EXPECT_EQ(guid[at], '-') << guid;
      } else {
        const char c = guid[at];
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << guid;
      }
    }
    // A random (version 4) GUID of the standard variant.
    EXPECT_EQ(guid[15], '4') << guid;
    // Index 20 opens the fourth group. The standard variant sets its top two bits to 10, which
    // leaves only 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
    // insert returns false in second for a GUID already in the set, so a repeat within the 1000
    // fails here.
    EXPECT_TRUE(seen.insert(guid).second) << guid;
  }
}

TEST(StringParseOk, Cases) {
  const struct Case {
    const char* name;
    std::string text;
    int expected;
  } cases[] = {
      {"object", R"({"a":[1,2,{"b":null}]})", 0},
      {"array", "[1,2]", 0},
      {"string", R"("text")", 0},
      {"number", "-1.5e3", 0},
      {"true", "true", 0},
      {"false", "false", 0},
      {"null", "null", 0},
      {"surrounding white space", " \t\r\n{} \t\r\n", 0},
      {"bytes above 0x7F in a string", "[\"\xd6\xd0\xff\xfe\x80\"]", 0},
      {"empty", "", -1},
      {"white space only", " \t\r\n", -1},
      {"trailing garbage", "{} x", -1},
      {"two values", "1 2", -1},
      {"syntax error", R"({"a":})", -1},
      {"trailing comma", "[1,]", -1},
      {"comment", "[1] // c", -1},
      {"single quotes", "['a']", -1},
      {"NaN", "NaN", -1},
      {"unterminated string", "\"abc", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_string_parse_ok(c.text.c_str()), c.expected);
  }
  // These shared texts carry a bool, translated here to the function's convention of 0 for
  // accepted and -1 for rejected.
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_string_parse_ok(c.text.c_str()), c.accepted ? 0 : -1);
  }
  // Null is checked apart from the table because its text member is a std::string, which cannot
  // hold a null pointer.
  EXPECT_EQ(is_string_parse_ok(nullptr), -1);
}

}  // namespace
