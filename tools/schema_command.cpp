// rpjson schema: what the schema holds, all function ids or one struct.
#include <algorithm>
#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "io.h"
#include "rpjson/registry.h"
#include "schema_setup.h"
#include "table.h"
#include "text.h"

namespace rpjson::tool {

namespace {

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

int run_schema(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {{"schema", true}};
  CommandLine line;
  if (!parse_command_line(kSchemaCommand, args, kOptions, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  std::string error;
  if (parsed.operands.size() > 1) {
    return usage_error(kSchemaCommand, "give at most one function id or struct name");
  }
  LoadedSchema schema;
  if (!load_schema(parsed.all("schema"), &schema, &error)) {
    report(kSchemaCommand, error);
    return kExitBadInput;
  }
  const ClassDataType& registry = *schema.registry;
  if (parsed.operands.empty()) {
    print_function_ids(registry);
    return kExitOk;
  }
  const std::string& wanted = parsed.operands[0];
  int id = 0;
  if (parse_int32(wanted, &id) && registry.functionStructNames.count(id) != 0) {
    print_struct(schema, registry.functionStructNames.at(id));
    return kExitOk;
  }
  bool listed = registry.structFieldTypes.count(wanted) != 0;
  for (const auto& entry : registry.functionStructNames) listed = listed || entry.second == wanted;
  if (!listed) {
    report(kSchemaCommand,
           escape_controls(wanted) + ": no such function id or struct in the schema");
    return kExitBadInput;
  }
  print_struct(schema, wanted);
  return kExitOk;
}

}  // namespace

const Command kSchemaCommand = {
    "schema", "rpjson schema [--schema FILE]... [ID|STRUCT]",
    "list the schema's function ids, or one struct's fields",
    "Without an argument, lists every function id of the schema with its\n"
    "struct name and field count, sorted by id. With a function id or a struct\n"
    "name, prints the function ids that name the struct and its fields with\n"
    "their type names, in the order of the schema document.\n"
    "\n"
    "Options:\n"
    "  --schema FILE   read the schema document FILE instead of the built-in\n"
    "                  one; several are merged in the order given\n"
    "\n"
    "Exit status: 0 on success, 1 when the schema does not load or holds no\n"
    "such id or struct, or when the output cannot be written, 2 on a usage\n"
    "error.\n",
    run_schema};

}  // namespace rpjson::tool
