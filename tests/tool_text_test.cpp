// The tool's text of a double in a table or CSV (tools/text.h), which takes
// a way of its own for whole numbers: checked against std::to_chars, whose
// shortest form it must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/text.h"

namespace {

std::string shortest(double value) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Every whole number up to 2^20 in magnitude, both sides of each power of
// two and of ten up to 2^53 (where the scientific form starts to be the
// shorter one, "1e+05"), numbers of many trailing zeros, random ones, and
// fractions beside them.
TEST(ToolDoubleText, WholeNumbersAsToCharsWritesThem) {
  std::vector<double> values = {0.0,  -0.0,  0.5,    -1.5,
                                1e21, 1e300, 5e-324, std::numeric_limits<double>::max()};
  for (long long k = -(1LL << 20); k <= (1LL << 20); ++k) values.push_back(static_cast<double>(k));
  for (int e = 20; e <= 54; ++e) {
    const double power = std::ldexp(1.0, e);
    for (double d = -3; d <= 3; ++d) values.push_back(power + d);
  }
  for (double power = 10; power <= 1e17; power *= 10) {
    for (double d = -2; d <= 2; ++d) values.push_back(power + d);
    for (int lead = 1; lead <= 99; lead += 7) values.push_back(lead * power);
  }
  std::mt19937_64 random(36);
  for (int k = 0; k < 200000; ++k) {
    const auto bits = static_cast<int>(random() % 54);
    const auto whole = static_cast<long long>(random() >> (64 - std::max(bits, 1)));
    values.push_back(static_cast<double>(k % 2 == 0 ? whole : -whole));
    values.push_back(static_cast<double>(whole) + 0.25);
  }
  char buffer[rpjson::tool::kDoubleBytes];
  for (const double value : values) {
    const std::string expected = shortest(value);
    ASSERT_EQ(rpjson::tool::format_double(value), expected) << expected;
    char* const end = rpjson::tool::write_double(buffer, value);
    ASSERT_EQ(std::string(buffer, end), expected);
  }
  EXPECT_EQ(rpjson::tool::format_double(100000.0), "1e+05");
  EXPECT_EQ(rpjson::tool::format_double(1500000.0), "1500000");
  EXPECT_EQ(rpjson::tool::format_double(std::nan("")), "nan");
  EXPECT_EQ(rpjson::tool::format_double(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
