// rpjson decode: response envelopes -> head and rows, as a table or as JSON.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "args.h"
#include "commands.h"
#include "io.h"
#include "json_diagnosis.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "schema_setup.h"
#include "table.h"
#include "text.h"

namespace rpjson::tool {

namespace {

struct DecodeOptions {
  bool json = false;
  bool raw = false;
};

// One envelope of an input: the whole input, or one line of JSON Lines.
struct Record {
  std::size_t begin = 0;
  std::size_t length = 0;
  std::size_t line = 1;  // the line where the record starts
  bool whole = true;     // the record is the whole input
};

// What a decoded envelope leaves for printing once its object is gone.
struct Decoded {
  int functionid = 0;
  int type = 0;
  int count = 0;
  int index = 0;
  std::string user;
  std::string timestamp;
  std::string guid;
  int error_no = 0;
  std::string error_info;
  std::vector<std::string> fields;  // distinct names of "fields", in order
  std::vector<std::string> types;   // their schema type names ("" if none)
  std::vector<boost::shared_ptr<ValueRow>> rows;
};

// The problems worth a word on standard error that do not stop a decode,
// gathered over one input and printed once.
struct InputNotes {
  // function id -> fields the schema lacks, in the order first seen
  std::map<int, std::vector<std::string>> lacking;
  // function id -> "field (type)" whose type name does not decode
  std::map<int, std::vector<std::string>> undecodable;
  // (function id, field) -> values whose JSON kind does not fit the type
  std::map<std::pair<int, std::string>, std::size_t> misfits;
  std::map<std::pair<int, std::string>, std::string> misfit_types;
  std::size_t skipped_rows = 0;  // elements of "data" that are not arrays
  std::size_t long_rows = 0;     // rows with more values than "fields" names
};

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

void add_once(std::vector<std::string>* list, const std::string& item) {
  for (const std::string& existing : *list) {
    if (existing == item) return;
  }
  list->push_back(item);
}

bool is_integer_type(const std::string& type) {
  return type == "int" || type == "long" || type == "unsigned_int" || type == "unsigned_long";
}
bool is_known_type(const std::string& type) {
  return is_integer_type(type) || type == "double" || type == "string";
}

// Whether a JSON element is of the kind that its type name decodes.
bool fits(const rapidjson::Value& value, const std::string& type) {
  if (is_integer_type(type)) return value.IsInt64() || value.IsUint64();
  if (type == "double") return value.IsNumber();
  if (type == "string") return value.IsString();
  return true;
}

// "N values are not integers" / "1 value is not an integer".
std::string misfit_text(const std::string& type, std::size_t count) {
  const char* kind = is_integer_type(type) ? "integer" : type == "double" ? "number" : "string";
  if (count == 1) return std::string("1 value is not ") + (kind[0] == 'i' ? "an " : "a ") + kind;
  return std::to_string(count) + " values are not " + kind + "s";
}

std::string struct_label(const ClassDataType& registry, int functionid) {
  const auto it = registry.functionStructNames.find(functionid);
  return it == registry.functionStructNames.end() ? std::string() : escape_controls(it->second);
}

std::string function_label(const ClassDataType& registry, int functionid) {
  const std::string name = struct_label(registry, functionid);
  std::string label = "function id " + std::to_string(functionid);
  if (!name.empty()) label += " (" + name + ")";
  return label;
}

// Splits an input into its envelopes. The input is one envelope when it
// parses as one JSON text, or when no line of it is a JSON object by
// itself; otherwise it is JSON Lines and each non-blank line is one.
std::vector<Record> split_records(const std::string& text) {
  Record whole;
  whole.length = text.size();
  if (text.find('\0') == std::string::npos && is_string_parse_ok(text.c_str()) == 0) {
    return {whole};
  }
  std::vector<Record> lines;
  bool any_object = false;
  std::size_t line_number = 1;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::size_t first = begin;
    std::size_t last = end;
    while (first < last && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r')) {
      ++first;
    }
    while (last > first &&
           (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) {
      --last;
    }
    if (first < last) {
      Record record;
      record.begin = begin;
      record.length = end - begin;
      record.line = line_number;
      record.whole = false;
      lines.push_back(record);
      if (!any_object && text[first] == '{' && text[last - 1] == '}') {
        const std::string candidate = text.substr(first, last - first);
        any_object =
            candidate.find('\0') == std::string::npos && is_string_parse_ok(candidate.c_str()) == 0;
      }
    }
    if (end == text.size()) break;
    begin = end + 1;
    ++line_number;
  }
  if (lines.size() >= 2 && any_object) return lines;
  return {whole};
}

// Why ParseJson did not give a whole envelope (or gave 0 for JSON that is
// not one); empty when the envelope is complete.
std::string envelope_problem(const ResponseField& response, int parsed) {
  const rapidjson::Document& document = response.document;
  if (!document.IsObject()) return "not a response envelope: the root is not an object";
  const rapidjson::Value* message = member(document, "message");
  if (message == nullptr) return "not a response envelope: no \"message\" member";
  if (!message->IsObject()) return "not a response envelope: \"message\" is not an object";
  const rapidjson::Value* head = member(*message, "head");
  if (head == nullptr) return "\"message\" has no \"head\"";
  if (!head->IsObject()) return "\"head\" is not an object";
  // Integers: type, functionid, count, index; strings: user, timestamp, guid.
  static const struct {
    const char* name;
    bool integer;
  } kHeadMembers[] = {{"type", true},  {"functionid", true}, {"user", false}, {"timestamp", false},
                      {"count", true}, {"index", true},      {"guid", false}};
  std::string first_misfit;
  bool functionid_fits = true;
  for (const auto& expected : kHeadMembers) {
    const rapidjson::Value* value = member(*head, expected.name);
    if (value == nullptr) return std::string("\"head\" has no \"") + expected.name + "\"";
    const bool fits = expected.integer ? value->IsInt64() || value->IsUint64() : value->IsString();
    if (fits) continue;
    if (std::strcmp(expected.name, "functionid") == 0) functionid_fits = false;
    if (first_misfit.empty()) {
      first_misfit = std::string("\"") + expected.name + "\" is not " +
                     (expected.integer ? "an integer" : "a string");
    }
  }
  if (member(*message, "body") == nullptr) return "\"message\" has no \"body\"";
  // The schema is chosen by the function id: without an integer there is
  // nothing to decode by, whatever the library made of it.
  if (!functionid_fits) return "\"functionid\" is not an integer";
  // Another head member of the wrong kind is what the library refused.
  if (parsed != 0) return first_misfit.empty() ? "the envelope was not taken" : first_misfit;
  return std::string();
}

// Why GetValue refused the body.
std::string body_problem(const rapidjson::Value& body) {
  if (!body.IsObject()) return "\"body\" is not an object";
  if (member(body, "error_no") == nullptr) return "\"body\" has no \"error_no\"";
  if (member(body, "error_info") == nullptr) return "\"body\" has no \"error_info\"";
  const rapidjson::Value* fields = member(body, "fields");
  if (fields == nullptr) return "\"body\" has no \"fields\"";
  if (!fields->IsArray()) return "\"fields\" is not an array";
  const rapidjson::Value* data = member(body, "data");
  if (data == nullptr) return "\"body\" has no \"data\"";
  if (!data->IsArray()) return "\"data\" is not an array";
  return "the body does not decode";
}

// The names of "fields" and their schema types, and what does not fit.
void read_fields(const rapidjson::Value& body, const FieldTypeMap& schema, int functionid,
                 Decoded* decoded, std::vector<std::string>* column_types, InputNotes* notes) {
  const rapidjson::Value* fields = member(body, "fields");
  if (fields == nullptr || !fields->IsArray()) return;
  for (const auto& field : fields->GetArray()) {
    // A name is the string up to its first NUL, as the decoder takes it;
    // an element that is not a string names no column.
    std::string name = field.IsString() ? std::string(field.GetString()) : std::string();
    const auto it = schema.find(name);
    const std::string type = it == schema.end() ? std::string() : it->second;
    column_types->push_back(type);
    if (!field.IsString()) continue;
    if (it == schema.end()) {
      add_once(&notes->lacking[functionid], name);
    } else if (!is_known_type(type)) {
      add_once(&notes->undecodable[functionid], name + " (" + type + ")");
    }
    bool seen = false;
    for (const std::string& existing : decoded->fields) seen = seen || existing == name;
    if (!seen) {
      decoded->fields.push_back(name);
      decoded->types.push_back(type);
    }
  }
}

// Counts the elements of "data" that the decoder skips or cannot type.
void check_data(const rapidjson::Value& body, const std::vector<std::string>& column_types,
                const std::vector<std::string>& names, int functionid, InputNotes* notes) {
  const rapidjson::Value* data = member(body, "data");
  if (data == nullptr || !data->IsArray()) return;
  for (const auto& row : data->GetArray()) {
    if (!row.IsArray()) {
      ++notes->skipped_rows;
      continue;
    }
    if (row.Size() > column_types.size()) ++notes->long_rows;
    const std::size_t count = std::min<std::size_t>(row.Size(), column_types.size());
    for (std::size_t j = 0; j < count; ++j) {
      const std::string& type = column_types[j];
      if (!is_known_type(type) || fits(row[static_cast<rapidjson::SizeType>(j)], type)) continue;
      const auto key = std::make_pair(functionid, names[j]);
      ++notes->misfits[key];
      notes->misfit_types[key] = type;
    }
  }
}

// The field names of "fields" by position (non-strings as ""), for notes.
std::vector<std::string> positional_names(const rapidjson::Value& body) {
  std::vector<std::string> names;
  const rapidjson::Value* fields = member(body, "fields");
  if (fields == nullptr || !fields->IsArray()) return names;
  for (const auto& field : fields->GetArray()) {
    names.push_back(field.IsString() ? std::string(field.GetString()) : std::string());
  }
  return names;
}

// Decodes one envelope. Returns false with the reason in `error`.
bool decode_envelope(std::string& text, const LoadedSchema& schema, InputNotes* notes,
                     Decoded* decoded, std::string* error, JsonProblem* syntax) {
  if (text.find('\0') != std::string::npos) {
    *syntax = diagnose_json(text);
    return false;
  }
  ResponseField response;
  const int parsed = response.ParseJson(text);
  if (parsed != 0 && !response.document.IsObject()) {
    // The text did not parse: say where.
    *syntax = diagnose_json(text);
    if (!syntax->found) *error = "does not parse";
    return false;
  }
  *error = envelope_problem(response, parsed);
  if (!error->empty()) return false;

  ClassDataType& registry = *schema.registry;
  const int functionid = response.functionid;
  if (registry.functionStructNames.count(functionid) == 0) {
    *error = "function id " + std::to_string(functionid) + " is not in the schema";
    return false;
  }
  const FieldTypeMap& types = registry.GetOMS(functionid);
  const rapidjson::Value* fields = member(response.body, "fields");
  if (types.empty() && fields != nullptr && fields->IsArray() && !fields->Empty()) {
    *error = function_label(registry, functionid) + " has no fields in the schema";
    return false;
  }
  std::vector<std::string> column_types;
  read_fields(response.body, types, functionid, decoded, &column_types, notes);
  if (response.GetValue() != 0) {
    *error = body_problem(response.body);
    return false;
  }
  check_data(response.body, column_types, positional_names(response.body), functionid, notes);

  decoded->functionid = functionid;
  decoded->type = response.type;
  decoded->count = response.count;
  decoded->index = response.index;
  decoded->user = std::move(response.user);
  decoded->timestamp = std::move(response.timestamp);
  decoded->guid = std::move(response.guid);
  decoded->error_no = response.error_no;
  decoded->error_info = std::move(response.error_info);
  decoded->rows = std::move(response.rows);
  return true;
}

std::string format_double(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A value as a table cell.
std::string cell_text(const boost::any& value, bool raw) {
  if (const int* v = boost::any_cast<int>(&value)) return std::to_string(*v);
  if (const unsigned int* v = boost::any_cast<unsigned int>(&value)) return std::to_string(*v);
  if (const double* v = boost::any_cast<double>(&value)) return format_double(*v);
  if (const std::string* v = boost::any_cast<std::string>(&value)) {
    return escape_controls(received_text(*v, raw));
  }
  return "?";
}

void write_json_value(rpjson::Writer& writer, const boost::any& value, bool raw) {
  if (const int* v = boost::any_cast<int>(&value)) {
    writer.Int(*v);
  } else if (const unsigned int* v = boost::any_cast<unsigned int>(&value)) {
    writer.Uint(*v);
  } else if (const double* v = boost::any_cast<double>(&value)) {
    // JSON has no infinity: a double that rounding took out of range is null.
    if (std::isfinite(*v)) {
      writer.Double(*v);
    } else {
      writer.Null();
    }
  } else if (const std::string* v = boost::any_cast<std::string>(&value)) {
    const std::string text = received_text(*v, raw);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  } else {
    writer.Null();
  }
}

void print_json_rows(const Decoded& decoded, bool raw) {
  std::vector<std::string> keys;
  for (const std::string& name : decoded.fields) keys.push_back(received_text(name, raw));
  rpjson::StringBuffer buffer;
  for (const auto& row : decoded.rows) {
    buffer.Clear();
    rpjson::Writer writer(buffer);
    writer.StartObject();
    for (std::size_t i = 0; i < decoded.fields.size(); ++i) {
      const auto it = row->find(decoded.fields[i]);
      if (it == row->end()) continue;
      writer.Key(keys[i].c_str(), static_cast<rapidjson::SizeType>(keys[i].size()));
      write_json_value(writer, it->second, raw);
    }
    writer.EndObject();
    write_out(std::string_view(buffer.GetString(), buffer.GetSize()));
    write_out("\n");
  }
}

void print_table(const Decoded& decoded, const std::string& label, const ClassDataType& registry,
                 bool raw, bool first) {
  std::string head;
  if (!first) head += "\n";
  const auto line = [&head](const char* key, const std::string& value) {
    head += key;
    head.append(12 - std::string(key).size(), ' ');
    head += value;
    while (!head.empty() && head.back() == ' ') head.pop_back();
    head += "\n";
  };
  const auto shown = [raw](const std::string& text) {
    return escape_controls(received_text(text, raw));
  };
  line("source", escape_controls(label));
  line("functionid",
       std::to_string(decoded.functionid) + " " + struct_label(registry, decoded.functionid));
  line("type", std::to_string(decoded.type));
  line("user", shown(decoded.user));
  line("timestamp", shown(decoded.timestamp));
  line("count", std::to_string(decoded.count));
  line("index", std::to_string(decoded.index));
  line("guid", shown(decoded.guid));
  line("error_no", std::to_string(decoded.error_no));
  line("error_info", shown(decoded.error_info));
  line("rows", std::to_string(decoded.rows.size()));
  write_out(head);
  if (decoded.fields.empty()) return;

  Table table;
  for (std::size_t i = 0; i < decoded.fields.size(); ++i) {
    const std::string& type = decoded.types[i];
    const bool numeric = is_integer_type(type) || type == "double";
    table.add_column(shown(decoded.fields[i]),
                     numeric ? Table::Align::kRight : Table::Align::kLeft);
  }
  // Cells are rendered twice, once to measure and once to print, rather
  // than held: a large response has millions of them.
  std::vector<std::string> cells(decoded.fields.size());
  const auto render = [&](const ValueRow& row) {
    for (std::size_t i = 0; i < decoded.fields.size(); ++i) {
      const auto it = row.find(decoded.fields[i]);
      cells[i] = it == row.end() ? std::string() : cell_text(it->second, raw);
    }
  };
  for (const auto& row : decoded.rows) {
    render(*row);
    table.measure(cells);
  }
  write_out("\n");
  write_out(table.header());
  for (const auto& row : decoded.rows) {
    render(*row);
    write_out(table.row(cells));
  }
}

void print_notes(const std::string& label, const InputNotes& notes, const ClassDataType& registry,
                 bool raw) {
  // Names come from the message: shown like its strings.
  const auto shown = [raw](const std::vector<std::string>& names) {
    std::vector<std::string> texts;
    for (const std::string& name : names)
      texts.push_back(escape_controls(received_text(name, raw)));
    return join(texts, ", ");
  };
  for (const auto& entry : notes.lacking) {
    write_err(label + ": " + function_label(registry, entry.first) +
              ": fields not in the schema, not decoded: " + shown(entry.second) + "\n");
  }
  for (const auto& entry : notes.undecodable) {
    write_err(label + ": " + function_label(registry, entry.first) +
              ": fields of a type that does not decode: " + shown(entry.second) + "\n");
  }
  for (const auto& entry : notes.misfits) {
    const std::string& type = notes.misfit_types.at(entry.first);
    write_err(label + ": " + function_label(registry, entry.first.first) + ": field " +
              shown({entry.first.second}) + " (" + type + "): " + misfit_text(type, entry.second) +
              "\n");
  }
  if (notes.skipped_rows > 0) {
    write_err(label + ": " + std::to_string(notes.skipped_rows) +
              (notes.skipped_rows == 1 ? " element" : " elements") +
              " of \"data\" not an array, skipped\n");
  }
  if (notes.long_rows > 0) {
    write_err(label + ": " + std::to_string(notes.long_rows) +
              (notes.long_rows == 1 ? " row holds" : " rows hold") +
              " more values than \"fields\" names; the extra values are not decoded\n");
  }
}

// Decodes every envelope of one input; false if any did not decode.
bool decode_input(const std::string& operand, const LoadedSchema& schema,
                  const DecodeOptions& options, bool* first_output) {
  const std::string label = input_label(operand);
  std::string text;
  std::string error;
  if (!read_input(operand, &text, &error)) {
    write_err(label + ": " + error + "\n");
    return false;
  }
  bool ok = true;
  InputNotes notes;
  const std::vector<Record> records = split_records(text);
  for (const Record& record : records) {
    std::string line_text;
    if (!record.whole) line_text = text.substr(record.begin, record.length);
    std::string& envelope = record.whole ? text : line_text;
    const std::string record_label =
        record.whole ? label : label + ":" + std::to_string(record.line);
    Decoded decoded;
    JsonProblem syntax;
    bool decoded_ok = false;
    try {
      decoded_ok = decode_envelope(envelope, schema, &notes, &decoded, &error, &syntax);
    } catch (const std::bad_alloc&) {
      decoded = Decoded();
      syntax = JsonProblem();
      error = "out of memory";
    }
    if (!decoded_ok) {
      ok = false;
      if (syntax.found) {
        write_err(format_problem(label, envelope, syntax, record.line) + "\n");
      } else {
        write_err(record_label + ": " + error + "\n");
      }
      continue;
    }
    if (options.json) {
      print_json_rows(decoded, options.raw);
    } else {
      print_table(decoded, record_label, *schema.registry, options.raw, *first_output);
    }
    *first_output = false;
  }
  print_notes(label, notes, *schema.registry, options.raw);
  return ok;
}

int run_decode(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {
      {"schema", true}, {"format", true}, {"raw", false}};
  ParsedArgs parsed;
  std::string error;
  if (!parse_args(args, 1, kOptions, &parsed, &error)) return usage_error(kDecodeCommand, error);
  if (parsed.help) return print_help(kDecodeCommand);
  DecodeOptions options;
  const std::string format = parsed.last("format", "table");
  if (format != "table" && format != "json") {
    return usage_error(kDecodeCommand, "--format takes table or json, not '" + format + "'");
  }
  options.json = format == "json";
  options.raw = parsed.has("raw");

  LoadedSchema schema;
  if (!load_schema(parsed.all("schema"), &schema, &error)) {
    write_err(error + "\n");
    return kExitBadInput;
  }
  std::vector<std::string> inputs = parsed.operands;
  if (inputs.empty()) inputs.push_back("-");
  bool ok = true;
  bool first_output = true;
  for (const std::string& input : inputs) {
    ok = decode_input(input, schema, options, &first_output) && ok;
  }
  std::fflush(stdout);
  return ok ? kExitOk : kExitBadInput;
}

}  // namespace

const Command kDecodeCommand = {
    "decode", "rpjson decode [--schema FILE]... [--format table|json] [--raw] [FILE|-]...",
    "decode response envelopes into their head and typed rows",
    "Decodes response envelopes with the message schema and prints, for each,\n"
    "its head (source, function id and struct, type, user, timestamp, count,\n"
    "index, guid), error_no, error_info and the number of rows, then the rows\n"
    "as a table with one column per field in the order of \"fields\".\n"
    "\n"
    "An input holds one envelope, or one envelope per line (JSON Lines). With\n"
    "no FILE, or with -, standard input is read.\n"
    "\n"
    "Options:\n"
    "  --schema FILE   decode with the schema document FILE instead of the\n"
    "                  built-in one; several are merged in the order given\n"
    "  --format json   print one JSON object per row instead, typed\n"
    "  --format table  the head and an aligned table (the default)\n"
    "  --raw           print strings as they arrived; otherwise a string that\n"
    "                  is not valid UTF-8 is converted from code page 936\n"
    "\n"
    "Fields that the schema lacks, and values that do not fit their type, are\n"
    "named on standard error, once per input. Exit status: 0 when every\n"
    "envelope decoded, 1 when one did not (the others are still decoded), 2 on\n"
    "a usage error.\n",
    run_decode};

}  // namespace rpjson::tool
