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

namespace {

// A JSON integer as the low 32 bits of its two's-complement value, read as
// signed (4294967297 -> 1). REQUIRES: value.IsInt64() || value.IsUint64().
std::int32_t low_32_bits(const rpjson::Value& value) {
  const std::uint64_t bits =
      value.IsInt64() ? static_cast<std::uint64_t>(value.GetInt64()) : value.GetUint64();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

bool is_integer(const rpjson::Value& value) { return value.IsInt64() || value.IsUint64(); }

// The text of a JSON string up to its first NUL byte.
std::string string_text(const rpjson::Value& value) { return std::string(value.GetString()); }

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
  const auto ids = document.FindMember("functionid");
  const auto names = document.FindMember("struct_name");
  if (ids == document.MemberEnd() || names == document.MemberEnd()) return -1;
  if (!ids->value.IsArray() || !names->value.IsArray()) return 0;
  const rapidjson::SizeType count = ids->value.Size();
  if (count != names->value.Size() || count == 0) return 0;

  // First pass: point each function id at its struct; pairs of the wrong
  // kinds are skipped.
  std::vector<std::string> listed;
  listed.reserve(count);
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    const rpjson::Value& id = ids->value[i];
    const rpjson::Value& name = names->value[i];
    if (!is_integer(id) || !name.IsString()) continue;
    std::string struct_name = string_text(name);
    functionStructNames[low_32_bits(id)] = struct_name;
    listed.push_back(std::move(struct_name));
  }

  // Second pass: (re)build the map of every listed struct that the root
  // defines as an object. A struct listed again would get the same map from
  // the same definition, so each is built once: n function ids naming one
  // struct of m fields cost n + m, not n * m.
  std::unordered_set<std::string> built;
  for (const std::string& struct_name : listed) {
    if (!built.insert(struct_name).second) continue;
    const auto definition = document.FindMember(struct_name.c_str());
    if (definition == document.MemberEnd() || !definition->value.IsObject()) continue;
    const rpjson::Value& body = definition->value;
    FieldTypeMap fields;
    const auto names_it = body.FindMember("fields");
    const auto types_it = body.FindMember("type");
    if (names_it != body.MemberEnd() && types_it != body.MemberEnd() && names_it->value.IsArray() &&
        types_it->value.IsArray() && names_it->value.Size() == types_it->value.Size()) {
      const rpjson::Value& field_names = names_it->value;
      const rpjson::Value& type_names = types_it->value;
      fields.reserve(field_names.Size());
      for (rapidjson::SizeType j = 0; j < field_names.Size(); ++j) {
        if (!field_names[j].IsString() || !type_names[j].IsString()) continue;
        fields[string_text(field_names[j])] = string_text(type_names[j]);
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
