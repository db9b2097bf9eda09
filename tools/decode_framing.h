// Framing the envelopes of one input as its bytes arrive (see EnvelopeFramer).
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
  // kBroken: the byte of the last line added where the syntax broke.
  std::size_t broken_at() const { return broken_at_; }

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
  std::size_t broken_at_ = 0;
};

// Frames one input's envelopes, as `decode` and `check --lines` read them.
// Lines are held until they are one whole JSON value, which is one envelope,
// named by the line where it starts: so JSON Lines, pretty-printed envelopes
// one after another (what `jq .` writes) and a mix of both are read alike,
// and a valid envelope is never split. Envelopes start on lines of their
// own. Held lines that cannot be one value (the syntax breaks at line L of
// lines F..L) are one envelope that does not parse, ending:
//  - before the first line of F+1..L that starts, in its first column, with
//    '{' or '[' and is one whole value by itself, or is L: a line cut short
//    followed by JSON Lines costs that line alone; that line and those after
//    it are framed again (each line at most once more: a line framed again
//    does not start a look back over lines held before it);
//  - otherwise at L. The lines after it that cannot begin an envelope (blank,
//    or starting with white space, '}', ']', ',', ':' or '"': the rest of a
//    pretty-printed envelope) are skipped, up to one that can.
// The look back is made over at most kLookBackBytes of held lines (a larger
// text that breaks ends at L, unless L starts the new text at its first
// byte), the same bound that lets `check` stream larger texts. An envelope's
// text is its lines without the line feed after the last; one that does not
// parse also without blank lines after its last line. Lines end at a line
// feed (a CR before it stays in the line).
class EnvelopeFramer {
 public:
  static constexpr std::size_t kLookBackBytes = std::size_t{4} << 20;

  // Called with each envelope's text and the 1-based line where it starts.
  // The text is valid during the call only: a line that is one envelope by
  // itself is handed over where it was read, without a copy.
  using Consumer = std::function<void(std::string_view text, std::size_t line)>;

  explicit EnvelopeFramer(Consumer consume) : consume_(std::move(consume)) {}

  // Takes the next bytes of the input.
  void feed(const char* data, std::size_t size);
  // Ends the input: hands over what is still held. An input of white space
  // only (or none) gives no envelope.
  void finish();

  // For a reader that checks texts larger than it holds (check --lines):
  // with a limit, feed() stops once the text being framed (its held lines
  // and the line being read) is larger, and says how many of its bytes it
  // took; the caller then takes the text over (pending_text()) and goes on
  // with resume(). 0, the default, holds texts of any size.
  void set_hold_limit(std::size_t bytes) { hold_limit_ = bytes; }
  // For a reader that checks each text (check --lines): `test` is given each
  // line that could start a text, and says whether it is one JSON text by
  // itself that it has dealt with (then it is not handed over). It may only
  // say so of a line that is one whole JSON value.
  void set_quick_test(std::function<bool(std::string_view)> test) { quick_test_ = std::move(test); }
  // For a reader whose threads have looked at the lines already (decode
  // -j N): `test` is asked, instead of closes_at_end, of each line that
  // could start a text, and must answer as closes_at_end does.
  void set_whole_test(std::function<bool(std::string_view)> test) { whole_test_ = std::move(test); }
  std::size_t feed_some(const char* data, std::size_t size);
  bool over_limit() const { return over_limit_; }
  // The text taken over: its bytes so far (held lines with their line
  // feeds, then the part of the line being read) and its first line.
  std::string take_pending(std::size_t* first_line);
  // Goes on from the start of line `line`, after a text taken over ended on
  // the line before it; `broken`: it did not parse, so the lines that
  // continue it are skipped.
  void resume(std::size_t line, bool broken);

 private:
  void take_line(std::string_view line, std::size_t number);
  // The held text does not parse: it broke at byte `column` of its last
  // line, or (`at_end`) the input ended inside it.
  void end_broken(std::size_t column, bool at_end);
  void hand_over(std::string& text, std::size_t first_line, bool broken);
  bool text_begun();
  void settle_quick(std::string_view line);
  void keep_quick();
  void reset_text();

  Consumer consume_;
  std::string line_;             // the line being read
  std::size_t line_number_ = 1;  // the number of line_
  // The lines of the text begun (none: held_ empty and first_line_ 0),
  // each but the last followed by its line feed.
  std::string held_;
  // The start of each held line in held_, while held_ is within the look
  // back bound (looking back is then possible), and of the last.
  std::vector<std::size_t> held_starts_;
  bool can_look_back_ = true;
  std::size_t last_start_ = 0;
  std::size_t first_line_ = 0;
  LineSyntax syntax_;
  bool skipping_ = false;
  // The last envelope of one line handed over without following its
  // syntax, until the next line that is not blank: where it was read while
  // those bytes last (the caller's, or the line being put together), and
  // in last_quick_kept_ from then on (keep_quick).
  std::string_view last_quick_;
  std::string last_quick_kept_;
  std::function<bool(std::string_view)> quick_test_;
  std::function<bool(std::string_view)> whole_test_;
  std::size_t framed_again_through_ = 0;  // the last line framed a second time
  std::size_t hold_limit_ = 0;
  bool over_limit_ = false;
};

// Whether `line`, by its strings and brackets alone, is one array or object
// that closes at its last byte that is not blank (blanks may come before it
// too): a line that the framer hands over by itself, without following its
// syntax, when it holds nothing.
bool closes_at_end(std::string_view line);

// Whether a line that follows a text that does not parse continues it (and
// is skipped), as EnvelopeFramer frames: blank, or starting with white
// space, '}', ']', ',', ':' or '"'.
bool continues_broken_text(std::string_view line);
// Whether a look back may end a text before a line that starts with `c`:
// '{' or '[', as an envelope (or another JSON Lines text) starts.
inline bool opens_value(char c) { return c == '{' || c == '['; }

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_FRAMING_H_
