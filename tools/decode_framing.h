// Framing the envelopes of one input as its bytes arrive: the input is JSON
// Lines (one envelope per non-blank line) once a line that starts with "{"
// is a JSON object by itself, and one envelope otherwise. Only the current
// line is held in JSON Lines; a single envelope is held whole.
#ifndef RPJSON_TOOLS_DECODE_FRAMING_H_
#define RPJSON_TOOLS_DECODE_FRAMING_H_

#include <cstddef>
#include <functional>
#include <string>

namespace rpjson::tool {

class EnvelopeFramer {
 public:
  // Called with each envelope's text (which it may change) and the 1-based
  // line where it starts.
  using Consumer = std::function<void(std::string& text, std::size_t line)>;

  explicit EnvelopeFramer(Consumer consume) : consume_(std::move(consume)) {}

  // Takes the next bytes of the input.
  void feed(const char* data, std::size_t size);
  // Ends the input: hands over what is still held.
  void finish();

 private:
  enum class Mode { kUndecided, kLines };
  void take_line(std::string& line);

  Consumer consume_;
  Mode mode_ = Mode::kUndecided;
  std::string line_;             // the line being read
  std::size_t line_number_ = 1;  // the number of line_
  // Until the mode is known: every line so far, each with its line feed.
  std::string held_;
  bool any_text_ = false;  // a non-blank line was seen
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_FRAMING_H_
