/*
 * Turns an argument list into option name/value pairs, operands and a help flag, and looks the
 * pairs up by name. parse_args walks the arguments once and passes short options to parse_short,
 * sharing its index so that a value taken from the next argument is not read again. Both record an
 * option under its table name in order of appearance, so lookups work the same for either
 * spelling. On failure they return false with a message in *error, and *parsed keeps what was
 * recorded before.
 */
#include "args.h"

#include <charconv>
#include <system_error>

namespace rpjson::tool {

bool ParsedArgs::has(const std::string& name) const {
  for (const auto& option : options) {
    if (option.first == name) return true;
  }
  return false;
}

// A later occurrence overrides an earlier one. The fallback is returned only if the option is
// absent: "--out=" yields an empty string.
std::string ParsedArgs::last(const std::string& name, const std::string& fallback) const {
  std::string value = fallback;
  for (const auto& option : options) {
    if (option.first == name) value = option.second;
  }
  return value;
}

std::vector<std::string> ParsedArgs::all(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& option : options) {
    if (option.first == name) values.push_back(option.second);
  }
  return values;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Parses one argument of short options, "-x", "-xy" or "-fVALUE"/"-f VALUE".
// `i` moves past a value taken from the next argument.
bool parse_short(const std::vector<std::string>& args, std::size_t* i,
                 const std::vector<OptionInfo>& options, ParsedArgs* parsed, std::string* error) {
  const std::string& arg = args[*i];
  for (std::size_t k = 1; k < arg.size(); ++k) {
    const char letter = arg[k];
    // Tested before the table, so an entry with short name 'h' is never matched.
    if (letter == 'h') {
      parsed->help = true;
      continue;
    }
    const OptionInfo* known = nullptr;
    for (const OptionInfo& candidate : options) {
      if (candidate.short_name != '\0' && candidate.short_name == letter) known = &candidate;
    }
    if (known == nullptr) {
      *error = "unknown option '-" + std::string(1, letter) + "'";
      return false;
    }
    if (!known->takes_value) {
      parsed->options.emplace_back(known->name, std::string());
      continue;
    }
    // The rest of the argument is the value, even if it looks like more options: with a flag x,
    // "-xfab" gives f the value "ab".
    if (k + 1 < arg.size()) {
      parsed->options.emplace_back(known->name, arg.substr(k + 1));
    } else if (*i + 1 < args.size()) {
      parsed->options.emplace_back(known->name, args[++*i]);
    } else {
      *error = "option '-" + std::string(1, letter) + "' needs a value";
      return false;
    }
    return true;
  }
  return true;
}

}  // namespace

bool parse_args(const std::vector<std::string>& args, std::size_t first,
                const std::vector<OptionInfo>& options, ParsedArgs* parsed, std::string* error) {
  bool options_ended = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended) {
      parsed->operands.push_back(arg);
      continue;
    }
    // A letter must follow the dash, so "-" and "-5" end up as operands.
    if (arg.size() >= 2 && arg[0] == '-' && is_ascii_letter(arg[1])) {
      if (!parse_short(args, &i, options, parsed, error)) return false;
      continue;
    }
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // The first '=' splits: "--out=a=b" gives name "out" and value "a=b".
    const std::size_t equals = arg.find('=');
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    if (name == "help" && equals == std::string::npos) {
      parsed->help = true;
      continue;
    }
    const OptionInfo* known = nullptr;
    for (const OptionInfo& candidate : options) {
      if (name == candidate.name) known = &candidate;
    }
    if (known == nullptr) {
      *error = "unknown option '--" + name + "'";
      return false;
    }
    if (!known->takes_value) {
      if (equals != std::string::npos) {
        *error = "option '--" + name + "' takes no value";
        return false;
      }
      parsed->options.emplace_back(name, std::string());
      continue;
    }
    if (equals != std::string::npos) {
      parsed->options.emplace_back(name, arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is taken as it stands, even "--" or another option.
      parsed->options.emplace_back(name, args[++i]);
    } else {
      *error = "option '--" + name + "' needs a value";
      return false;
    }
  }
  return true;
}

bool parse_int32(const std::string& text, int* value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') {  // from_chars takes no plus sign
    ++begin;
    // from_chars accepts a minus itself, so "+-5" would otherwise parse as -5.
    if (begin != end && *begin == '-') return false;
  }
  const std::from_chars_result result = std::from_chars(begin, end, *value);
  // "12x" fails because parsing stops before the end, yet *value is already 12; an out-of-range
  // number leaves *value unchanged.
  return result.ec == std::errc() && result.ptr == end && begin != end;
}

}  // namespace rpjson::tool
