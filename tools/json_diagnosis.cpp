/*
 * Finds the first reason to refuse a JSON text and words it for a message. diagnose_json goes
 * through the leading bytes, a search for a NUL, the library's syntax check and last its full
 * check, and the first stage to find a fault fills the problem and ends the search. So the last
 * stage sees only texts whose syntax holds, and can call what it finds a broken bound.
 * format_problem later turns the byte offset into a line and column.
 */
#include "json_diagnosis.h"

#include <utility>

#include "rpjson/json_text.h"
#include "text.h"

namespace rpjson::tool {

namespace {

// Plain comparisons take any char value; std::isdigit is undefined for a negative one, such as a
// code page 936 byte where char is signed.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The magic numbers of compressed data that is mistaken for a text.
const struct {
  // Built from a plain literal, so its length ends at the first NUL: a magic number with a zero
  // byte would be cut short.
  std::string_view magic;
  const char* message;
} kCompressed[] = {
    {"\x1F\x8B", "binary input (gzip-compressed?): decompress it first, e.g. with zcat."},
    {"\x28\xB5\x2F\xFD",
     "binary input (zstd-compressed?): decompress it first, e.g. with zstdcat."},
};

// Fits only faults shown by the start of the text, as the offset is fixed at 0.
void set_problem(JsonProblem* problem, JsonFault fault, std::string message) {
  problem->found = true;
  problem->fault = fault;
  problem->offset = 0;
  problem->message = std::move(message);
}

}  // namespace

// Compressed data by its magic number first (its bytes could pass for
// UTF-16); then UTF-16 (with or without its byte-order mark; its ASCII
// characters come with a NUL byte each) and a UTF-8 byte-order mark, which
// JSON texts do not carry; then a NUL first (in no UTF-16 text): binary.
bool diagnose_start(std::string_view text, JsonProblem* problem) {
  // substr stops at the end of the text, so an input shorter than a magic number just compares
  // unequal.
  for (const auto& format : kCompressed) {
    if (text.substr(0, format.magic.size()) == format.magic) {
      set_problem(problem, JsonFault::kBinary, format.message);
      return true;
    }
  }
  // Without the cast, a signed char holding FF would read as -1 and never equal 0xFF.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Stays null unless a pattern below matches. Without a mark, two characters must agree: {" is 7B
  // 00 22 00 in little-endian order and 00 7B 00 22 in big-endian.
  const char* what = nullptr;
  if (text.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    what = "UTF-16 text (little-endian, with a byte-order mark)";
  } else if (text.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    what = "UTF-16 text (big-endian, with a byte-order mark)";
  } else if (text.size() >= 4 && byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0) {
    what = "UTF-16 text (little-endian)";
  } else if (text.size() >= 4 && byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0) {
    what = "UTF-16 text (big-endian)";
  }
  if (what != nullptr) {
    problem->found = true;
    problem->fault = JsonFault::kUtf16;
    problem->offset = 0;
    problem->message = std::string(what) +
                       ": the library reads JSON texts as UTF-8 or code page 936 bytes; "
                       "convert it to UTF-8 first.";
    return true;
  }
  if (text.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    problem->found = true;
    problem->fault = JsonFault::kByteOrderMark;
    problem->offset = 0;
    problem->message =
        "A UTF-8 byte-order mark: the library's parse does not skip one; remove the first "
        "three bytes.";
    return true;
  }
  if (!text.empty() && text[0] == '\0') {
    set_problem(problem, JsonFault::kBinary,
                "binary input (a NUL byte first): a JSON text is UTF-8 or code page 936 text.");
    return true;
  }
  return false;
}

namespace {

// The library's check decides; this only says which of its bounds a number
// at the check's offset broke.
std::string bound_message(std::string_view text, const rpjson::JsonCheck& check) {
  if (check.refusal == rpjson::JsonRefusal::kTooDeep) return bound_text(true, false);
  std::size_t i = check.offset;
  if (i < text.size() && text[i] == '-') ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  // Stays 0 for a number without a point. For -1.250e9 the scan passes the sign and the 1, then
  // counts three digits and stops at the e.
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t digits = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction_digits = i - digits;
  }
  // The exponent is found by elimination: it gets the blame when the fraction digits are within
  // their bound.
  return bound_text(false, fraction_digits > static_cast<std::size_t>(rpjson::kMaxFractionDigits));
}

}  // namespace

