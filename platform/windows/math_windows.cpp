// Windows side of the arithmetic services. MinGW's pow computes powers of
// ten a few units in the last place away from the nearest double for
// negative exponents (pow(10, -2) is 0.010000000000000002), which moves
// Round's results for negative decimals. The powers up to 10^22 are exact
// doubles and their reciprocals correctly rounded quotients; beyond them
// the runtime's decimal conversion of "1e<n>" rounds correctly.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace rpjson::platform {

double power_of_ten(double exponent) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr double kLast = sizeof kExact / sizeof kExact[0] - 1;
  if (std::floor(exponent) != exponent) return std::pow(10.0, exponent);  // NaN too
  if (exponent >= 0 && exponent <= kLast) return kExact[static_cast<int>(exponent)];
  if (exponent < 0 && exponent >= -kLast) return 1.0 / kExact[static_cast<int>(-exponent)];
  // Past these bounds every power is infinity or zero.
  if (exponent > 400) return HUGE_VAL;
  if (exponent < -400) return 0.0;
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", static_cast<int>(exponent));
  return std::strtod(text, nullptr);
}

}  // namespace rpjson::platform
