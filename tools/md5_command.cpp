// rpjson md5: MD5 digests in the output format of md5sum, and md5sum's check
// mode (-c) over lists in that format.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "io.h"
#include "rpjson/md5.h"

namespace rpjson::tool {

namespace {

constexpr std::size_t kDigestLength = 32;  // hexadecimal characters

// How the digest lines are written (without -c).
struct LineOptions {
  bool binary = false;  // '*' before the name instead of ' '
  bool tag = false;     // "MD5 (NAME) = DIGEST"
  bool zero = false;    // lines end with NUL, names are not escaped
};

struct CheckOptions {
  bool ignore_missing = false;  // a listed file that does not exist is skipped
  bool quiet = false;           // no "NAME: OK" lines
  bool status = false;          // nothing on standard output, no warnings
  bool strict = false;          // a badly formatted line makes the check fail
  bool warn = false;            // name each badly formatted line
};

// How the untagged lines separate the digest from the name: a blank and a
// mode character (' ' or '*'), as md5sum writes them, or one blank alone,
// as some other tools do. The first well-formed untagged line (its digest
// 32 hexadecimal digits, then a blank) decides for the rest of the run,
// every list included, so that a name starting with a blank or a '*'
// cannot pass for the other form.
enum class ListForm { kUndecided, kModeCharacter, kSingleBlank };

// A name with the backslash, line feed and carriage return written as \\,
// \n and \r.
std::string escaped(std::string_view name) {
  std::string text;
  for (char c : name) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text += c;
    }
  }
  return text;
}

// md5sum's line for one name: a name holding a backslash, a line feed or a
// carriage return is escaped and the line starts with a backslash, which
// tells a checker to undo the escapes. With `zero` the line ends with a NUL
// instead, and the name stands as it is: a NUL-separated list needs no
// escapes.
std::string digest_line(const std::string& digest, const std::string& name,
                        const LineOptions& options) {
  const bool escape = !options.zero && name.find_first_of("\\\n\r") != std::string::npos;
  const std::string shown = escape ? escaped(name) : name;
  std::string line = escape ? "\\" : "";
  if (options.tag) {
    line += "MD5 (" + shown + ") = " + digest;
  } else {
    line += digest + (options.binary ? " *" : "  ") + shown;
  }
  line += options.zero ? '\0' : '\n';
  return line;
}

// How the check mode names a file in its results: as it is, unless it holds
// a line feed, which would break the line; then escaped, after a backslash.
std::string result_name(const std::string& name) {
  if (name.find('\n') == std::string::npos) return name;
  return "\\" + escaped(name);
}

// Undoes escaped(); false for any other escape or a lone final backslash.
bool unescape(std::string_view text, std::string* name) {
  name->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *name += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    if (text[i] == '\\') {
      *name += '\\';
    } else if (text[i] == 'n') {
      *name += '\n';
    } else if (text[i] == 'r') {
      *name += '\r';
    } else {
      return false;
    }
  }
  return true;
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != kDigestLength) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_digest(std::string_view listed, const std::string& computed) {
  if (listed.size() != computed.size()) return false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (lower(listed[i]) != computed[i]) return false;
  }
  return true;
}

// Splits one line of a digest list (its line end removed) into the digest
// and the file name. Two forms, each after optional blanks and an optional
// backslash that marks an escaped name:
//   DIGEST  NAME    (a blank, then ' ' or '*' for the mode, then NAME; or,
//                    see ListForm, a single blank and NAME)
//   MD5 (NAME) = DIGEST   (any spaces around the '=', "MD5(" as well)
// Returns false for a line in neither form.
bool parse_list_line(std::string_view line, ListForm* form, std::string_view* digest,
                     std::string* name) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const bool has_escapes = i < line.size() && line[i] == '\\';
  if (has_escapes) ++i;
  std::string_view rest = line.substr(i);
  std::string_view raw_name;
  const auto drop_spaces = [](std::string_view* text) {
    while (!text->empty() && text->back() == ' ') text->remove_suffix(1);
  };
  constexpr std::string_view kTag = "MD5";
  std::size_t open = kTag.size();
  if (rest.size() > open && rest[open] == ' ') ++open;
  if (rest.substr(0, kTag.size()) == kTag && rest.size() > open && rest[open] == '(') {
    rest.remove_prefix(open + 1);
    if (rest.size() < kDigestLength) return false;
    *digest = rest.substr(rest.size() - kDigestLength);
    std::string_view head = rest.substr(0, rest.size() - kDigestLength);
    drop_spaces(&head);
    if (head.empty() || head.back() != '=') return false;
    head.remove_suffix(1);
    drop_spaces(&head);
    if (head.empty() || head.back() != ')') return false;
    head.remove_suffix(1);
    raw_name = head;
    if (!is_hex_digest(*digest)) return false;
  } else {
    if (rest.size() <= kDigestLength + 1) return false;
    *digest = rest.substr(0, kDigestLength);
    const char blank = rest[kDigestLength];
    if (blank != ' ' && blank != '\t') return false;
    // Only a line with a digest of hexadecimal digits may decide the form:
    // a malformed line must not change how the good lines after it read.
    if (!is_hex_digest(*digest)) return false;
    std::size_t start = kDigestLength + 1;
    const bool mode_character =
        (rest[start] == ' ' || rest[start] == '*') && start + 1 < rest.size();
    if (!mode_character) {
      if (*form == ListForm::kModeCharacter) return false;
      *form = ListForm::kSingleBlank;
    } else if (*form != ListForm::kSingleBlank) {
      *form = ListForm::kModeCharacter;
      ++start;
    }
    raw_name = rest.substr(start);
  }
  // A tagged line may name the empty file name, which cannot be read; an
  // untagged one has at least one character after the digest's blank.
  if (!has_escapes) {
    // As md5sum reads it, a name ends at a NUL (no file name holds one).
    *name = std::string(raw_name.substr(0, raw_name.find('\0')));
    return true;
  }
  if (raw_name.find('\0') != std::string_view::npos) return false;  // no escape gives a NUL
  return unescape(raw_name, name);
}

