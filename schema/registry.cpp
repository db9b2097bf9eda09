#include "rpjson/registry.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "schema/schema_generation.h"
#include "support/json_guard.h"
#include "support/json_rules.h"

namespace {

using rpjson::Value;
using rpjson::detail::find_member;
using rpjson::detail::int32_of_low_bits;
using rpjson::detail::integer_bits;
using rpjson::detail::is_json_integer;
using rpjson::detail::string_rule_text;

// Reads the file at `path` whole into a NUL-terminated buffer. Returns false
// when it cannot be opened or measured, or is 2 GiB or larger.
bool read_file(const char* path, std::vector<char>* buffer) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && size <= std::numeric_limits<std::int32_t>::max() &&
       std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    buffer->assign(static_cast<std::size_t>(size) + 1, '\0');
    // A short read ends the input after the bytes it gave; the buffer's
    // zeros terminate it.
    (void)std::fread(buffer->data(), 1, static_cast<std::size_t>(size), file);
  }
  std::fclose(file);
  return ok;
}

// The type name of `fieldName` in `fields`, or "".
std::string field_type(const FieldTypeMap& fields, const char* fieldName) {
  const auto field = fields.find(fieldName);
  return field == fields.end() ? std::string() : field->second;
}

}  // namespace

ClassDataType::ClassDataType() = default;
ClassDataType::~ClassDataType() = default;

int ClassDataType::GetFromFile(const char* path) {
  if (path == nullptr) return -1;
  std::vector<char> text;
  if (!read_file(path, &text)) return -1;
  if (!rpjson::detail::guarded_parse(document, text.data())) return -1;
  return ParseJson();
}

int ClassDataType::GetFromString(const char* text) {
  if (text == nullptr) return -1;
  if (!rpjson::detail::guarded_parse(document, text)) return -1;
  return ParseJson();
}

namespace {
std::atomic<std::uint64_t> g_schema_generation{0};
}  // namespace

std::uint64_t rpjson::detail::schema_generation() {
  return g_schema_generation.load(std::memory_order_relaxed);
}

int ClassDataType::ParseJson() {
  // Whatever this load changes, nothing derived from an earlier schema is
  // taken for current after it.
  g_schema_generation.fetch_add(1, std::memory_order_relaxed);
  rpjson::SchemaDocument schema = rpjson::ReadSchemaDocument(document);
  if (!schema.is_schema) return -1;
  for (std::pair<int, std::string>& function : schema.functions) {
    functionStructNames[function.first] = std::move(function.second);
  }
  for (rpjson::SchemaStruct& definition : schema.structs) {
    FieldTypeMap fields;
    fields.reserve(definition.fields.size());
    for (std::pair<std::string, std::string>& field : definition.fields) {
      fields.emplace(std::move(field.first), std::move(field.second));
    }
    structFieldTypes[std::move(definition.name)] = std::move(fields);
  }
  return 0;
}

namespace rpjson {

SchemaDocument ReadSchemaDocument(const rapidjson::Value& root) {
  SchemaDocument schema;
  if (!root.IsObject()) return schema;
  const Value* ids = find_member(root, "functionid");
  const Value* names = find_member(root, "struct_name");
  if (ids == nullptr || names == nullptr) return schema;
  schema.is_schema = true;
  if (!ids->IsArray() || !names->IsArray()) return schema;
  const rapidjson::SizeType count = ids->Size();
  if (count != names->Size()) return schema;
  schema.listed = count;

  // First pass: point each function id at its struct; pairs of the wrong
  // kinds are skipped.
  schema.functions.reserve(count);
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    const Value& id = (*ids)[i];
    const Value& name = (*names)[i];
    if (!is_json_integer(id) || !name.IsString()) continue;
    schema.functions.emplace_back(int32_of_low_bits(integer_bits(id)), string_rule_text(name));
  }

  // Second pass: the definition of every listed struct that the root
  // defines as an object. A struct listed again would get the same fields
  // from the same definition, so each is read once: n function ids naming
  // one struct of m fields cost n + m, not n * m.
  std::unordered_set<std::string> read;
  for (const std::pair<int, std::string>& function : schema.functions) {
    const std::string& struct_name = function.second;
    if (!read.insert(struct_name).second) continue;
    const Value* definition = find_member(root, struct_name.c_str());
    if (definition == nullptr || !definition->IsObject()) continue;
    SchemaStruct entry;
    entry.name = struct_name;
    const Value* names_value = find_member(*definition, "fields");
    const Value* types_value = find_member(*definition, "type");
    if (names_value != nullptr && types_value != nullptr && names_value->IsArray() &&
        types_value->IsArray() && names_value->Size() == types_value->Size()) {
      const Value& field_names = *names_value;
      const Value& type_names = *types_value;
      entry.fields.reserve(field_names.Size());
      std::unordered_map<std::string, std::size_t> position;  // a field's place in entry.fields
      position.reserve(field_names.Size());
      for (rapidjson::SizeType j = 0; j < field_names.Size(); ++j) {
        if (!field_names[j].IsString() || !type_names[j].IsString()) continue;
        std::string field = string_rule_text(field_names[j]);
        const auto placed = position.emplace(field, entry.fields.size());
        if (placed.second) {
          entry.fields.emplace_back(std::move(field), string_rule_text(type_names[j]));
        } else {
          entry.fields[placed.first->second].second = string_rule_text(type_names[j]);
        }
      }
    }
    schema.structs.push_back(std::move(entry));
  }
  return schema;
}

}  // namespace rpjson

std::string ClassDataType::GetClassType(const char* structName, const char* fieldName) {
  if (structName == nullptr || fieldName == nullptr) return std::string();
  const auto entry = structFieldTypes.find(structName);
  return entry == structFieldTypes.end() ? std::string() : field_type(entry->second, fieldName);
}

std::string ClassDataType::GetClassType(const int& functionId, const char* fieldName) {
  if (fieldName == nullptr) return std::string();
  const auto entry = functionStructNames.find(functionId);
  if (entry == functionStructNames.end()) return std::string();
  // The stored struct name is the key itself: no copy of it is built.
  const auto fields = structFieldTypes.find(entry->second);
  return fields == structFieldTypes.end() ? std::string() : field_type(fields->second, fieldName);
}

const FieldTypeMap& ClassDataType::GetOMS(int functionId) {
  const auto entry = functionStructNames.find(functionId);
  if (entry == functionStructNames.end()) return emptyFieldTypes;
  const auto fields = structFieldTypes.find(entry->second);
  return fields == structFieldTypes.end() ? emptyFieldTypes : fields->second;
}

const FieldTypeMap& ClassDataType::GetOMS(const char* structName) {
  if (structName == nullptr) return emptyFieldTypes;
  const auto fields = structFieldTypes.find(structName);
  return fields == structFieldTypes.end() ? emptyFieldTypes : fields->second;
}

namespace {
// Set once, under the mutex, after the registry is fully built; read
// without the lock.
std::atomic<ClassDataType*> g_registry{nullptr};
}  // namespace

ClassDataType* GetCDT() {
  static boost::mutex mutex;
  ClassDataType* registry = g_registry.load(std::memory_order_acquire);
  if (registry != nullptr) return registry;
  boost::lock_guard<boost::mutex> lock(mutex);
  registry = g_registry.load(std::memory_order_relaxed);
  if (registry == nullptr) {
    // Never deleted: the registry lives as long as the process.
    registry = new ClassDataType();
    g_registry.store(registry, std::memory_order_release);
  }
  return registry;
}
