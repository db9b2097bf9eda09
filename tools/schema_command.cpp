// rpjson schema: what the schema holds, all function ids or one struct; a
// C++ header of its structs; the faults of a schema document; the built-in
// document itself.
#include <algorithm>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "emit_cpp.h"
#include "io.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "schema_check.h"
#include "schema_setup.h"
#include "table.h"
#include "text.h"

namespace rpjson::tool {

namespace {

// run_schema checks the --namespace value against this default and emit_cpp writes with it, so
// both must pass the same constant or the name checked would not be the name written.
constexpr const char kDefaultNamespace[] = "rpjson_schema";

// Ids are copied out of the registry's map and sorted, so the listing does not depend on the map's
// own order. Rows are built and measured in a first pass and rendered in a second, because the
// column widths depend on all of them.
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
    // An id can name a struct that no document defines. Such a struct has no entry in
    // structFieldTypes, so it is looked up with find and shown with 0 fields, where at() would
    // throw.
    const auto it = registry.structFieldTypes.find(name);
    const std::size_t count = it == registry.structFieldTypes.end() ? 0 : it->second.size();
    rows.push_back({std::to_string(id), escape_controls(name), std::to_string(count)});
    table.measure(rows.back());
  }
  std::string out = table.header();
  for (const auto& row : rows) out += table.row(row);
  write_out(out);
}

// Expects a name that find_struct has accepted. The struct may still have no function id, which
// leaves the first line without a value, or no fields, which leaves out the table.
void print_struct(const LoadedSchema& schema, const std::string& name) {
  const ClassDataType& registry = *schema.registry;
  std::vector<int> ids;
  // The registry maps ids to names only, so the reverse lookup scans every entry. Several ids may
  // name one struct: 50001 and 50009 both naming it give "functionid  50001 50009".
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
  // The iterator below is dereferenced without an end() test of its own. It relies on this guard:
  // a non-empty field list means that the registry holds a field map for the struct.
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
  // An id is tried first, but a number that no id matches still falls through to the name lookup.
  // A struct named "123" is therefore found by that name unless the schema also lists function id
  // 123, which then wins.
  int id = 0;
  if (parse_int32(wanted, &id) && registry.functionStructNames.count(id) != 0) {
    *name = registry.functionStructNames.at(id);
    return true;
  }
  // Either map alone may know a struct: one that is listed but not defined stands only among the
  // function ids' names, so both are searched. On failure `*name` is left as it was.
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
  // An ordered map, so the structs start out sorted by name. The stable sort at the end keeps that
  // order among the structs without ids.
  std::map<std::string, std::vector<int>> ids_of;
  // Indexing creates an empty id list for each defined struct, so one that no function id names is
  // still emitted. The next loop adds the ids, and with them any struct that is listed but has no
  // definition.
  for (const auto& entry : registry.structFieldTypes) ids_of[entry.first];
  for (const auto& entry : registry.functionStructNames) {
    ids_of[entry.second].push_back(entry.first);
  }
  std::vector<CppStruct> structs;
  for (auto& entry : ids_of) {
    // An empty set stands for all structs, not for none. emit_cpp returns on the first operand it
    // cannot resolve, so the set is empty here only when no operand was given.
    if (!chosen.empty() && chosen.count(entry.first) == 0) continue;
    // Must come before the copy into the definition: the comparator below takes function_ids[0] as
    // the struct's lowest id.
    std::sort(entry.second.begin(), entry.second.end());
    CppStruct definition{entry.first, entry.second, {}};
    // ordered_fields takes its names from this same GetOMS map, so at() finds each of them.
    const FieldTypeMap& types = schema.registry->GetOMS(entry.first.c_str());
    for (const std::string& field : schema.ordered_fields(entry.first)) {
      definition.fields.emplace_back(field, types.at(field));
    }
    structs.push_back(std::move(definition));
  }
  // Structs with ids go before those without, and two without ids compare equal, which the
  // ordering needs to be consistent. With A holding id 7, B none and C id 3, the result is C, A,
  // B. Two structs cannot share a lowest id, since the registry maps an id to one name.
  std::stable_sort(structs.begin(), structs.end(), [](const CppStruct& a, const CppStruct& b) {
    if (a.function_ids.empty() || b.function_ids.empty()) {
      return !a.function_ids.empty() && b.function_ids.empty();
    }
    return a.function_ids[0] < b.function_ids[0];
  });
  return structs;
}

