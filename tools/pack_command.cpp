// rpjson pack: a request envelope from the command line or a CSV file.
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "csv.h"
#include "io.h"
#include "rpjson/functions.h"
#include "rpjson/request.h"
#include "text.h"

namespace rpjson::tool {

namespace {

// Formats the current local time as 19 characters, such as 2024-01-02 03:04:05, which fits the
// 32-byte buffer with its NUL. On failure it returns an empty string, and run_pack then packs an
// empty timestamp.
std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  // The result points to storage that later time calls may overwrite, so it is formatted at once
  // and not kept.
  const std::tm* local = std::localtime(&now);
  char buffer[32] = {0};
  if (local == nullptr || std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", local) == 0) {
    return std::string();
  }
  return buffer;
}

// Converts one UTF-8 text given by the user to narrow text. Fails, naming
// `what`, for text that is not UTF-8 or that code page 936 cannot carry
// (the conversion would replace it silently).
bool to_narrow(const std::string& text, const std::string& what, std::string* narrow,
               std::string* error) {
  if (!is_valid_utf8(text)) {
    *error = what + ": not valid UTF-8";
    return false;
  }
  *narrow = utf8_to_gb2312(text);
  // The round trip shows a loss: a character that was replaced in the conversion does not come
  // back as itself. *narrow is already overwritten here, so after a false return its content must
  // not be used.
  if (gb2312_to_utf8(*narrow) != text) {
    *error = what + ": holds characters that code page 936 cannot carry";
    return false;
  }
  return true;
}

// One row or field list given as a command-line argument, in CSV form.
bool parse_list(const std::string& text, const std::string& what, std::vector<std::string>* values,
                std::string* error) {
  std::vector<CsvRecord> records;
  std::string csv_error;
  // An argument has no file position worth naming, so the parser's message is cut after its first
  // ": " and `what` is put in front instead. This relies on the message holding that separator.
  if (!parse_csv(text, &records, &csv_error)) {
    *error = what + ": " + csv_error.substr(csv_error.find(": ") + 2);
    return false;
  }
  if (records.size() > 1) {
    *error = what + ": holds a line break outside quotes";
    return false;
  }
  values->clear();
  // Without this an empty argument would be a row of no values and could not match a single field.
  if (records.empty()) {
    values->push_back(std::string());  // "" is one empty value
  } else {
    *values = records[0].values;
  }
  return true;
}

// Works in stages: options, then fields and rows as UTF-8, then conversion of every text to code
// page 936, then packing and printing. Mistakes in the arguments end as usage errors; unreadable
// or unsuitable content ends with kExitBadInput.
int run_pack(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {
      {"function-id", true}, {"type", true},   {"user", true}, {"timestamp", true},
      {"guid", true},        {"fields", true}, {"csv", true}};
  CommandLine line;
  if (!parse_command_line(kPackCommand, args, kOptions, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  std::string error;

  RPJsonRequest request;
  if (!parsed.has("function-id")) return usage_error(kPackCommand, "--function-id is required");
  if (!parse_int32(parsed.last("function-id"), &request.functionid)) {
    return usage_error(kPackCommand, "--function-id takes a 32-bit integer, not '" +
                                         parsed.last("function-id") + "'");
  }
  // The default must be set first, since without --type the parse below is skipped.
  request.type = 0;
  if (parsed.has("type") && !parse_int32(parsed.last("type"), &request.type)) {
    return usage_error(kPackCommand,
                       "--type takes a 32-bit integer, not '" + parsed.last("type") + "'");
  }
  // This check and the two after it leave exactly one source of field names: --csv alone, or
  // --fields with any number of row arguments.
  const bool from_csv = parsed.has("csv");
  if (from_csv && parsed.has("fields")) {
    return usage_error(kPackCommand, "--csv takes the fields from its first line; drop --fields");
  }
  if (!from_csv && !parsed.has("fields")) {
    return usage_error(kPackCommand,
                       "give the field names with --fields, or a CSV file with --csv");
  }
  if (from_csv && !parsed.operands.empty()) {
    return usage_error(kPackCommand, "rows come either from --csv or from arguments");
  }

  // Field names and rows, as UTF-8.
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
  // Runs parallel to `rows`: each push to one goes with a push to the other, because the checks
  // below use the same index for both.
  std::vector<std::string> row_names;  // how each row is named in messages
  if (from_csv) {
    const std::string operand = parsed.last("csv");
    const std::string label = input_label(operand);
    std::string text;
    if (!read_input(operand, &text, &error)) {
      report(kPackCommand, label + ": " + error);
      return kExitBadInput;
    }
    // A file can hold a NUL byte, which a command-line argument cannot. The offset reported counts
    // from 0.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
      report(kPackCommand, label + ": NUL byte at offset " + std::to_string(nul));
      return kExitBadInput;
    }
    std::vector<CsvRecord> records;
    if (!parse_csv(text, &records, &error)) {
      report(kPackCommand, label + ": " + error);
      return kExitBadInput;
    }
    // Guards records[0] below; a header with no further lines is accepted and gives a request
    // without rows.
    if (records.empty()) {
      report(kPackCommand, label + ": no header line with the field names");
      return kExitBadInput;
    }
    fields = records[0].values;
    for (std::size_t i = 1; i < records.size(); ++i) {
      // Only the values are moved out, so the record's line number is still good for the name
      // built next.
      rows.push_back(std::move(records[i].values));
      row_names.push_back(label + ": line " + std::to_string(records[i].line));
    }
  } else {
    // An empty --fields names no fields (a request may have none).
    const std::string field_list = parsed.last("fields");
    // The empty text must not reach parse_list, which would make it one field with an empty name.
    // With --fields '' there are 0 fields, so even a row argument '' (one empty value) fails the
    // length check below.
    if (!field_list.empty() && !parse_list(field_list, "--fields", &fields, &error)) {
      return usage_error(kPackCommand, error);
    }
    for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
      std::vector<std::string> values;
      const std::string name = "row " + std::to_string(i + 1);
      if (!parse_list(parsed.operands[i], name, &values, &error)) {
        return usage_error(kPackCommand, error);
      }
      rows.push_back(std::move(values));
      row_names.push_back(name);
    }
  }

  // Everything is checked before anything is printed.
  bool ok = true;
  // Records the failure and lets the checks go on, so that one run names every bad field, row and
  // value.
  const auto fail = [&ok](const std::string& message) {
    report(kPackCommand, message);
    ok = false;
  };
  // Each name is pushed even when its conversion failed; the test of `ok` before packing keeps
  // such a request from being used.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string narrow;
    if (!to_narrow(fields[i], "field " + std::to_string(i + 1), &narrow, &error)) fail(error);
    request.fields.push_back(std::move(narrow));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // For --fields a,b,c the row 1,2 is refused, with 2 values against 3 fields. Its values are
    // not converted, and it is left out of request.data.
    if (rows[r].size() != fields.size()) {
      fail(row_names[r] + ": " + counted(rows[r].size(), "value") + " for " +
           counted(fields.size(), "field"));
      continue;
    }
    std::vector<std::string> narrow_row;
    for (std::size_t j = 0; j < rows[r].size(); ++j) {
      std::string narrow;
      if (!to_narrow(rows[r][j], row_names[r] + ", value " + std::to_string(j + 1), &narrow,
                     &error)) {
        fail(error);
      }
      narrow_row.push_back(std::move(narrow));
    }
    request.data.push_back(std::move(narrow_row));
  }
  const std::string user = parsed.last("user");
  // Whether the option was given decides, not its text: --timestamp '' stays empty and does not
  // become the current time. The same holds for --guid.
  const std::string timestamp =
      parsed.has("timestamp") ? parsed.last("timestamp") : local_time_text();
  const std::string guid = parsed.has("guid") ? parsed.last("guid") : GuidString();
  if (!to_narrow(user, "--user", &request.user, &error)) fail(error);
  if (!to_narrow(timestamp, "--timestamp", &request.timestamp, &error)) fail(error);
  if (!to_narrow(guid, "--guid", &request.guid, &error)) fail(error);
  // Nothing with a failed conversion or a missing row gets past this point, so PackJson sees only
  // complete data.
  if (!ok) return kExitBadInput;

