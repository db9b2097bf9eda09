// The module's resource table, generated at build time from the resources
// listed in CMakeLists.txt (cmake/RpjsonEmbed.cmake). Only platform/ reads it.
#ifndef RPJSON_PLATFORM_RESOURCES_H_
#define RPJSON_PLATFORM_RESOURCES_H_

#include <cstddef>

namespace rpjson::platform {

struct ResourceEntry {
  const char* type;  // named resource type, such as "NT"
  int id;
  int language;
  const unsigned char* data;
  std::size_t size;
};

// kModuleResourceCount entries, then an all-null terminator.
extern const ResourceEntry kModuleResources[];
extern const std::size_t kModuleResourceCount;

}  // namespace rpjson::platform

#endif  // RPJSON_PLATFORM_RESOURCES_H_
