// GuidString: a new GUID as text in braces.
#include <cstdio>

#include "platform/platform.h"
#include "rpjson/functions.h"

std::string GuidString() {
  rpjson::platform::Guid guid{};
  // Should the platform fail to make one, the all-zero GUID text (which no
  // random GUID ever is) tells the caller so; `guid` is still zero then.
  if (!rpjson::platform::create_guid(&guid)) guid = rpjson::platform::Guid{};
  char buffer[64] = {};
  const int length =
      std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                    static_cast<unsigned>(guid.data3), static_cast<unsigned>(guid.data4[0]),
                    static_cast<unsigned>(guid.data4[1]), static_cast<unsigned>(guid.data4[2]),
                    static_cast<unsigned>(guid.data4[3]), static_cast<unsigned>(guid.data4[4]),
                    static_cast<unsigned>(guid.data4[5]), static_cast<unsigned>(guid.data4[6]),
                    static_cast<unsigned>(guid.data4[7]));
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}
