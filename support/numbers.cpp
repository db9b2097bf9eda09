// Round and round: decimal rounding by arithmetic and by printing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "rpjson/functions.h"
#include "support/numbers.h"

namespace {

// The longest text round reads back: its buffer is 20 bytes with the
// terminator.
constexpr int kRoundBufferSize = 20;

// Whether x lies exactly halfway between two multiples of 10^-precision.
// x * 10^p = k + 1/2 means x * 2^(p+1) * 5^p is odd; with x = m * 2^e for an
// odd m, and m * 5^p odd, that holds exactly when e == -(p+1).
bool is_exact_half(double x, int precision) {
  if (!std::isfinite(x) || x == 0.0) return false;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);  // [0.5, 1)
  // Every finite double is m * 2^(exponent - 64) for a 64-bit integer m.
  std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64 - 1)) << 1;
  long lowest = static_cast<long>(exponent) - 64;
  while ((mantissa & 1u) == 0) {
    mantissa >>= 1;
    ++lowest;
  }
  return lowest == -(static_cast<long>(precision) + 1);
}

// Adds one unit in the last digit to the magnitude of the decimal text in
// `text` (sign, digits, at most one decimal point), growing it by one digit
// when the carry runs off the front ("-9.9" -> "-10.0"). REQUIRES: the text
// holds at least one digit and the buffer has room for one more byte.
void increment_magnitude(char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t i = length;
  while (i > 0) {
    char& c = text[--i];
    if (c < '0' || c > '9') {
      if (c == '-') break;
      continue;  // the decimal point
    }
    if (c != '9') {
      ++c;
      return;
    }
    c = '0';
  }
  // All digits were nines: a 1 goes in front of the first digit.
  const std::size_t first = (text[0] == '-') ? 1 : 0;
  std::memmove(text + first + 1, text + first, length - first + 1);
  text[first] = '1';
}

// Prints x with `precision` decimals into buffer (kRoundBufferSize bytes),
// halves going away from zero; false when the text does not fit.
bool print_rounded(double x, int precision, char* buffer) {
  if (!is_exact_half(x, precision)) {
    // Away from the halves the printed text is the nearest one, whatever
    // rule the runtime applies to ties.
    const int length = std::snprintf(buffer, kRoundBufferSize, "%.*f", precision, x);
    return length >= 0 && length < kRoundBufferSize;
  }
  // The runtime may round an exact half to even. Its exact text has one
  // decimal more, ending in 5: cut that digit and count the rest away from
  // zero. One byte of room beyond the buffer is kept for the carry.
  char exact[kRoundBufferSize + 3] = {};
  const int length = std::snprintf(exact, sizeof exact - 1, "%.*f", precision + 1, x);
  if (length < 2 || length >= static_cast<int>(sizeof exact) - 1) return false;
  exact[length - 1] = '\0';                      // the final 5
  if (precision == 0) exact[length - 2] = '\0';  // and the decimal point
  increment_magnitude(exact);
  if (std::strlen(exact) >= static_cast<std::size_t>(kRoundBufferSize)) return false;
  std::memcpy(buffer, exact, kRoundBufferSize);
  buffer[kRoundBufferSize - 1] = '\0';
  return true;
}

}  // namespace

double Round(double x, short n) {
  const double scale = rpjson::platform::power_of_ten(n);
  const double next_scale = rpjson::platform::power_of_ten(n + 1.0);
  return rpjson::detail::round_scaled(x, scale, 5.0 / next_scale);
}

double round(double x, short n) {
  char buffer[kRoundBufferSize] = {};
  // A negative precision counts as an omitted one: six decimals.
  const int precision = n < 0 ? 6 : n;
  if (!print_rounded(x, precision, buffer)) return x;
  double result = x;
  if (std::sscanf(buffer, "%lf", &result) != 1) return x;
  return result;
}
