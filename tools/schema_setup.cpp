#include "schema_setup.h"

#include <algorithm>
#include <new>
#include <set>

#include "io.h"
#include "json_diagnosis.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "schema_check.h"

namespace rpjson::tool {

namespace {

// Records the field order of every struct that `document` defines, as the
// registry read it.
void record_field_order(const rpjson::SchemaDocument& document, LoadedSchema* schema) {
  for (const rpjson::SchemaStruct& definition : document.structs) {
    std::vector<std::string> order;
    order.reserve(definition.fields.size());
    for (const auto& field : definition.fields) order.push_back(field.first);
    schema->field_order[definition.name] = std::move(order);
  }
}

// Why GetFromFile refused `path`.
std::string explain_file_failure(const std::string& path) {
  std::string text;
  std::string error;
  if (!read_input(path, &text, &error)) return path + ": " + error;
  const std::string::size_type nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);  // the registry reads up to a NUL
  JsonProblem problem = diagnose_json(text);
  if (problem.found) return format_problem(path, text, problem);
  return path +
         ": not a schema document: the root must be an object with \"functionid\" "
         "and \"struct_name\"";
}

// The findings of a loaded file that leave a struct decoding nothing. A
// struct that the file lists without defining it may be defined by another
// document: `undefined` gets those, to be warned about once all are loaded.
void collect_warnings(const std::string& path, std::vector<SchemaFinding>* warnings,
                      std::vector<SchemaFinding>* undefined) {
  std::string text;
  std::string error;
  if (!read_input(path, &text, &error)) return;  // it loaded: the registry read it
  SchemaCheck check;
  try {
    check = check_schema(path, text);
  } catch (const std::bad_alloc&) {
    return;  // the document loaded; only its warnings are lost
  }
  for (SchemaFinding& finding : check.findings) {
    switch (finding.kind) {
      case SchemaFindingKind::kNoFields:
      case SchemaFindingKind::kUnknownType:
        warnings->push_back(std::move(finding));
        break;
      case SchemaFindingKind::kUndefinedStruct:
      case SchemaFindingKind::kDefinition:
        undefined->push_back(std::move(finding));
        break;
      default:
        break;
    }
  }
}

}  // namespace

bool schema_sources(const ParsedArgs& parsed, SchemaSources* sources, std::string* message) {
  sources->builtin = !parsed.has("no-builtin");
  sources->files = parsed.all("schema");
  if (!sources->builtin && sources->files.empty()) {
    *message = "--no-builtin goes with --schema: without either there is no schema";
    return false;
  }
  return true;
}

std::vector<std::string> LoadedSchema::ordered_fields(const std::string& struct_name) const {
  std::vector<std::string> fields;
  const FieldTypeMap& types = registry->GetOMS(struct_name.c_str());
  const auto it = field_order.find(struct_name);
  if (it != field_order.end()) {
    for (const std::string& name : it->second) {
      if (types.count(name) != 0) fields.push_back(name);
    }
  }
  std::vector<std::string> rest;
  for (const auto& entry : types) {
    if (std::find(fields.begin(), fields.end(), entry.first) == fields.end()) {
      rest.push_back(entry.first);
    }
  }
  std::sort(rest.begin(), rest.end());
  fields.insert(fields.end(), rest.begin(), rest.end());
  return fields;
}

bool load_schema(const SchemaSources& sources, LoadedSchema* schema, std::string* error) {
  schema->registry = GetCDT();
  ClassDataType& registry = *schema->registry;
  if (sources.builtin) {
    const std::string text = GetJsonDataFile();
    if (text.empty() || registry.GetFromString(text.c_str()) != 0) {
      *error = "the built-in schema did not load";
      return false;
    }
    record_field_order(rpjson::ReadSchemaDocument(registry.document), schema);
  }
  std::vector<SchemaFinding> warnings;
  std::vector<SchemaFinding> undefined;
  for (const std::string& file : sources.files) {
    if (registry.GetFromFile(file.c_str()) != 0) {
      *error = explain_file_failure(file);
      return false;
    }
    const rpjson::SchemaDocument document = rpjson::ReadSchemaDocument(registry.document);
    if (document.listed == 0) {
      *error = file +
               ": the schema lists no function ids (\"functionid\" and \"struct_name\" "
               "must be arrays of the same, non-zero length)";
      return false;
    }
    record_field_order(document, schema);
    collect_warnings(file, &warnings, &undefined);
  }
  // A struct listed without a definition has fields when another document
  // defines it, before or after.
  for (SchemaFinding& finding : undefined) {
    if (registry.structFieldTypes.count(finding.struct_name) == 0) {
      warnings.push_back(std::move(finding));
    }
  }
  // Each once, also when a file is given twice.
  std::set<std::string> said;
  for (SchemaFinding& finding : warnings) {
    std::string text = finding.text();
    if (said.insert(text).second) schema->warnings.push_back(std::move(text));
  }
  return true;
}

}  // namespace rpjson::tool
