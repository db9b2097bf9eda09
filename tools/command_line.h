// The plumbing that the commands reading inputs share: argument parsing
// with --help and usage errors, "no operand means -", the loop over the
// inputs, and diagnostics that start with "rpjson NAME: ". A command's own
// file then holds only what it does with one input:
//
//   int run_check(const std::vector<std::string>& args) {
//     CommandLine line;
//     if (!parse_command_line(kCheckCommand, args, kOptions, &line)) return line.status;
//     const bool lines = line.parsed.has("lines");
//     return for_each_input(line.inputs(), [&](const std::string& input) {
//       return check_input(input, lines);  // false: this input was bad
//     });
//   }
//
// Standard output is checked once for every command, after it returns, by
// the dispatcher in main.cpp (finish_output), so a command need not check
// its writes itself; a long-running one may stop early when output_failed().
#ifndef RPJSON_TOOLS_COMMAND_LINE_H_
#define RPJSON_TOOLS_COMMAND_LINE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "command_list.h"

namespace rpjson::tool {

struct CommandLine {
  ParsedArgs parsed;
  // The exit status to return when parse_command_line gave false.
  int status = kExitOk;

  // The operands, or "-" (standard input) alone when there are none.
  std::vector<std::string> inputs() const;
};

// Parses args (args[0] is the command's name) with `options`. Returns true
// when the command is to run. Returns false when it must not: the help was
// printed (status kExitOk) or a usage error was (status kExitUsage).
bool parse_command_line(const Command& command, const std::vector<std::string>& args,
                        const std::vector<OptionInfo>& options, CommandLine* line);

// Calls `process` on each input in order, every one even when some fail,
// and stops early only when standard output can no longer be written.
// Returns kExitOk when every call returned true, kExitBadInput otherwise.
int for_each_input(const std::vector<std::string>& inputs,
                   const std::function<bool(const std::string& input)>& process);

// Prints "rpjson NAME: message" and a line feed on standard error.
void report(const Command& command, std::string_view message);

// Flushes standard output and checks that every write to it succeeded. If
// one failed, prints "rpjson NAME: cannot write the output" and returns
// kExitBadInput (or `status`, when that is already a failure); otherwise
// returns `status`.
int finish_output(const Command& command, int status);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_COMMAND_LINE_H_
