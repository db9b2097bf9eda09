// Round's arithmetic, shared with the row decoder so that a "double" field
// is rounded without recomputing the powers of ten for every value.
#ifndef RPJSON_SUPPORT_NUMBERS_H_
#define RPJSON_SUPPORT_NUMBERS_H_

#include <cmath>

namespace rpjson::detail {

// At or beyond 2^52 a double holds no fraction: there is nothing to round.
constexpr double kNoFractionLeft = 4503599627370496.0;  // 2^52

// floor((half + x) * scale + nudge) / scale, nudge being 1e-7 with the sign
// of x, where scale is 10^n and half is 5 / 10^(n+1). The product is rounded
// to a double before the nudge is added: a fused multiply-add would round
// once and move values that sit next to a half.
// A finite x is returned unchanged, for a finite scale, when |x| * scale is
// infinite or at least 2^52: the formula would turn it into an infinity, or
// move an integer by the rounding of the half added to it. Every other
// result, NaN and infinities included, is the formula's, bit for bit.
inline double round_scaled(double x, double scale, double half) {
  if (std::isfinite(x) && std::isfinite(scale) && !(std::fabs(x) * scale < kNoFractionLeft)) {
    return x;
  }
  const double nudge = x < 0 ? -1e-7 : 1e-7;
  const volatile double product = (half + x) * scale;
  return std::floor(product + nudge) / scale;
}

// Round(x, 5), the rounding of every decoded "double" field.
inline double round_5_decimals(double x) {
  constexpr double kScale = 100000.0;        // pow(10, 5), exact
  constexpr double kHalf = 5.0 / 1000000.0;  // 5 / pow(10, 6)
  return round_scaled(x, kScale, kHalf);
}

}  // namespace rpjson::detail

#endif  // RPJSON_SUPPORT_NUMBERS_H_
