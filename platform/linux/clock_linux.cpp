// Linux side of the local-time services.
#include <time.h>

#include "platform/platform.h"

namespace rpjson::platform {

// Converts between 64-bit epoch seconds and local calendar fields through the C library.
std::int64_t current_time() { return static_cast<std::int64_t>(time(nullptr)); }

bool local_time(std::int64_t seconds, std::tm* out) {
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

// mktime also normalises *value in place: 32 January becomes 1 February.
std::int64_t make_local_time(std::tm* value) { return static_cast<std::int64_t>(mktime(value)); }

}  // namespace rpjson::platform
