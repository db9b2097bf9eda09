// Entry point: a schema document through ClassDataType::GetFromString, and
// the same bytes as a file through GetFromFile, each on a registry of its
// own that already holds a small schema.
//
// Properties:
// - The result and the maps are what the loading rules give, computed here
//   from the oracle's parse of the text: a text that does not parse gives
//   -1 and leaves `document` and the maps unchanged; a root that is not an
//   object or lacks "functionid" or "struct_name" gives -1 and leaves the
//   maps unchanged; otherwise 0, with entries only added or replaced.
// - GetFromFile of the bytes gives the same result and maps as
//   GetFromString of the text up to its first NUL.
// - Lookups agree with the maps, never add an entry, and a failed lookup
//   returns emptyFieldTypes, which stays empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/registry.h"

namespace {

using FunctionMap = std::unordered_map<int, std::string>;
using StructMap = std::unordered_map<std::string, FieldTypeMap>;

const char kBaseSchema[] =
    "{\"functionid\":[50001,7,-3],\"struct_name\":[\"stock_capital\",\"A\",\"missing\"],"
    "\"stock_capital\":{\"fields\":[\"investunit_id\",\"currency_code\"],\"type\":[\"int\","
    "\"string\"]},\"A\":{\"fields\":[\"x\"],\"type\":[\"float\"]}}";

struct Expected {
  int result = -1;
  bool document_replaced = false;
  FunctionMap functions;
  StructMap structs;
};

std::string cut(const rapidjson::Value& string_value) {
  return std::string(string_value.GetString());
}

// The loading rules, applied to what the registry held before.
Expected expected_load(bool parsed_ok, const rapidjson::Document& doc, const FunctionMap& functions,
                       const StructMap& structs) {
  Expected e;
  e.functions = functions;
  e.structs = structs;
  if (!parsed_ok) return e;
  e.document_replaced = true;
  if (!doc.IsObject()) return e;
  const auto ids = doc.FindMember("functionid");
  const auto names = doc.FindMember("struct_name");
  if (ids == doc.MemberEnd() || names == doc.MemberEnd()) return e;
  e.result = 0;
  if (!ids->value.IsArray() || !names->value.IsArray()) return e;
  const rapidjson::SizeType count = ids->value.Size();
  if (count != names->value.Size() || count == 0) return e;
  std::vector<std::string> listed;
  std::unordered_set<std::string> seen;
  auto rebuilt = [&](const std::string& name) { return !seen.insert(name).second; };
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    const auto& id = ids->value[i];
    const auto& name = names->value[i];
    if (!rpjson::fuzz::is_json_integer(id) || !name.IsString()) continue;
    e.functions[static_cast<int>(rpjson::fuzz::low_bits(id))] = cut(name);
    listed.push_back(cut(name));
  }
  for (const std::string& name : listed) {
    // A struct listed again gets the same map from the same definition.
    if (rebuilt(name)) continue;
    const auto definition = doc.FindMember(name.c_str());
    if (definition == doc.MemberEnd() || !definition->value.IsObject()) continue;
    FieldTypeMap map;
    const auto fields = definition->value.FindMember("fields");
    const auto types = definition->value.FindMember("type");
    if (fields != definition->value.MemberEnd() && types != definition->value.MemberEnd() &&
        fields->value.IsArray() && types->value.IsArray() &&
        fields->value.Size() == types->value.Size()) {
      for (rapidjson::SizeType j = 0; j < fields->value.Size(); ++j) {
        if (fields->value[j].IsString() && types->value[j].IsString()) {
          map[cut(fields->value[j])] = cut(types->value[j]);
        }
      }
    }
    e.structs[name] = map;
  }
  return e;
}

void check_lookups(ClassDataType& registry) {
  const FunctionMap functions = registry.functionStructNames;
  const StructMap structs = registry.structFieldTypes;
  for (const auto& [id, name] : functions) {
    const FieldTypeMap& oms = registry.GetOMS(id);
    const auto it = registry.structFieldTypes.find(name);
    if (it == registry.structFieldTypes.end()) {
      RPJSON_FUZZ_CHECK(&oms == &registry.emptyFieldTypes);
    } else {
      RPJSON_FUZZ_CHECK(&oms == &it->second);
      // The fields of each struct are checked once below; through the id,
      // one is enough to show the way.
      if (!it->second.empty()) {
        const auto& [field, type] = *it->second.begin();
        RPJSON_FUZZ_CHECK(registry.GetClassType(id, field.c_str()) == type);
      }
    }
    RPJSON_FUZZ_CHECK(&registry.GetOMS(name.c_str()) == &oms);
  }
  for (const auto& [name, map] : structs) {
    for (const auto& [field, type] : map) {
      RPJSON_FUZZ_CHECK(registry.GetClassType(name.c_str(), field.c_str()) == type);
    }
    RPJSON_FUZZ_CHECK(registry.GetClassType(name.c_str(), "\x01no such field").empty());
  }
  RPJSON_FUZZ_CHECK(&registry.GetOMS("\x01no such struct") == &registry.emptyFieldTypes);
  RPJSON_FUZZ_CHECK(registry.GetClassType("\x01no such struct", "x").empty());
  RPJSON_FUZZ_CHECK(registry.emptyFieldTypes.empty());
  RPJSON_FUZZ_CHECK(registry.functionStructNames == functions);
  RPJSON_FUZZ_CHECK(registry.structFieldTypes == structs);
}