// Resolves the operands, builds the whole header in memory and only then opens the output. An
// unknown operand or a header that cannot be generated thus leaves an existing output file
// untouched.
int emit_cpp(const ParsedArgs& parsed, const LoadedSchema& schema) {
  // A set, so a struct given by name and again by one of its ids is emitted once.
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
  // Fails, for instance, when two structs or two fields of a struct give the same C++ identifier.
  // The message may quote names from the schema, so control characters are escaped before it is
  // reported.
  if (!emit_cpp_header(structs_to_emit(schema, chosen), options, &header, &error)) {
    report(kSchemaCommand, escape_controls(error));
    return kExitBadInput;
  }
  if (!parsed.has("output")) {
    write_out(header);
    return kExitOk;
  }
  const std::string path = parsed.last("output");
  // Binary mode keeps the header's line ends the same on every platform. Opening with trunc
  // discards the old contents at once.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(header.data(), static_cast<std::streamsize>(header.size()));
  // Closing flushes what is still buffered, so a full disk may show up only here. The stream's
  // state is therefore tested after the close, and that one test also covers a failed open or
  // write.
  if (file) file.close();
  if (!file) {
    report(kSchemaCommand, escape_controls(path) + ": cannot write the header");
    return kExitBadInput;
  }
  return kExitOk;
}

// --check: each document on its own, every finding on standard error, and
// a line of what it holds on standard output when it has no fault.
bool check_document(const std::string& operand) {
  // The label starts every message about this document, so results stay attributable when several
  // are checked in one run.
  const std::string label = input_label(operand);
  std::string text;
  std::string error;
  if (!read_input(operand, &text, &error)) {
    report(kSchemaCommand, label + ": " + error);
    return false;
  }
  SchemaCheck check;
  // Running out of memory on one document is reported and returned as a failure of that document,
  // like an unreadable input, so the exception does not leave this function.
  try {
    check = check_schema(label, text);
  } catch (const std::bad_alloc&) {
    report(kSchemaCommand, label + ": out of memory");
    return false;
  }
  // Findings of both kinds are printed before the verdict. Only the fault count decides the
  // result: a document with nothing but warnings still gets its ok line and returns true.
  for (const SchemaFinding& finding : check.findings) {
    report(kSchemaCommand, finding.text(true));
  }
  // Carries its own leading comma and is empty without warnings, so it can be appended as it is to
  // either summary line.
  const std::string warnings =
      check.warnings() == 0 ? std::string() : ", " + counted(check.warnings(), "warning");
  if (check.faults() > 0) {
    // A text that does not parse has its one message, as everywhere else.
    if (check.parsed) {
      report(kSchemaCommand, label + ": " + counted(check.faults(), "fault") + warnings);
    }
    return false;
  }
  write_out(label + ": ok: " + counted(check.function_ids, "function id") + ", " +
            counted(check.structs, "struct") + ", " + counted(check.fields, "field") + warnings +
            "\n");
  return true;
}

// The modes other than listing, each exclusive of the others.
const char* const kModes[] = {"check", "dump", "emit-cpp"};

