// rpjson: the command-line tool over the library's public interface.
//
//   rpjson decode examples/order_stream.json
//   rpjson schema 50010
//   rpjson pack --function-id 30011 --fields prod_code,market_no 600000,1
//   rpjson check message.json
//   rpjson md5 message.json | md5sum -c
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "io.h"
#include "platform/console.h"
#include "rpjson/functions.h"

#ifndef RPJSON_TOOL_VERSION
#  error "RPJSON_TOOL_VERSION must be defined by the build"
#endif

namespace rpjson::tool {

namespace {

// Serves both the lookup by name and the list in overview(), which shows the commands in this
// order. A command left out can be neither run by name nor shown by help.
const Command* const kCommands[] = {&kDecodeCommand,  &kSchemaCommand, &kPackCommand,
                                    &kCheckCommand,   &kMd5Command,    &kGuidCommand,
                                    &kVersionCommand, &kHelpCommand};

const Command* find_command(const std::string& name) {
  for (const Command* command : kCommands) {
    // Compares the characters, as `name` is a std::string; only the full name matches.
    if (name == command->name) return command;
  }
  return nullptr;
}

const char kOverviewUsage[] = "usage: rpjson COMMAND [OPTIONS] [ARGS]...\n";

std::string overview() {
  std::string text = kOverviewUsage;
  text +=
      "\n"
      "Decodes, packs and checks the JSON messages of the trading service with\n"
      "the rpjson library.\n"
      "\n"
      "Commands:\n";
  for (const Command* command : kCommands) {
    std::string name = command->name;
    // Pads the name to a column of 10, so "guid" gets six spaces. resize would also cut a longer
    // name, and one of 10 characters would touch its summary.
    name.resize(10, ' ');
    text += "  " + name + command->summary + "\n";
  }
  text +=
      "\n'rpjson help COMMAND' or 'rpjson COMMAND --help' shows a command's options;\n"
      "'rpjson --version' is 'rpjson version'.\n";
  return text;
}

// Commands without inputs take no options but --help.
int run_simple(const Command& command, const std::vector<std::string>& args, int (*body)()) {
  CommandLine line;
  // On false, the status to exit with is already in `line`, and the body must not run.
  if (!parse_command_line(command, args, {}, &line)) return line.status;
  if (!line.parsed.operands.empty()) {
    return usage_error(command, "unexpected argument '" + line.parsed.operands[0] + "'");
  }
  return body();
}

int run_guid(const std::vector<std::string>& args) {
  // run_simple takes a plain function pointer, which a lambda converts to only while it captures
  // nothing.
  return run_simple(kGuidCommand, args, [] {
    write_out(GuidString() + "\n");
    return kExitOk;
  });
}

int run_version(const std::vector<std::string>& args) {
  return run_simple(kVersionCommand, args, [] {
    // The version is joined to its neighbours by the compiler, so the build must define it as a
    // string literal.
    write_out("rpjson " RPJSON_TOOL_VERSION "\n");
    return kExitOk;
  });
}

int run_help(const std::vector<std::string>& args) {
  CommandLine line;
  // Parses for itself instead of through run_simple, which refuses every operand: help takes one.
  if (!parse_command_line(kHelpCommand, args, {}, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  if (parsed.operands.empty()) {
    write_out(overview());
    return kExitOk;
  }
  if (parsed.operands.size() > 1) return usage_error(kHelpCommand, "give one command name");
  const Command* command = find_command(parsed.operands[0]);
  if (command == nullptr) {
    return usage_error(kHelpCommand, "unknown command '" + parsed.operands[0] + "'");
  }
  return print_help(*command);
}

// Runs one command, then checks its output: every command's writes to
// standard output are checked here, once.
int run_command(const Command& command, const std::vector<std::string>& args) {
  // The status that stands when the command throws, since the assignment below is then never made.
  int status = kExitBadInput;
  try {
    status = command.run(args);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first to give this
    // message.
    report(command, "out of memory");
  } catch (const std::exception& error) {
    report(command, error.what());
  }
  // Also reached after an exception, so what a failed command had already written is checked too.
  return finish_output(command, status);
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) {
    // Goes to standard error with a usage status, whereas 'rpjson help' writes its list to
    // standard output and succeeds.
    write_err(std::string(kOverviewUsage) + "Try 'rpjson help'.\n");
    return kExitUsage;
  }
  const std::string& name = args[0];
  // The option forms are the commands, with the same arguments after them.
  if (name == "--help" || name == "-h" || name == "--version") {
    // A command's args[0] is its own name, so the copy gets the name in place of the option:
    // "--version x" runs as "version x" and is refused for its extra argument.
    std::vector<std::string> forwarded = args;
    forwarded[0] = name == "--version" ? "version" : "help";
    return run_command(name == "--version" ? kVersionCommand : kHelpCommand, forwarded);
  }
  const Command* command = find_command(name);
  if (command == nullptr) {
    write_err("rpjson: unknown command '" + name + "'\n" + kOverviewUsage + "Try 'rpjson help'.\n");
    return kExitUsage;
  }
  return run_command(*command, args);
}

}  // namespace

// Returns the status, so that a caller can report and leave in one return statement.
int usage_error(const Command& command, const std::string& message) {
  write_err("rpjson " + std::string(command.name) + ": " + message + "\nusage: " + command.usage +
            "\nTry 'rpjson help " + command.name + "'.\n");
  return kExitUsage;
}

int print_help(const Command& command) {
  // A failed write does not change the status here: write_out remembers it, and finish_output
  // comes after the command in run_command.
  write_out("usage: " + std::string(command.usage) + "\n\n" + command.help);
  return kExitOk;
}

// The exit status of the commands that read no input.
#define RPJSON_TOOL_SIMPLE_STATUS \
  "\nExit status: 0 on success, 1 when the output cannot be written, 2 on a\nusage error.\n"

// The initialisers go by position: name, usage line, summary, help text, function. The shared exit
// status text is joined to the help by the compiler.
const Command kGuidCommand = {
    "guid", "rpjson guid", "print a new GUID",
    "Prints a new GUID as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.\n" RPJSON_TOOL_SIMPLE_STATUS,
    run_guid};
const Command kVersionCommand = {"version", "rpjson version", "print the version",
                                 "Prints the version of rpjson.\n" RPJSON_TOOL_SIMPLE_STATUS,
                                 run_version};
const Command kHelpCommand = {
    "help", "rpjson help [COMMAND]", "show the commands or one's help",
    "Lists the commands, or shows the options of one.\n" RPJSON_TOOL_SIMPLE_STATUS, run_help};

#undef RPJSON_TOOL_SIMPLE_STATUS

}  // namespace rpjson::tool

int main(int argc, char** argv) {
  // The platform calls come before the arguments are handled, so no command has read or written
  // anything yet.
  rpjson::platform::set_binary_stdio();
  rpjson::platform::ignore_file_size_signal();
  rpjson::platform::keep_freed_memory();
  std::vector<std::string> args;
  // Leaves out argv[0], the program, so args[0] is the command's name and an empty list means that
  // none was given.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    // run_command handles what a command throws; this handler is for the strings and copies that
    // run() makes outside it.
    return rpjson::tool::run(args);
  } catch (const std::exception&) {  // out of memory before a command ran
    // A literal given to fputs needs no std::string, which might fail again with memory exhausted.
    std::fputs("rpjson: out of memory\n", stderr);
    return rpjson::tool::kExitBadInput;
  }
}
