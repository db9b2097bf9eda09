// Linux side of GUID creation: 16 bytes from the kernel's random source,
// marked as a version 4 (random) GUID of the standard variant.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace rpjson::platform {

bool create_guid(Guid* out) {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  std::memcpy(&out->data1, bytes, 4);
  std::memcpy(&out->data2, bytes + 4, 2);
  std::memcpy(&out->data3, bytes + 6, 2);
  std::memcpy(out->data4, bytes + 8, 8);
  out->data3 = static_cast<std::uint16_t>((out->data3 & 0x0FFF) | 0x4000);
  out->data4[0] = static_cast<std::uint8_t>((out->data4[0] & 0x3F) | 0x80);
  return true;
}

}  // namespace rpjson::platform
