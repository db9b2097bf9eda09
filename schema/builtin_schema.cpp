/*
 * Reads the embedded schema text out of the module found by path, going through find, size and
 * load in turn. A failure at any of these steps yields an empty string.
 */
#include "schema/builtin_schema.h"

#include <cstdint>
#include <iostream>

#include "platform/platform.h"
#include "rpjson/functions.h"

namespace rpjson::detail {

std::string load_resource_text(void* module, int id, const char* type) {
  const platform::Resource* resource = platform::find_resource(module, id, type);
  if (resource == nullptr) {
    // Read before anything is printed, since the stream output may itself change the platform's
    // last error.
    const std::uint32_t error = platform::last_error();
    std::cerr << std::endl << "---------------FindResource---null----------" << error << std::endl;
    return std::string();
  }
  const std::size_t size = platform::resource_size(module, resource);
  if (size == 0) {
    const std::uint32_t error = platform::last_error();
    std::cerr << std::endl << "---------------FindResource Size 0----------" << error << std::endl;
    return std::string();
  }
  const void* bytes = platform::load_resource(module, resource);
  // Unlike the two failures above, this one prints nothing.
  if (bytes == nullptr) return std::string();
  // Exactly the resource's bytes: no terminator is looked for.
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace rpjson::detail

std::string GetJsonDataFile() {
  // Should this come back null, the lookup would search the executable's resources instead.
  void* module = rpjson::platform::module_from_path(MyGetModuleFileName().c_str());
  return rpjson::detail::load_resource_text(module, rpjson::detail::kSchemaResourceId,
                                            rpjson::detail::kSchemaResourceType);
}
