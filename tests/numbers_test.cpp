// Round (arithmetic) and round (printing), side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "rpjson/functions.h"

namespace {

struct Case {
  const char* name;
  double x;
  short n;
  double expected;
};

// Compares doubles exactly, the sign of zero and NaN included.
void ExpectSame(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
    return;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << actual;
}

TEST(Round, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // Binary values just below the half still round away from zero.
      {"1.005 to 2", 1.005, 2, 1.01},
      {"2.675 to 2", 2.675, 2, 2.68},
      {"2.5 to 0", 2.5, 0, 3.0},
      {"-2.5 to 0", -2.5, 0, -3.0},
      {"-0.123455 to 5", -0.123455, 5, -0.12346},
      {"1.234567 to 5", 1.234567, 5, 1.23457},
      {"below the half", 1.23454, 4, 1.2345},
      {"negative below the half", -1.23454, 4, -1.2345},
      {"1234.5 to -2", 1234.5, -2, 1200.0},
      {"1250 to -2", 1250.0, -2, 1300.0},
      // floor of a small positive number: positive zero.
      {"-0.001 to 2", -0.001, 2, 0.0},
      {"zero", 0.0, 3, 0.0},
      {"integer stays", 7.0, 5, 7.0},
      {"309 decimals", 1.5, 309, nan},
      {"zero with 400 decimals", 0.0, 400, nan},
      {"NaN", nan, 2, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(Round(c.x, c.n), c.expected);
  }
}

// 10^n correctly rounded, as the library's powers are (some runtimes' pow
// is a few units off for negative exponents).
double PowerOfTen(int n) { return std::strtod(("1e" + std::to_string(n)).c_str(), nullptr); }

// The arithmetic of Round as written, for comparing bit for bit.
double RoundFormula(double x, short n) {
  const double e = x < 0 ? -1e-7 : 1e-7;
  const double s = PowerOfTen(n);
  const double t = PowerOfTen(n + 1);
  const volatile double product = (5.0 / t + x) * s;
  return std::floor(product + e) / s;
}

// A finite number with no fraction left at n decimals (x * 10^n infinite or
// of magnitude 2^52 or more) comes back unchanged; everything else is the
// formula's result, bit for bit.
TEST(Round, NumbersWithoutAFractionLeftComeBackUnchanged) {
  const double max = std::numeric_limits<double>::max();
  const double two52 = 4503599627370496.0;
  const Case unchanged[] = {
      {"1e305 to 5", 1e305, 5, 1e305},
      {"-1e305 to 5", -1e305, 5, -1e305},
      {"-DBL_MAX to 5", -max, 5, -max},
      {"DBL_MAX to 1", max, 1, max},
      {"DBL_MAX to 0", max, 0, max},
      {"DBL_MAX to -5", max, -5, max},
      {"2 to 308", 2.0, 308, 2.0},
      {"1 to 308 (product finite, beyond 2^52)", 1.0, 308, 1.0},
      {"2^52 to 0", two52, 0, two52},
      // The formula adds a half, which rounds to even here: 2^52 + 2.
      {"2^52 + 1 to 0", two52 + 1, 0, two52 + 1},
      {"-2^52 - 1 to 0", -two52 - 1, 0, -two52 - 1},
      {"1e20 to -2", 1e20, -2, 1e20},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    ExpectSame(Round(c.x, c.n), c.expected);
  }

  // The threshold itself, at 5 and at -2 decimals: the first x whose
  // product reaches 2^52 comes back unchanged, the double before it goes
  // through the formula.
  for (const short n : {short{5}, short{-2}}) {
    SCOPED_TRACE(n);
    const double scale = PowerOfTen(n);
    double x = two52 / scale;
    while (x * scale >= two52) x = std::nextafter(x, 0.0);
    while (x * scale < two52) x = std::nextafter(x, max);
    ExpectSame(Round(x, n), x);
    ExpectSame(Round(-x, n), -x);
    const double below = std::nextafter(x, 0.0);
    ExpectSame(Round(below, n), RoundFormula(below, n));
    ExpectSame(Round(-below, n), RoundFormula(-below, n));
  }

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case formula[] = {
      {"just below 2^52 at 0", two52 - 0.5, 0, 0},
      {"just below -2^52 at 0", -two52 + 0.5, 0, 0},
      {"1e-300 to 308", 1e-300, 308, 0},
      {"1e10 to 5", 1e10, 5, 0},
      {"45035996273.7 to 5", 45035996273.7, 5, 0},
      {"123456.789 to -3", 123456.789, -3, 0},
      {"1.5 to -400 (10^n is 0)", 1.5, -400, 0},
      {"infinity to 5", inf, 5, 0},
      {"-infinity to 0", -inf, 0, 0},
      {"NaN to 5", nan, 5, 0},
      {"2 to 309", 2.0, 309, 0},
      {"DBL_MAX to 309", max, 309, 0},
  };
  for (const Case& c : formula) {
    SCOPED_TRACE(c.name);
    ExpectSame(Round(c.x, c.n), RoundFormula(c.x, c.n));
  }
  EXPECT_EQ(Round(two52 - 0.5, 0), two52);
  EXPECT_TRUE(std::isnan(Round(max, 309)));
}

TEST(RoundByPrinting, Cases) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      // No nudge: the binary value decides.
      {"1.005 to 2", 1.005, 2, 1.0},
      {"2.675 to 2", 2.675, 2, 2.67},
      // Exact halves go away from zero, whatever the runtime does to ties.
      {"2.5 to 0", 2.5, 0, 3.0},
      {"-2.5 to 0", -2.5, 0, -3.0},
      {"0.5 to 0", 0.5, 0, 1.0},
      {"-0.5 to 0", -0.5, 0, -1.0},
      {"0.125 to 2", 0.125, 2, 0.13},
      {"-0.125 to 2", -0.125, 2, -0.13},
      {"0.375 to 2", 0.375, 2, 0.38},
      {"9.5 to 0 carries", 9.5, 0, 10.0},
      {"-99.5 to 0 carries", -99.5, 0, -100.0},
      {"0.9375 to 3", 0.9375, 3, 0.938},
      {"1.5 to 0", 1.5, 0, 2.0},
      {"not a half", 0.126, 2, 0.13},
      {"six decimals for a negative precision", 1234.5, -2, 1234.5},
      {"negative precision rounds to six", 0.12345678, -1, 0.123457},
      {"-0.001 to 2 keeps the sign", -0.001, 2, -0.0},
      {"six integer digits, 11 decimals", -123456.12345678901, 11, -123456.12345678901},
      // Texts longer than 19 characters do not fit: x comes back unchanged.
      {"1e20 to 0", 1e20, 0, 1e20},
      {"1.0 to 20", 1.0, 20, 1.0},
      {"0.123456 to 30", 0.123456, 30, 0.123456},
      {"huge precision", 2.5, 32767, 2.5},
      {"a half whose text does not fit", 1e12 + 0.00048828125, 10, 1e12 + 0.00048828125},
      {"infinity", inf, 2, inf},
      {"minus infinity", -inf, 0, -inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(round(c.x, c.n), c.expected);
  }
  EXPECT_TRUE(std::isnan(round(std::numeric_limits<double>::quiet_NaN(), 2)));
}

TEST(RoundByPrinting, FitsExactlyNineteenCharacters) {
  // "-123456789.12345678" is 19 characters: it fits; one more decimal does not.
  ExpectSame(round(-123456789.12345678, 8), -123456789.12345678);
  const double x = -1234567890.123456789;
  EXPECT_EQ(round(x, 8), x);  // 20 characters: unchanged
  EXPECT_EQ(round(x, 1), -1234567890.1);
}

TEST(RoundByPrinting, TheOneArgumentRoundIsStillTheStandardOne) {
  EXPECT_EQ(std::round(2.5), 3.0);
  EXPECT_EQ(::round(2.4), 2.0);
  EXPECT_EQ(round(2.45, static_cast<short>(1)), 2.5);
}

}  // namespace
