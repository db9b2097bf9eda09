/*
 * Steps the commands share: parsing arguments, running a callback over the inputs, and turning
 * usage errors, failed inputs and unwritable output into an exit status.
 */
#include "command_line.h"

#include "io.h"

namespace rpjson::tool {

std::vector<std::string> CommandLine::inputs() const {
  if (parsed.operands.empty()) return {"-"};
  return parsed.operands;
}

// Sets line->status only when returning false, which includes printed help; the caller then exits
// with it.
bool parse_command_line(const Command& command, const std::vector<std::string>& args,
                        const std::vector<OptionInfo>& options, CommandLine* line) {
  std::string error;
  if (!parse_args(args, 1, options, &line->parsed, &error)) {
    line->status = usage_error(command, error);
    return false;
  }
  if (line->parsed.help) {
    line->status = print_help(command);
    return false;
  }
  return true;
}

int for_each_input(const std::vector<std::string>& inputs,
                   const std::function<bool(const std::string& input)>& process) {
  bool ok = true;
  for (const std::string& input : inputs) {
    // process() stands before && so that a failed input does not keep later ones from running.
    ok = process(input) && ok;
    if (output_failed()) return kExitBadInput;
  }
  return ok ? kExitOk : kExitBadInput;
}

void report(const Command& command, std::string_view message) {
  std::string line = "rpjson ";
  line += command.name;
  line += ": ";
  line += message;
  line += '\n';
  write_err(line);
}

int finish_output(const Command& command, int status) {
  if (flush_output()) return status;
  report(command, "cannot write the output");
  // A failed flush turns success into failure, but a status that already tells of one is kept.
  return status == kExitOk ? kExitBadInput : status;
}

}  // namespace rpjson::tool