  const std::string packed = request.PackJson();
  // The text is checked before it goes out: a conversion that failed, or
  // one that broke an escape, must not reach a pipe as a request.
  if (packed.empty() || is_string_parse_ok(packed.c_str()) != 0) {
    // Reached for an empty text or a nonzero code, as is_string_parse_ok gives 0 for valid text.
    report(kPackCommand, "the packed request is not valid JSON");
    return kExitBadInput;
  }
  write_out(packed);
  write_out("\n");
  return kExitOk;
}

}  // namespace

// run_pack refers to this entry above its definition, so it needs the declaration from a header.
// The option list in the text repeats kOptions and has to change along with it.
const Command kPackCommand = {
    "pack",
    "rpjson pack --function-id N [--type T] [--user U] [--timestamp T] [--guid G]\n"
    "                   (--fields a,b,c [ROW]... | --csv FILE)",
    "pack a request envelope and print its UTF-8 JSON text",
    "Packs a request envelope and prints its JSON text, one line of UTF-8.\n"
    "Each ROW is one row of values separated by commas, one value per field;\n"
    "a value in double quotes may hold commas (\"\" stands for one quote).\n"
    "\n"
    "Options:\n"
    "  --function-id N  the request's function id (required)\n"
    "  --type T         the message type (default 0)\n"
    "  --user U         the sending user (default empty)\n"
    "  --timestamp T    default: the current local time, YYYY-MM-DD HH:MM:SS\n"
    "  --guid G         default: a new GUID\n"
    "  --fields a,b,c   the field names (--fields '' for a request without any);\n"
    "                   --fields or --csv is required\n"
    "  --csv FILE       read the field names from the first line of FILE and\n"
    "                   one row from each further line (- for standard input)\n"
    "\n"
    "Texts are taken as UTF-8 and converted to code page 936 before packing;\n"
    "text that is not UTF-8 or that code page 936 cannot carry is refused.\n"
    "Exit status: 0 on success, 1 for bad input (a row of the wrong length,\n"
    "a CSV error, text that does not convert) or when the output cannot be\n"
    "written, 2 on a usage error.\n",
    run_pack};

}  // namespace rpjson::tool
