// Linux side of the arithmetic services: glibc's pow, which gives the
// nearest double for the powers of ten.
#include <cmath>

#include "platform/platform.h"

namespace rpjson::platform {

double power_of_ten(double exponent) { return std::pow(10.0, exponent); }

}  // namespace rpjson::platform
