// Windows side of GUID creation: the COM library's CoCreateGuid.
#include <objbase.h>

#include <cstring>

#include "platform/platform.h"

namespace rpjson::platform {

bool create_guid(Guid* out) {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return false;
  out->data1 = static_cast<std::uint32_t>(guid.Data1);
  out->data2 = guid.Data2;
  out->data3 = guid.Data3;
  std::memcpy(out->data4, guid.Data4, sizeof out->data4);
  return true;
}

}  // namespace rpjson::platform
