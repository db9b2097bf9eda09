#include <vector>

#include "platform/platform.h"
#include "rpjson/functions.h"

namespace {

// An address inside the library's own code: the module that holds it is
// the library, whoever calls.
const void* own_address() { return reinterpret_cast<const void*>(&GetCurrentModule); }

}  // namespace

void* GetCurrentModule() { return rpjson::platform::module_from_address(own_address()); }

std::string MyGetModuleFileName() {
  // One byte more than the platform may write, so the text always ends.
  std::vector<char> buffer(rpjson::platform::kMaxModulePath + 1, '\0');
  void* module = rpjson::platform::module_from_address(own_address());
  rpjson::platform::module_file_name(module, buffer.data(), rpjson::platform::kMaxModulePath);
  return std::string(buffer.data());
}

std::string MyGetModuleFileNameA() { return MyGetModuleFileName(); }
