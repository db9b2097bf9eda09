// Loading the schema that `decode` and `schema` use into the process-wide
// registry: the built-in document, then the files of --schema merged in
// order, as the registry merges its loads (--no-builtin leaves the built-in
// one out). The registry keeps no field order, so the order of each struct's
// "fields" is taken from each document right after it loads.
//
//   SchemaSources sources;
//   if (!schema_sources(parsed, &sources, &message)) return usage_error(command, message);
//   LoadedSchema schema;
//   if (!load_schema(sources, &schema, &error)) { report(command, error); ... }
//   for (const std::string& warning : schema.warnings) report(command, warning);
#ifndef RPJSON_TOOLS_SCHEMA_SETUP_H_
#define RPJSON_TOOLS_SCHEMA_SETUP_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "args.h"

class ClassDataType;

namespace rpjson::tool {

// Which documents make up the schema.
struct SchemaSources {
  bool builtin = true;             // the built-in document first
  std::vector<std::string> files;  // then these, in order
};

// The sources that --schema and --no-builtin give. Returns false with a
// usage message for --no-builtin without --schema (an empty schema).
bool schema_sources(const ParsedArgs& parsed, SchemaSources* sources, std::string* message);

struct LoadedSchema {
  ClassDataType* registry = nullptr;  // GetCDT()
  // Struct name -> its field names in document order, as loaded last.
  std::unordered_map<std::string, std::vector<std::string>> field_order;
  // What the files of --schema define that decodes nothing, each once,
  // "file:line: ...": a struct of no fields (also one that a function id
  // names and no document defines), a type name other than the six.
  std::vector<std::string> warnings;

  // The struct's field names: document order first, then any other field
  // the registry holds for it, sorted.
  std::vector<std::string> ordered_fields(const std::string& struct_name) const;
};

// Loads the sources into GetCDT(). Returns false with a message naming the
// document and the reason when one does not load or lists no function ids.
bool load_schema(const SchemaSources& sources, LoadedSchema* schema, std::string* error);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_SCHEMA_SETUP_H_
