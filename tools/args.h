// The tool's command-line parser: long options ("--name value" or
// "--name=value"), short flags ("-c", grouped as "-cq"), "-h"/"--help",
// "--" to end the options, and operands.
//
// An argument of a dash and an ASCII letter is a short option; any other
// argument, "-" and "-5,abc" included, is an operand, so rows of numbers and
// the stdin marker never need quoting. An unknown option, long or short, is
// a usage error.
#ifndef RPJSON_TOOLS_ARGS_H_
#define RPJSON_TOOLS_ARGS_H_

#include <string>
#include <utility>
#include <vector>

namespace rpjson::tool {

struct OptionInfo {
  const char* name;  // without the leading "--"
  bool takes_value;
  char short_name = '\0';  // the letter of "-x", or '\0' for none
};

struct ParsedArgs {
  // Options in the order given, by their long name; a flag's value is
  // empty.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  bool help = false;

  bool has(const std::string& name) const;
  // The last value given for `name`, or `fallback` when it was not given.
  std::string last(const std::string& name, const std::string& fallback = std::string()) const;
  // Every value given for `name`, in order.
  std::vector<std::string> all(const std::string& name) const;
};

// Parses args[first..]. Returns false with a one-line message in `error` for
// an unknown option, a missing value, or a value given to a flag.
bool parse_args(const std::vector<std::string>& args, std::size_t first,
                const std::vector<OptionInfo>& options, ParsedArgs* parsed, std::string* error);

// Parses a decimal 32-bit signed integer, the whole text; false otherwise.
bool parse_int32(const std::string& text, int* value);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_ARGS_H_
