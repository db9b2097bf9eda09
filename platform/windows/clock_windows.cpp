// Windows side of the local-time services: the runtime's 64-bit time
// functions.
#include <time.h>

#include "platform/platform.h"

namespace rpjson::platform {

std::int64_t current_time() { return static_cast<std::int64_t>(_time64(nullptr)); }

bool local_time(std::int64_t seconds, std::tm* out) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  return _localtime64_s(out, &t) == 0;
}

std::int64_t make_local_time(std::tm* value) {
  // -1 for a date the runtime cannot represent (before 1970, or past the
  // year 3000).
  return static_cast<std::int64_t>(_mktime64(value));
}

}  // namespace rpjson::platform
