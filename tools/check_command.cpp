// rpjson check: is each input one JSON text that the library accepts?
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "io.h"
#include "json_diagnosis.h"
#include "rpjson/functions.h"

namespace rpjson::tool {

namespace {

bool check_input(const std::string& operand) {
  const std::string label = input_label(operand);
  std::string text;
  std::string error;
  if (!read_input(operand, &text, &error)) {
    write_err(label + ": " + error + "\n");
    return false;
  }
  // The library reads a text up to its first NUL, so a NUL is looked for
  // first: the bytes after it would otherwise go unchecked.
  if (text.find('\0') == std::string::npos && is_string_parse_ok(text.c_str()) == 0) {
    write_out(label + ": ok\n");
    return true;
  }
  const JsonProblem problem = diagnose_json(text);
  if (problem.found) {
    write_err(format_problem(label, text, problem) + "\n");
  } else {
    write_err(label + ": rejected by the library's parse\n");
  }
  return false;
}

int run_check(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parse_args(args, 1, {}, &parsed, &error)) return usage_error(kCheckCommand, error);
  if (parsed.help) return print_help(kCheckCommand);
  std::vector<std::string> inputs = parsed.operands;
  if (inputs.empty()) inputs.push_back("-");
  bool ok = true;
  for (const std::string& input : inputs) ok = check_input(input) && ok;
  return ok ? kExitOk : kExitBadInput;
}

}  // namespace

const Command kCheckCommand = {
    "check", "rpjson check [FILE|-]...",
    "check that each input is one JSON text the library accepts",
    "Checks that each input is one complete JSON text that the library's parse\n"
    "accepts (is_string_parse_ok) and prints \"NAME: ok\". Otherwise it names\n"
    "the line, the byte column and the fault on standard error, for example\n"
    "\n"
    "  input.json:3:17: Missing a comma or '}' after an object member.\n"
    "\n"
    "A text that is valid JSON but nested deeper than 512 levels, or with a\n"
    "number beyond the library's bounds, is reported as such. With no FILE, or\n"
    "with -, standard input is read.\n"
    "\n"
    "Exit status: 0 when every input passed, 1 when one did not, 2 on a usage\n"
    "error.\n",
    run_check};

}  // namespace rpjson::tool