// The digest of one input, or false after naming the input (as `shown`)
// and the reason. With `missing` given, a file that does not exist is not
// named: *missing tells the caller instead.
bool digest_of(const std::string& operand, const std::string& shown, std::string* digest,
               bool* missing = nullptr) {
  CMD5Checksum md5;
  std::string error;
  const bool read = read_input_chunks(
      operand, [&md5](const char* data, std::size_t size) { md5.update(data, size); }, &error);
  if (!read) {
    // The reason of a failed open is the system's text for its error number.
    if (missing != nullptr && operand != "-" && error == std::strerror(ENOENT)) {
      *missing = true;
      return false;
    }
    report(kMd5Command, shown + ": " + error);
    return false;
  }
  *digest = md5.toString();
  return true;
}

bool print_digest(const std::string& operand, const LineOptions& options) {
  std::string digest;
  if (!digest_of(operand, input_label(operand), &digest)) return false;
  write_out(digest_line(digest, operand, options));
  return true;
}

std::string count_text(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Checks every file that the list `operand` names; false if the list cannot
// be read or holds no line in the format, or if a file cannot be read or
// does not match (or, with --strict, a line is badly formatted; with
// --ignore-missing, no file matched).
bool check_list(const std::string& operand, const CheckOptions& options, ListForm* form) {
  const std::string label = input_label(operand);
  std::string text;
  std::string error;
  if (!read_input(operand, &text, &error)) {
    report(kMd5Command, label + ": " + error);
    return false;
  }
  std::size_t misformatted = 0;
  std::size_t unreadable = 0;
  std::size_t mismatched = 0;
  std::size_t matched = 0;
  bool any_listed = false;
  std::size_t line_number = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    ++line_number;
    if (!line.empty() && line.front() == '#') continue;  // a comment
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    std::string_view listed;
    std::string name;
    if (!parse_list_line(line, form, &listed, &name) || (operand == "-" && name == "-")) {
      ++misformatted;
      if (options.warn && !options.status) {
        report(kMd5Command, label + ": " + std::to_string(line_number) +
                                ": improperly formatted MD5 checksum line");
      }
      continue;
    }
    any_listed = true;
    std::string computed;
    bool missing = false;
    // A listed name is shown as in the result lines: escaped when it holds
    // a line feed, so that the message stays on one line.
    if (!digest_of(name, name == "-" ? input_label(name) : result_name(name), &computed,
                   options.ignore_missing ? &missing : nullptr)) {
      if (missing) continue;
      ++unreadable;
      if (!options.status) write_out(result_name(name) + ": FAILED open or read\n");
      continue;
    }
    const bool match = same_digest(listed, computed);
    ++(match ? matched : mismatched);
    if (options.status || (match && options.quiet)) continue;
    write_out(result_name(name) + (match ? ": OK\n" : ": FAILED\n"));
  }

  if (!any_listed) {
    report(kMd5Command, label + ": no properly formatted checksum lines found");
    return false;
  }
  if (!options.status) {
    if (misformatted != 0) {
      report(kMd5Command, "WARNING: " + count_text(misformatted, "line is", "lines are") +
                              " improperly formatted");
    }
    if (unreadable != 0) {
      report(kMd5Command, "WARNING: " + count_text(unreadable, "listed file", "listed files") +
                              " could not be read");
    }
    if (mismatched != 0) {
      report(kMd5Command,
             "WARNING: " + count_text(mismatched, "computed checksum", "computed checksums") +
                 " did NOT match");
    }
  }
  // With --ignore-missing, a list of which no file matched verifies nothing.
  if (options.ignore_missing && matched == 0) {
    if (!options.status) report(kMd5Command, label + ": no file was verified");
    return false;
  }
  return unreadable == 0 && mismatched == 0 && (!options.strict || misformatted == 0);
}