std::string nul_message() {
  return "NUL byte: a JSON text cannot hold one (the library reads only up to it).";
}

std::string overlong_number_message() {
  return "The text does not parse; it holds a number too long (" +
         std::to_string(rpjson::kMaxSyntaxFractionDigits + 1) +
         " or more fraction digits) to be checked further.";
}

// `too_deep` wins: `fraction` is read only when it is false.
std::string bound_text(bool too_deep, bool fraction) {
  if (too_deep) {
    return "Valid JSON, but nested deeper than the library's bound of " +
           std::to_string(rpjson::kMaxNestingDepth) + " levels.";
  }
  if (fraction) {
    return "Valid JSON, but a number has more fraction digits than the library's bound of " +
           std::to_string(rpjson::kMaxFractionDigits) + ".";
  }
  return "Valid JSON, but a number's exponent is beyond the library's bound of " +
         std::to_string(rpjson::kMaxExponent) + ".";
}

std::string syntax_message(int code, bool at_end) {
  // A check filled in by hand, only to get the library's wording for the code; `code` must
  // therefore be a rapidjson::ParseErrorCode value.
  rpjson::JsonCheck check;
  check.refusal = rpjson::JsonRefusal::kSyntax;
  check.parse_error = static_cast<rapidjson::ParseErrorCode>(code);
  const std::string text = rpjson::JsonRefusalText(check);
  // An empty document has nothing that could have broken off, so its text stays as it is even at
  // the end.
  if (!at_end || check.parse_error == rapidjson::kParseErrorDocumentEmpty) return text;
  return "the input ends here: truncated? (" + text + ")";
}

JsonProblem diagnose_json(std::string_view text) {
  JsonProblem problem;
  if (diagnose_start(text, &problem)) return problem;
  // Runs before the syntax check, so a NUL at offset 40 is reported even when a syntax error
  // stands at offset 10.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    problem.found = true;
    problem.fault = JsonFault::kNul;
    problem.offset = nul;
    problem.message = nul_message();
    return problem;
  }
  const rpjson::JsonCheck syntax = rpjson::CheckJsonSyntax(text);
  if (syntax.refusal == rpjson::JsonRefusal::kNumberTooLarge) {
    problem.found = true;
    // Not kBound, which is kept for texts whose syntax has been confirmed; here the check stopped
    // at the number.
    problem.fault = JsonFault::kSyntax;
    problem.offset = syntax.offset;
    problem.message = overlong_number_message();
    return problem;
  }
  if (syntax.refusal == rpjson::JsonRefusal::kSyntax) {
    problem.found = true;
    problem.fault = JsonFault::kSyntax;
    problem.offset = syntax.offset;
    // Trailing white space does not hide a truncation: in a text of 9 bytes with the error at 7
    // and then a space and a line feed, `rest` reaches 9 and the fault becomes kTruncated.
    std::size_t rest = problem.offset;
    while (rest < text.size() && is_json_space(text[rest])) ++rest;
    const bool at_end =
        rest >= text.size() && syntax.parse_error != rapidjson::kParseErrorDocumentEmpty;
    if (at_end) problem.fault = JsonFault::kTruncated;
    problem.message = syntax_message(syntax.parse_error, at_end);
    return problem;
  }
  // The syntax holds; the library's own check says whether a bound is
  // broken. (It can also refuse a number too big for a double, which the
  // syntax check above reads as text; the caller's general message covers
  // that.)
  const rpjson::JsonCheck check = rpjson::CheckJson(text);
  if (check.refusal == rpjson::JsonRefusal::kTooDeep ||
      check.refusal == rpjson::JsonRefusal::kNumberTooLarge) {
    problem.found = true;
    problem.fault = JsonFault::kBound;
    problem.offset = check.offset;
    problem.message = bound_message(text, check);
  }
  // `found` is still false here both for an accepted text and for a refusal of another kind.
  return problem;
}

std::string format_problem(const std::string& label, std::string_view text,
                           const JsonProblem& problem, std::size_t first_line) {
  const TextPosition position = position_of(text, problem.offset);
  return label + ":" + std::to_string(position.line + first_line - 1) + ":" +
         std::to_string(position.column) + ": " + problem.message;
}

}  // namespace rpjson::tool
