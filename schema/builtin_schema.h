// Lookup of the built-in schema document among a module's resources.
#ifndef RPJSON_SCHEMA_BUILTIN_SCHEMA_H_
#define RPJSON_SCHEMA_BUILTIN_SCHEMA_H_

#include <string>

namespace rpjson::detail {

// The resource type and id under which the schema document is embedded.
constexpr const char* kSchemaResourceType = "NT";
constexpr int kSchemaResourceId = 101;

// The bytes of resource `type`/`id` in `module` (null: the executable), or ""
// with one diagnostic line on std::cerr when it is missing or empty.
std::string load_resource_text(void* module, int id, const char* type);

}  // namespace rpjson::detail

#endif  // RPJSON_SCHEMA_BUILTIN_SCHEMA_H_