// Rejects bad option combinations before any schema is loaded. --check and --dump then return
// early without loading a schema into the registry; listing and --emit-cpp share the load that
// follows. Usage mistakes go through usage_error, while a bad schema, an unknown operand or a
// failed write gives kExitBadInput.
int run_schema(const std::vector<std::string>& args) {
  // The flag says whether the option takes a value, as --schema FILE, --output FILE and
  // --namespace NS do.
  static const std::vector<OptionInfo> kOptions = {
      {"schema", true},    {"no-builtin", false}, {"emit-cpp", false}, {"output", true},
      {"namespace", true}, {"check", false},      {"dump", false}};
  CommandLine line;
  // False ends the command here, with the status that the parser left in `line`.
  if (!parse_command_line(kSchemaCommand, args, kOptions, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  std::vector<std::string> modes;
  // Collected in the order of kModes, whatever the order on the command line: --dump --check is
  // reported as "--check and --dump exclude each other".
  for (const char* mode : kModes) {
    if (parsed.has(mode)) modes.push_back(std::string("--") + mode);
  }
  if (modes.size() > 1)
    return usage_error(kSchemaCommand, join(modes, " and ") + " exclude each other");
  const bool emit = parsed.has("emit-cpp");
  if (!emit && (parsed.has("output") || parsed.has("namespace"))) {
    return usage_error(kSchemaCommand, "--output and --namespace go with --emit-cpp");
  }
  // At most one mode is left at this point, and here it is --check or --dump, so modes[0] exists
  // and is the option to name in the message.
  if ((parsed.has("check") || parsed.has("dump")) &&
      (parsed.has("schema") || parsed.has("no-builtin"))) {
    return usage_error(kSchemaCommand, modes[0] +
                                           " reads no other schema: --schema and --no-builtin go "
                                           "with listing and --emit-cpp");
  }
  if (parsed.has("check")) return for_each_input(line.inputs(), check_document);
  if (parsed.has("dump")) {
    if (!parsed.operands.empty()) return usage_error(kSchemaCommand, "--dump takes no operand");
    // Taken straight from the library and not from a loaded registry, so the text printed is the
    // document itself and not a reconstruction.
    const std::string text = GetJsonDataFile();
    if (text.empty()) {
      report(kSchemaCommand, "the built-in schema is missing from the library");
      return kExitBadInput;
    }
    write_out(text);
    return kExitOk;
  }
  // Only listing is limited to one operand; --emit-cpp accepts any number, and --check and --dump
  // have already returned.
  if (!emit && parsed.operands.size() > 1) {
    return usage_error(kSchemaCommand, "give at most one function id or struct name");
  }
  // The message below reads the option without a default, because only a value given by the user
  // can fail here: the default is itself a valid name.
  if (emit && !is_cpp_namespace(parsed.last("namespace", kDefaultNamespace))) {
    return usage_error(kSchemaCommand, "--namespace: '" + parsed.last("namespace") +
                                           "' is not a namespace name such as a or a::b");
  }
  // An empty name is caught here as a usage error. Left to emit_cpp, it would count as a failed
  // write, with a different exit status and only after the schema had loaded.
  if (emit && parsed.has("output") && parsed.last("output").empty()) {
    return usage_error(kSchemaCommand, "--output: give a file name");
  }
  SchemaSources sources;
  std::string error;
  // Fails when --no-builtin is given without --schema. That is a mistake in the command line,
  // hence usage_error, unlike a document that load_schema refuses.
  if (!schema_sources(parsed, &sources, &error)) return usage_error(kSchemaCommand, error);
  LoadedSchema schema;
  if (!load_schema(sources, &schema, &error)) {
    report(kSchemaCommand, error);
    return kExitBadInput;
  }
  // Warnings do not affect the exit status. They go to standard error, so a header or listing on
  // standard output stays usable by another program.
  for (const std::string& warning : schema.warnings) report(kSchemaCommand, warning);
  if (emit) return emit_cpp(parsed, schema);
  const ClassDataType& registry = *schema.registry;
  if (parsed.operands.empty()) {
    print_function_ids(registry);
    return kExitOk;
  }
  // Resolving to a name first lets print_struct show all ids of the struct, including when the
  // operand was just one of them.
  std::string name;
  if (!find_struct(registry, parsed.operands[0], &name)) {
    report_unknown(parsed.operands[0]);
    return kExitBadInput;
  }
  print_struct(schema, name);
  return kExitOk;
}

}  // namespace

// The initialiser is positional: command name, usage lines, short summary, long help, then the
// function to run. The help states the exit statuses, the default namespace and which modes
// exclude each other as plain text, so a change to run_schema or kDefaultNamespace has to be
// repeated there.
const Command kSchemaCommand = {
    "schema",
    "rpjson schema [--schema FILE]... [--no-builtin] [ID|STRUCT]\n"
    "       rpjson schema --emit-cpp [--schema FILE]... [--no-builtin] [--output FILE] "
    "[--namespace NS] [ID|STRUCT]...\n"
    "       rpjson schema --check [FILE|-]...\n"
    "       rpjson schema --dump",
    "list the schema's function ids, or one struct's fields; check a schema",
    "Without an argument, lists every function id of the schema with its\n"
    "struct name and field count, sorted by id. With a function id or a struct\n"
    "name, prints the function ids that name the struct and its fields with\n"
    "their type names, in the order of the schema document.\n"
    "\n"
    "A schema document is one JSON object, such as\n"
    "\n"
    "  {\"functionid\": [50001, 50009],\n"
    "   \"struct_name\": [\"stock_capital\", \"stock_capital\"],\n"
    "   \"stock_capital\": {\"fields\": [\"investunit_id\", \"currency_code\"],\n"
    "                     \"type\": [\"int\", \"string\"]}}\n"
    "\n"
    "The n-th function id names the n-th struct, and several may name one. Each\n"
    "struct listed is a member of the root named by it, whose \"fields\" and\n"
    "\"type\" (singular) pair field names with type names by position. A type\n"
    "name is int or long (a 32-bit int), unsigned_int or unsigned_long (a\n"
    "32-bit unsigned int), double (rounded to 5 decimals) or string; the values\n"
    "of a field of any other type name are left out. Other keys are ignored.\n"
    "\n"
    "The schema is the built-in one with the documents of --schema merged into\n"
    "it in order, as the library's loads merge: a function id listed again is\n"
    "re-pointed, a struct listed and defined again has its fields replaced as\n"
    "a whole, and nothing else changes. (--schema used to replace the built-in\n"
    "schema; --no-builtin does that now.) A document that does not load is an\n"
    "error; one that loads but defines a struct of no fields, or a type name\n"
    "other than the six, is warned about on standard error, once, with its\n"
    "line.\n"
    "\n"
    "With --emit-cpp, writes a C++17 header instead: in namespace NS, a struct\n"
    "per schema struct (those named by the ids and struct names given, or all),\n"
    "with a member per field of a decoded type, a flag has_<member> for each,\n"
    "and the function ids, struct name, field names and type names as\n"
    "constants; each struct's Members() pairs each member with its flag, and\n"
    "the tuple Structs lists every struct, for rpjson/typed_rows.h, which\n"
    "decodes rows into them (in CMake, rpjson_generate_structs runs this\n"
    "command when a target is built). Identifiers keep ASCII letters and\n"
    "digits; any other run of bytes becomes one '_'; 'n' goes before one that\n"
    "would start with a digit or '_', and '_' after a C++ keyword or std.\n"
    "\n"
    "With --check, reads each FILE (standard input for - or none) as a schema\n"
    "document on its own and prints on standard error every fault, as\n"
    "FILE:LINE: what is wrong: a syntax error; a key that the loader does not\n"
    "read (\"types\" for \"type\"); \"functionid\" and \"struct_name\", or\n"
    "\"fields\" and \"type\", of different lengths, missing or not arrays; an\n"
    "element of the wrong kind; a function id beyond 32 bits or listed twice;\n"
    "a function id whose struct the document does not define; a key or a field\n"
    "name that stands twice; a type name other than the six; a struct that\n"
    "loads with no fields. Warnings, which change nothing, are a struct\n"
    "defined with empty \"fields\" and \"type\" and a definition that no\n"
    "function id lists. A document without a fault gets \"FILE: ok:\" and what\n"
    "it holds on standard output.\n"
    "\n"
    "With --dump, prints the built-in schema document as the library holds it,\n"
    "byte for byte: a start for a schema of one's own.\n"
    "\n"
    "Options:\n"
    "  --schema FILE     merge the schema document FILE into the built-in one;\n"
    "                    several are merged in the order given\n"
    "  --no-builtin      leave the built-in schema out: only the documents of\n"
    "                    --schema count\n"
    "  --emit-cpp        write the C++ header\n"
    "  --output FILE     write the header to FILE, not to standard output\n"
    "  --namespace NS    the header's namespace, such as a or a::b (default\n"
    "                    rpjson_schema)\n"
    "  --check           check schema documents for faults\n"
    "  --dump            print the built-in schema document\n"
    "\n"
    "Exit status: 0 on success, 1 when the schema does not load or holds no\n"
    "such id or struct, when two structs or two fields of a struct give the\n"
    "same identifier, when a document checked has a fault, or when the output\n"
    "cannot be written, 2 on a usage error.\n",
    run_schema};

}  // namespace rpjson::tool
