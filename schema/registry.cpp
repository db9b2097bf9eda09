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

#include "support/json_guard.h"
#include "support/json_rules.h"

namespace {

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

int ClassDataType::ParseJson() {
  if (!document.IsObject()) return -1;
  const rpjson::Value* ids = find_member(document, "functionid");
  const rpjson::Value* names = find_member(document, "struct_name");
  if (ids == nullptr || names == nullptr) return -1;
  if (!ids->IsArray() || !names->IsArray()) return 0;
  const rapidjson::SizeType count = ids->Size();
  if (count != names->Size() || count == 0) return 0;

  // First pass: point each function id at its struct; pairs of the wrong
  // kinds are skipped.
  std::vector<std::string> listed;
  listed.reserve(count);
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    const rpjson::Value& id = (*ids)[i];
    const rpjson::Value& name = (*names)[i];
    if (!is_json_integer(id) || !name.IsString()) continue;
    std::string struct_name = string_rule_text(name);
    functionStructNames[int32_of_low_bits(integer_bits(id))] = struct_name;
    listed.push_back(std::move(struct_name));
  }

  // Second pass: (re)build the map of every listed struct that the root
  // defines as an object. A struct listed again would get the same map from
  // the same definition, so each is built once: n function ids naming one
  // struct of m fields cost n + m, not n * m.
  std::unordered_set<std::string> built;
  for (const std::string& struct_name : listed) {
    if (!built.insert(struct_name).second) continue;
    const rpjson::Value* definition = find_member(document, struct_name.c_str());
    if (definition == nullptr || !definition->IsObject()) continue;
    const rpjson::Value& body = *definition;
    FieldTypeMap fields;
    const rpjson::Value* names_value = find_member(body, "fields");
    const rpjson::Value* types_value = find_member(body, "type");
    if (names_value != nullptr && types_value != nullptr && names_value->IsArray() &&
        types_value->IsArray() && names_value->Size() == types_value->Size()) {
      const rpjson::Value& field_names = *names_value;
      const rpjson::Value& type_names = *types_value;
      fields.reserve(field_names.Size());
      for (rapidjson::SizeType j = 0; j < field_names.Size(); ++j) {
        if (!field_names[j].IsString() || !type_names[j].IsString()) continue;
        fields[string_rule_text(field_names[j])] = string_rule_text(type_names[j]);
      }
    }
    structFieldTypes[struct_name] = std::move(fields);
  }
  return 0;
}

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
