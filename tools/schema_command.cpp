// rpjson schema: what the schema holds, all function ids or one struct.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "emit_cpp.h"
#include "io.h"
#include "rpjson/registry.h"
#include "schema_setup.h"
#include "table.h"
#include "text.h"

namespace rpjson::tool {

namespace {

constexpr const char kDefaultNamespace[] = "rpjson_schema";

void print_function_ids(const ClassDataType& registry) {
  std::vector<int> ids;
  for (const auto& entry : registry.functionStructNames) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  Table table;
  table.add_column("functionid", Table::Align::kRight);
  table.add_column("struct", Table::Align::kLeft);
  table.add_column("fields", Table::Align::kRight);
  std::vector<std::vector<std::string>> rows;
  for (int id : ids) {
    const std::string& name = registry.functionStructNames.at(id);
    const auto it = registry.structFieldTypes.find(name);
    const std::size_t count = it == registry.structFieldTypes.end() ? 0 : it->second.size();
    rows.push_back({std::to_string(id), escape_controls(name), std::to_string(count)});
    table.measure(rows.back());
  }
  std::string out = table.header();
  for (const auto& row : rows) out += table.row(row);
  write_out(out);
}

void print_struct(const LoadedSchema& schema, const std::string& name) {
  const ClassDataType& registry = *schema.registry;
  std::vector<int> ids;
  for (const auto& entry : registry.functionStructNames) {
    if (entry.second == name) ids.push_back(entry.first);
  }
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> id_texts;
  for (int id : ids) id_texts.push_back(std::to_string(id));
  const std::vector<std::string> fields = schema.ordered_fields(name);

  std::string out;
  out += "functionid  " + join(id_texts, " ") + "\n";
  out += "struct      " + escape_controls(name) + "\n";
  out += "fields      " + std::to_string(fields.size()) + "\n";
  if (!fields.empty()) {
    const auto it = registry.structFieldTypes.find(name);
    Table table;
    table.add_column("field", Table::Align::kLeft);
    table.add_column("type", Table::Align::kLeft);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& field : fields) {
      rows.push_back({escape_controls(field), escape_controls(it->second.at(field))});
      table.measure(rows.back());
    }
    out += "\n" + table.header();
    for (const auto& row : rows) out += table.row(row);
  }
  write_out(out);
}

// The struct that `wanted`, a function id or a struct name, names: false
// when the schema holds neither.
bool find_struct(const ClassDataType& registry, const std::string& wanted, std::string* name) {
  int id = 0;
  if (parse_int32(wanted, &id) && registry.functionStructNames.count(id) != 0) {
    *name = registry.functionStructNames.at(id);
    return true;
  }
  bool listed = registry.structFieldTypes.count(wanted) != 0;
  for (const auto& entry : registry.functionStructNames) listed = listed || entry.second == wanted;
  if (listed) *name = wanted;
  return listed;
}

void report_unknown(const std::string& wanted) {
  report(kSchemaCommand, escape_controls(wanted) + ": no such function id or struct in the schema");
}

// The structs of the schema for --emit-cpp, each with its function ids and
// fields: those of `chosen`, or all when it is empty, in the order of their
// lowest function id (structs that no id names last, by name).
std::vector<CppStruct> structs_to_emit(const LoadedSchema& schema,
                                       const std::set<std::string>& chosen) {
  const ClassDataType& registry = *schema.registry;
  std::map<std::string, std::vector<int>> ids_of;
  for (const auto& entry : registry.structFieldTypes) ids_of[entry.first];
  for (const auto& entry : registry.functionStructNames) {
    ids_of[entry.second].push_back(entry.first);
  }
  std::vector<CppStruct> structs;
  for (auto& entry : ids_of) {
    if (!chosen.empty() && chosen.count(entry.first) == 0) continue;
    std::sort(entry.second.begin(), entry.second.end());
    CppStruct definition{entry.first, entry.second, {}};
    const FieldTypeMap& types = schema.registry->GetOMS(entry.first.c_str());
    for (const std::string& field : schema.ordered_fields(entry.first)) {
      definition.fields.emplace_back(field, types.at(field));
    }
    structs.push_back(std::move(definition));
  }
  std::stable_sort(structs.begin(), structs.end(), [](const CppStruct& a, const CppStruct& b) {
    if (a.function_ids.empty() || b.function_ids.empty()) {
      return !a.function_ids.empty() && b.function_ids.empty();
    }
    return a.function_ids[0] < b.function_ids[0];
  });
  return structs;
}

int emit_cpp(const ParsedArgs& parsed, const LoadedSchema& schema) {
  std::set<std::string> chosen;
  for (const std::string& wanted : parsed.operands) {
    std::string name;
    if (!find_struct(*schema.registry, wanted, &name)) {
      report_unknown(wanted);
      return kExitBadInput;
    }
    chosen.insert(name);
  }
  CppHeaderOptions options;
  options.name_space = parsed.last("namespace", kDefaultNamespace);
  options.schema_files = parsed.all("schema");
  options.version = RPJSON_TOOL_VERSION;
  std::string header;
  std::string error;
  if (!emit_cpp_header(structs_to_emit(schema, chosen), options, &header, &error)) {
    report(kSchemaCommand, escape_controls(error));
    return kExitBadInput;
  }
  if (!parsed.has("output")) {
    write_out(header);
    return kExitOk;
  }
  const std::string path = parsed.last("output");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(header.data(), static_cast<std::streamsize>(header.size()));
  if (file) file.close();
  if (!file) {
    report(kSchemaCommand, escape_controls(path) + ": cannot write the header");
    return kExitBadInput;
  }
  return kExitOk;
}

int run_schema(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {
      {"schema", true}, {"emit-cpp", false}, {"output", true}, {"namespace", true}};
  CommandLine line;
  if (!parse_command_line(kSchemaCommand, args, kOptions, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  const bool emit = parsed.has("emit-cpp");
  if (!emit && (parsed.has("output") || parsed.has("namespace"))) {
    return usage_error(kSchemaCommand, "--output and --namespace go with --emit-cpp");
  }
  if (!emit && parsed.operands.size() > 1) {
    return usage_error(kSchemaCommand, "give at most one function id or struct name");
  }
  if (emit && !is_cpp_namespace(parsed.last("namespace", kDefaultNamespace))) {
    return usage_error(kSchemaCommand, "--namespace: '" + parsed.last("namespace") +
                                           "' is not a namespace name such as a or a::b");
  }
  if (emit && parsed.has("output") && parsed.last("output").empty()) {
    return usage_error(kSchemaCommand, "--output: give a file name");
  }
  std::string error;
  LoadedSchema schema;
  if (!load_schema(parsed.all("schema"), &schema, &error)) {
    report(kSchemaCommand, error);
    return kExitBadInput;
  }
  if (emit) return emit_cpp(parsed, schema);
  const ClassDataType& registry = *schema.registry;
  if (parsed.operands.empty()) {
    print_function_ids(registry);
    return kExitOk;
  }
  std::string name;
  if (!find_struct(registry, parsed.operands[0], &name)) {
    report_unknown(parsed.operands[0]);
    return kExitBadInput;
  }
  print_struct(schema, name);
  return kExitOk;
}

}  // namespace

const Command kSchemaCommand = {
    "schema",
    "rpjson schema [--schema FILE]... [ID|STRUCT]\n"
    "       rpjson schema --emit-cpp [--schema FILE]... [--output FILE] [--namespace NS] "
    "[ID|STRUCT]...",
    "list the schema's function ids, or one struct's fields",
    "Without an argument, lists every function id of the schema with its\n"
    "struct name and field count, sorted by id. With a function id or a struct\n"
    "name, prints the function ids that name the struct and its fields with\n"
    "their type names, in the order of the schema document.\n"
    "\n"
    "With --emit-cpp, writes a C++17 header instead: in namespace NS, a struct\n"
    "per schema struct (those named by the ids and struct names given, or all),\n"
    "with a member per field of a decoded type, a flag has_<member> for each,\n"
    "and the function ids, struct name, field names and type names as\n"
    "constants. Identifiers keep ASCII letters and digits; any other run of\n"
    "bytes becomes one '_'; 'n' goes before one that would start with a digit\n"
    "or '_', and '_' after a C++ keyword or std.\n"
    "\n"
    "Options:\n"
    "  --schema FILE     read the schema document FILE instead of the built-in\n"
    "                    one; several are merged in the order given\n"
    "  --emit-cpp        write the C++ header\n"
    "  --output FILE     write the header to FILE, not to standard output\n"
    "  --namespace NS    the header's namespace, such as a or a::b (default\n"
    "                    rpjson_schema)\n"
    "\n"
    "Exit status: 0 on success, 1 when the schema does not load or holds no\n"
    "such id or struct, when two structs or two fields of a struct give the\n"
    "same identifier, or when the output cannot be written, 2 on a usage\n"
    "error.\n",
    run_schema};

}  // namespace rpjson::tool