int run_md5(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {
      {"binary", false, 'b'}, {"check", false, 'c'}, {"ignore-missing", false},
      {"quiet", false},       {"status", false},     {"strict", false},
      {"tag", false},         {"text", false, 't'},  {"warn", false, 'w'},
      {"zero", false, 'z'}};
  CommandLine line;
  if (!parse_command_line(kMd5Command, args, kOptions, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  // Options that cancel one another, the last given deciding: --binary and
  // --text (--tag implies --binary), and --quiet, --status and --warn.
  enum class Mode { kUnset, kBinary, kText };
  Mode mode = Mode::kUnset;
  std::string report_option;  // the last of quiet, status, warn
  for (const auto& option : parsed.options) {
    const std::string& name = option.first;
    if (name == "binary" || name == "tag") mode = Mode::kBinary;
    if (name == "text") mode = Mode::kText;
    if (name == "quiet" || name == "status" || name == "warn") report_option = name;
  }
  const bool check = parsed.has("check");
  const bool tag = parsed.has("tag");
  // md5sum's usage errors, in the order it checks them.
  const auto misuse = [](const std::string& message) { return usage_error(kMd5Command, message); };
  if (tag && mode == Mode::kText) return misuse("--tag does not support --text mode");
  if (check && parsed.has("zero")) {
    return misuse("the --zero option is not supported when verifying checksums");
  }
  if (check && tag) return misuse("the --tag option is meaningless when verifying checksums");
  if (check && mode != Mode::kUnset) {
    return misuse("the --binary and --text options are meaningless when verifying checksums");
  }
  if (!check) {
    for (const std::string& option :
         {std::string("ignore-missing"), report_option, std::string("strict")}) {
      if (parsed.has(option)) {
        return misuse(std::string("the --") + option +
                      " option is meaningful only when verifying checksums (-c)");
      }
    }
    LineOptions options;
    options.binary = mode == Mode::kBinary;
    options.tag = tag;
    options.zero = parsed.has("zero");
    return for_each_input(line.inputs(), [&options](const std::string& input) {
      return print_digest(input, options);
    });
  }
  CheckOptions options;
  options.ignore_missing = parsed.has("ignore-missing");
  options.quiet = report_option == "quiet";
  options.status = report_option == "status";
  options.warn = report_option == "warn";
  options.strict = parsed.has("strict");
  ListForm form = ListForm::kUndecided;
  return for_each_input(line.inputs(), [&options, &form](const std::string& list) {
    return check_list(list, options, &form);
  });
}

}  // namespace

const Command kMd5Command = {
    "md5",
    "rpjson md5 [-b|-t] [--tag] [-z] [FILE|-]...\n"
    "       rpjson md5 -c [--ignore-missing] [--quiet|--status|--warn] [--strict] [LIST|-]...",
    "print or check MD5 digests as md5sum does",
    "Prints the MD5 digest of each input in the format of md5sum: the digest,\n"
    "a space, a mode character (' ', or '*' with -b) and the name (- for\n"
    "standard input), so that\n"
    "\n"
    "  rpjson md5 FILE | md5sum -c\n"
    "\n"
    "agrees. A name holding a backslash, a line feed or a carriage return is\n"
    "written with \\\\, \\n and \\r, and its line starts with a backslash, as\n"
    "md5sum does. Files are read as bytes. With no FILE, standard input is read.\n"
    "\n"
    "  -b, --binary  mark each line as binary ('*' before the name)\n"
    "  -t, --text    mark each line as text (' ', the default)\n"
    "                (of these two, the last one given counts)\n"
    "  --tag         write BSD-style lines, \"MD5 (NAME) = DIGEST\" (implies -b;\n"
    "                a later -t is an error)\n"
    "  -z, --zero    end each line with NUL instead of a line feed, and write\n"
    "                names without escapes\n"
    "\n"
    "With -c, each input is a list in that format (or the tagged form\n"
    "\"MD5 (NAME) = DIGEST\"); every file it names is digested and reported as\n"
    "\"NAME: OK\", \"NAME: FAILED\" or \"NAME: FAILED open or read\", followed by a\n"
    "warning that counts the failures and the lines not in the format. Lines\n"
    "starting with # are comments.\n"
    "\n"
    "Options (with -c only):\n"
    "  -c, --check       check the digests listed in each input\n"
    "  --ignore-missing  skip a listed file that does not exist, without a\n"
    "                    report; a list of which no file matches fails\n"
    "                    (\"no file was verified\")\n"
    "  --quiet           leave out the OK lines\n"
    "  --status          print nothing on standard output; the exit status tells\n"
    "  -w, --warn        name each line that is not in the format\n"
    "                    (of these three, the last one given counts)\n"
    "  --strict          fail when a line is not in the format\n"
    "\n"
    "Exit status: 0 on success, 1 when an input cannot be read (or, with -c,\n"
    "a file does not match, cannot be read, or a list holds no digest line)\n"
    "or when the output cannot be written, 2 on a usage error.\n",
    run_md5};

}  // namespace rpjson::tool
