// Framing the envelopes of one input as its bytes arrive. An input is one
// envelope, held whole, until a line that is a JSON object by itself
// (starting with "{" in its first column) cannot continue the lines before
// it: when they are blank, are one whole JSON value already, or cannot begin
// one, or when the object cannot follow them. From there on the input is
// JSON Lines, one envelope per non-blank line, and only the current line is
// held. So a valid envelope is never split, however its lines fall, and
// JSON Lines are told from their second line at the latest.
#ifndef RPJSON_TOOLS_DECODE_FRAMING_H_
#define RPJSON_TOOLS_DECODE_FRAMING_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rpjson::tool {

// Follows the syntax of a JSON text given a line at a time, keeping none of
// its values: whether the lines so far hold nothing yet, the beginning of a
// value, one whole value, or text that no JSON text begins with. A JSON
// token never spans lines (a string holds no raw line feed), so each line
// ends between tokens. Memory: one bit per open array or object.
class LineSyntax {
 public:
  enum class State { kNothing, kOpen, kWhole, kBroken };

  // Takes the next line, without its line feed.
  void add_line(std::string_view line);
  State state() const;

 private:
  enum class Expect {
    kValue,         // the root, or after ':' or a ',' in an array
    kValueOrClose,  // after '['
    kKeyOrClose,    // after '{'
    kKey,           // after ',' in an object
    kColon,         // after a key
    kCommaOrClose,  // after a value inside an array or an object
    kNothingMore,   // after the root value
  };
  bool scan_string(std::string_view line, std::size_t* at) const;
  bool scan_number(std::string_view line, std::size_t* at) const;
  void after_value();

  std::vector<bool> open_;  // the arrays and objects open, innermost last; true for an object
  Expect expect_ = Expect::kValue;
  bool begun_ = false;
  bool broken_ = false;
};

class EnvelopeFramer {
 public:
  // Called with each envelope's text (which it may change) and the 1-based
  // line where it starts.
  using Consumer = std::function<void(std::string& text, std::size_t line)>;

  explicit EnvelopeFramer(Consumer consume) : consume_(std::move(consume)) {}

  // Takes the next bytes of the input.
  void feed(const char* data, std::size_t size);
  // Ends the input: hands over what is still held. An input of white space
  // only (or none) gives no envelope.
  void finish();

 private:
  enum class Mode { kUndecided, kLines };
  void take_line(std::string& line);
  bool continues_held(const std::string& line);
  void hand_over_whole(std::string& text, std::size_t first_line);

  Consumer consume_;
  Mode mode_ = Mode::kUndecided;
  std::string line_;             // the line being read
  std::size_t line_number_ = 1;  // the number of line_
  // Until the mode is known: every line so far, each with its line feed,
  // and the syntax of the first `scanned_` bytes of them.
  std::string held_;
  std::size_t scanned_ = 0;
  LineSyntax held_syntax_;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_FRAMING_H_
