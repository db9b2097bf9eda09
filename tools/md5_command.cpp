// rpjson md5: MD5 digests in the output format of md5sum.
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "io.h"
#include "rpjson/md5.h"

namespace rpjson::tool {

namespace {

// md5sum's line for one name: a name holding a backslash or a line feed
// gets both escaped and the line starts with a backslash.
std::string digest_line(const std::string& digest, const std::string& name) {
  if (name.find_first_of("\\\n") == std::string::npos) return digest + "  " + name + "\n";
  std::string escaped;
  for (char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return "\\" + digest + "  " + escaped + "\n";
}

bool digest_input(const std::string& operand) {
  CMD5Checksum md5;
  std::string error;
  const bool read = read_input_chunks(
      operand, [&md5](const char* data, std::size_t size) { md5.update(data, size); }, &error);
  if (!read) {
    write_err(input_label(operand) + ": " + error + "\n");
    return false;
  }
  write_out(digest_line(md5.toString(), operand));
  return true;
}

int run_md5(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parse_args(args, 1, {}, &parsed, &error)) return usage_error(kMd5Command, error);
  if (parsed.help) return print_help(kMd5Command);
  std::vector<std::string> inputs = parsed.operands;
  if (inputs.empty()) inputs.push_back("-");
  bool ok = true;
  for (const std::string& input : inputs) ok = digest_input(input) && ok;
  return ok ? kExitOk : kExitBadInput;
}

}  // namespace

const Command kMd5Command = {
    "md5", "rpjson md5 [FILE|-]...", "print MD5 digests as md5sum does",
    "Prints the MD5 digest of each input in the format of md5sum: the digest,\n"
    "two spaces and the name (- for standard input), so that\n"
    "\n"
    "  rpjson md5 FILE | md5sum -c\n"
    "\n"
    "agrees. Files are read as bytes. With no FILE, standard input is read.\n"
    "\n"
    "Exit status: 0 on success, 1 when an input cannot be read, 2 on a usage\n"
    "error.\n",
    run_md5};

}  // namespace rpjson::tool
