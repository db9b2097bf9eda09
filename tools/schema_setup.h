// Loading the schema that `decode` and `schema` use into the process-wide
// registry: the built-in document, or the files of --schema merged in order.
// The registry keeps no field order, so the order of each struct's "fields"
// is taken from each document right after it loads.
#ifndef RPJSON_TOOLS_SCHEMA_SETUP_H_
#define RPJSON_TOOLS_SCHEMA_SETUP_H_

#include <string>
#include <unordered_map>
#include <vector>

class ClassDataType;

namespace rpjson::tool {

struct LoadedSchema {
  ClassDataType* registry = nullptr;  // GetCDT()
  // Struct name -> its field names in document order, as loaded last.
  std::unordered_map<std::string, std::vector<std::string>> field_order;

  // The struct's field names: document order first, then any other field
  // the registry holds for it, sorted.
  std::vector<std::string> ordered_fields(const std::string& struct_name) const;
};

// Loads the built-in schema when `files` is empty, otherwise each file in
// turn. Returns false with a message naming the document and the reason.
bool load_schema(const std::vector<std::string>& files, LoadedSchema* schema, std::string* error);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_SCHEMA_SETUP_H_