// A file of this process's own in the temporary directory, removed at exit.
const std::string& schema_file_path() {
  static const std::string path = [] {
    std::error_code error;
    std::random_device random;
    const auto dir = std::filesystem::temp_directory_path(error);
    return (dir /
            ("rpjson_fuzz_schema_" + std::to_string(random()) + std::to_string(random()) + ".json"))
        .string();
  }();
  return path;
}

void remove_schema_file() {
  std::error_code error;
  std::filesystem::remove(schema_file_path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = rpjson::fuzz::up_to_nul(bytes);
  rapidjson::Document parsed;
  const bool parsed_ok = rpjson::fuzz::oracle_parse(text.c_str(), &parsed);

  ClassDataType registry;
  RPJSON_FUZZ_CHECK(registry.GetFromString(kBaseSchema) == 0);
  rapidjson::Document document_before;
  document_before.CopyFrom(registry.document, document_before.GetAllocator());
  const Expected expected =
      expected_load(parsed_ok, parsed, registry.functionStructNames, registry.structFieldTypes);

  const int result = registry.GetFromString(bytes.c_str());
  RPJSON_FUZZ_CHECK(result == expected.result);
  RPJSON_FUZZ_CHECK(registry.functionStructNames == expected.functions);
  RPJSON_FUZZ_CHECK(registry.structFieldTypes == expected.structs);
  if (expected.document_replaced) {
    RPJSON_FUZZ_CHECK(rpjson::fuzz::same_value(registry.document, parsed));
  } else {
    RPJSON_FUZZ_CHECK(rpjson::fuzz::same_value(registry.document, document_before));
  }
  check_lookups(registry);

  // Loading the held document again changes nothing more.
  RPJSON_FUZZ_CHECK(registry.ParseJson() == (expected.document_replaced ? result : 0));
  RPJSON_FUZZ_CHECK(registry.functionStructNames == expected.functions);
  RPJSON_FUZZ_CHECK(registry.structFieldTypes == expected.structs);

  // The same bytes from a file.
  // The path first, so that it outlives the handler that removes its file.
  const std::string& path = schema_file_path();
  static const bool cleanup_registered = std::atexit(remove_schema_file) == 0;
  (void)cleanup_registered;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ClassDataType from_file;
  RPJSON_FUZZ_CHECK(from_file.GetFromString(kBaseSchema) == 0);
  RPJSON_FUZZ_CHECK(from_file.GetFromFile(path.c_str()) == result);
  RPJSON_FUZZ_CHECK(from_file.functionStructNames == expected.functions);
  RPJSON_FUZZ_CHECK(from_file.structFieldTypes == expected.structs);
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs = hostile_json_texts();
  const std::string zero(1, '\0');
  inputs.push_back("");
  inputs.push_back("{");
  inputs.push_back(std::string(kBaseSchema) + zero + "garbage");
  inputs.push_back("{\"functionid\":[1]," + zero + "\"struct_name\":[\"A\"]}");
  // 100,000 function ids naming one struct of 100,000 fields.
  std::string ids, names, fields, types;
  for (int i = 0; i < 100000; ++i) {
    ids += (i ? "," : "") + std::to_string(i * 7919 - 400000000);
    names += i ? ",\"big\"" : "\"big\"";
    fields += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    types += i ? ",\"int\"" : "\"int\"";
  }
  inputs.push_back("{\"functionid\":[" + ids + "],\"struct_name\":[" + names +
                   "],\"big\":{\"fields\":[" + fields + "],\"type\":[" + types + "]}}");
  // Function ids at and beyond the 64-bit limits and with huge exponents.
  inputs.push_back(
      "{\"functionid\":[9223372036854775807,-9223372036854775808,18446744073709551615,"
      "18446744073709551616,4294967297,1e308,0." +
      std::string(10000, '0') +
      "1],"
      "\"struct_name\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"],\"a\":{\"fields\":[\"x\"],"
      "\"type\":[\"int\"]}}");
  return inputs;
}
