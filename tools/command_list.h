// The tool's commands and what they share: exit statuses, usage errors and
// help.
#ifndef RPJSON_TOOLS_COMMAND_LIST_H_
#define RPJSON_TOOLS_COMMAND_LIST_H_

#include <string>
#include <vector>

namespace rpjson::tool {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // an input was bad; the others were processed
constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* usage;    // the synopsis after "usage: "
  const char* summary;  // one line for the command list
  const char* help;     // the text after the usage line of `rpjson help NAME`
  // args[0] is the command's name; the options and operands follow.
  int (*run)(const std::vector<std::string>& args);
};

extern const Command kDecodeCommand;
extern const Command kSchemaCommand;
extern const Command kPackCommand;
extern const Command kCheckCommand;
extern const Command kMd5Command;
extern const Command kGuidCommand;
extern const Command kVersionCommand;
extern const Command kHelpCommand;

// Prints "rpjson NAME: message", the usage line and a pointer to the help
// on standard error; returns kExitUsage.
int usage_error(const Command& command, const std::string& message);
// Prints the command's help on standard output; returns kExitOk.
int print_help(const Command& command);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_COMMAND_LIST_H_
