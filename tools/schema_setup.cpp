#include "schema_setup.h"

#include <algorithm>

#include "io.h"
#include "json_diagnosis.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"

namespace rpjson::tool {

namespace {

// Member `name` of an object value, or null; the first of duplicates, as
// the registry reads them.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Records the field order of every struct that `document` lists and
// defines, by the registry's rules: a definition with "fields" and "type"
// of the same, non-zero length gives its names; any other gives none.
void record_field_order(const rapidjson::Document& document, LoadedSchema* schema) {
  const rapidjson::Value* names = member(document, "struct_name");
  const rapidjson::Value* ids = member(document, "functionid");
  if (names == nullptr || ids == nullptr || !names->IsArray() || !ids->IsArray() ||
      names->Size() != ids->Size()) {
    return;
  }
  for (const auto& name : names->GetArray()) {
    if (!name.IsString()) continue;
    const rapidjson::Value* definition = member(document, name.GetString());
    if (definition == nullptr || !definition->IsObject()) continue;
    const rapidjson::Value* fields = member(*definition, "fields");
    const rapidjson::Value* types = member(*definition, "type");
    std::vector<std::string> order;
    if (fields != nullptr && types != nullptr && fields->IsArray() && types->IsArray() &&
        fields->Size() == types->Size()) {
      for (const auto& field : fields->GetArray()) {
        if (!field.IsString()) continue;
        std::string text = field.GetString();  // up to a NUL, as the registry stores it
        if (std::find(order.begin(), order.end(), text) == order.end()) order.push_back(text);
      }
    }
    schema->field_order[name.GetString()] = std::move(order);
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

bool loaded_anything(const rapidjson::Document& document) {
  const rapidjson::Value* names = member(document, "struct_name");
  const rapidjson::Value* ids = member(document, "functionid");
  return names != nullptr && ids != nullptr && names->IsArray() && ids->IsArray() &&
         names->Size() == ids->Size() && names->Size() > 0;
}

}  // namespace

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

bool load_schema(const std::vector<std::string>& files, LoadedSchema* schema, std::string* error) {
  schema->registry = GetCDT();
  ClassDataType& registry = *schema->registry;
  if (files.empty()) {
    const std::string text = GetJsonDataFile();
    if (text.empty() || registry.GetFromString(text.c_str()) != 0) {
      *error = "the built-in schema did not load";
      return false;
    }
    record_field_order(registry.document, schema);
    return true;
  }
  for (const std::string& file : files) {
    if (registry.GetFromFile(file.c_str()) != 0) {
      *error = explain_file_failure(file);
      return false;
    }
    if (!loaded_anything(registry.document)) {
      *error = file +
               ": the schema lists no function ids (\"functionid\" and \"struct_name\" "
               "must be arrays of the same, non-zero length)";
      return false;
    }
    record_field_order(registry.document, schema);
  }
  return true;
}

}  // namespace rpjson::tool
