#include "decode_framing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rpjson::tool {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), is_blank);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of the four hexadecimal digits at `at`, or -1.
long hex4(std::string_view line, std::size_t at) {
  if (line.size() - at < 4) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!is_hex(line[i])) return -1;
    const char c = line[i];
    value = value * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// Whether `line` is a JSON object by itself, written from its first column:
// the lines of a pretty-printed envelope that are objects are indented. A
// syntax check only, which holds none of the line's strings: the line may
// be a whole large envelope. Whether the library takes it is for the
// decoding to say.
bool is_object_line(const std::string& line) {
  if (line.empty() || line[0] != '{') return false;
  std::size_t last = line.size();
  while (last > 0 && is_blank(line[last - 1])) --last;
  if (line[last - 1] != '}') return false;
  LineSyntax syntax;
  syntax.add_line(line);
  return syntax.state() == LineSyntax::State::kWhole;
}

}  // namespace

LineSyntax::State LineSyntax::state() const {
  if (broken_) return State::kBroken;
  if (!begun_) return State::kNothing;
  return expect_ == Expect::kNothingMore ? State::kWhole : State::kOpen;
}

// A string from its opening quote at *at; moves *at past its closing one.
// As the library's parse reads it: no control character, only JSON's
// escapes, a \u escape of a high surrogate followed by one of a low
// surrogate.
bool LineSyntax::scan_string(std::string_view line, std::size_t* at) const {
  std::size_t i = *at + 1;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      ++i;
      continue;
    }
    if (++i == line.size()) return false;
    if (std::strchr("\"\\/bfnrt", line[i]) != nullptr && line[i] != '\0') {
      ++i;
      continue;
    }
    if (line[i] != 'u') return false;
    const long unit = hex4(line, i + 1);
    if (unit < 0) return false;
    i += 5;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (line.size() - i < 2 || line[i] != '\\' || line[i + 1] != 'u') return false;
      const long low = hex4(line, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 6;
    }
  }
  return false;  // a string ends on its own line
}

// A number from its first character at *at: -?(0|[1-9][0-9]*)(.[0-9]+)?
// ([eE][+-]?[0-9]+)?; moves *at past it. What follows is left to the
// caller: "01" is the number 0 and a stray digit.
bool LineSyntax::scan_number(std::string_view line, std::size_t* at) const {
  std::size_t i = *at;
  const auto digits = [&line, &i]() {
    const std::size_t begin = i;
    while (i < line.size() && is_digit(line[i])) ++i;
    return i > begin;
  };
  if (line[i] == '-') ++i;
  if (i < line.size() && line[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < line.size() && line[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
    ++i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    if (!digits()) return false;
  }
  *at = i;
  return true;
}

void LineSyntax::after_value() {
  expect_ = open_.empty() ? Expect::kNothingMore : Expect::kCommaOrClose;
}

void LineSyntax::add_line(std::string_view line) {
  std::size_t i = 0;
  while (!broken_ && i < line.size()) {
    const char c = line[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    begun_ = true;
    switch (expect_) {
      case Expect::kNothingMore:
        broken_ = true;
        break;
      case Expect::kColon:
        if (c == ':') {
          ++i;
          expect_ = Expect::kValue;
        } else {
          broken_ = true;
        }
        break;
      case Expect::kKeyOrClose:
      case Expect::kKey:
        if (c == '"') {
          broken_ = !scan_string(line, &i);
          expect_ = Expect::kColon;
        } else if (c == '}' && expect_ == Expect::kKeyOrClose) {
          ++i;
          open_.pop_back();
          after_value();
        } else {
          broken_ = true;
        }
        break;
      case Expect::kCommaOrClose:
        if (c == ',') {
          ++i;
          expect_ = open_.back() ? Expect::kKey : Expect::kValue;
        } else if (c == (open_.back() ? '}' : ']')) {
          ++i;
          open_.pop_back();
          after_value();
        } else {
          broken_ = true;
        }
        break;
      case Expect::kValue:
      case Expect::kValueOrClose:
        if (c == ']' && expect_ == Expect::kValueOrClose) {
          ++i;
          open_.pop_back();
          after_value();
        } else if (c == '{' || c == '[') {
          ++i;
          open_.push_back(c == '{');
          expect_ = c == '{' ? Expect::kKeyOrClose : Expect::kValueOrClose;
        } else if (c == '"') {
          broken_ = !scan_string(line, &i);
          after_value();
        } else if (c == '-' || is_digit(c)) {
          broken_ = !scan_number(line, &i);
          after_value();
        } else {
          bool literal = false;
          for (std::string_view word : {"true", "false", "null"}) {
            if (line.substr(i, word.size()) == word) {
              i += word.size();
              literal = true;
              break;
            }
          }
          broken_ = !literal;
          after_value();
        }
        break;
    }
  }
}

void EnvelopeFramer::feed(const char* data, std::size_t size) {
  const char* end = data + size;
  while (data < end) {
    const void* found = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
    if (found == nullptr) {
      line_.append(data, end);
      return;
    }
    const char* newline = static_cast<const char*>(found);
    line_.append(data, newline);
    data = newline + 1;
    take_line(line_);
    line_.clear();
    ++line_number_;
  }
}

// At a line that is a JSON object by itself, while the mode is undecided:
// whether it continues the value that the held lines have begun (it is
// then held too: scanned, but left for the caller to append). Otherwise
// the input is JSON Lines from here: the held lines are handed over, as
// one envelope when they are one whole value and line by line when not,
// and the caller hands over this line.
bool EnvelopeFramer::continues_held(const std::string& line) {
  // The syntax is followed only here, over the lines held since last time:
  // linear in the input however many object lines it has.
  while (scanned_ < held_.size()) {
    const std::size_t newline = held_.find('\n', scanned_);
    held_syntax_.add_line(std::string_view(held_).substr(scanned_, newline - scanned_));
    scanned_ = newline + 1;
  }
  const LineSyntax::State held = held_syntax_.state();
  if (held == LineSyntax::State::kOpen) {
    held_syntax_.add_line(line);
    if (held_syntax_.state() != LineSyntax::State::kBroken) return true;
  }
  mode_ = Mode::kLines;
  std::string text = std::move(held_);
  held_.clear();
  std::size_t number =
      line_number_ - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (held == LineSyntax::State::kWhole) {
    hand_over_whole(text, number);
    return false;
  }
  std::string earlier;
  for (std::size_t begin = 0; begin < text.size(); ++number) {
    const std::size_t newline = text.find('\n', begin);
    earlier.assign(text, begin, newline - begin);
    if (!is_blank_line(earlier)) consume_(earlier, number);
    begin = newline + 1;
  }
  return false;
}

void EnvelopeFramer::take_line(std::string& line) {
  if (mode_ == Mode::kLines) {
    if (!is_blank_line(line)) consume_(line, line_number_);
    return;
  }
  const bool object = !is_blank_line(line) && is_object_line(line);
  if (object && !continues_held(line)) {
    consume_(line, line_number_);
    return;
  }
  held_ += line;
  held_ += '\n';
  if (object) scanned_ = held_.size();  // it was scanned with the held lines
}

// Hands over `text`, whose first line is `first_line`, as one envelope:
// named by the line where it starts, the first that is not blank. The
// blank lines before it are dropped, so that a position in the text counts
// its lines from there. A text of blank lines only (an empty input, white
// space) holds no envelope and is not handed over.
void EnvelopeFramer::hand_over_whole(std::string& text, std::size_t first_line) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', begin);
    const std::string_view line = std::string_view(text).substr(
        begin, newline == std::string::npos ? std::string_view::npos : newline - begin);
    if (!is_blank_line(line)) break;
    if (newline == std::string::npos) return;
    begin = newline + 1;
    ++first_line;
  }
  text.erase(0, begin);
  consume_(text, first_line);
}

void EnvelopeFramer::finish() {
  if (mode_ == Mode::kUndecided && !is_blank_line(line_) && is_object_line(line_) &&
      !continues_held(line_)) {
    consume_(line_, line_number_);
    line_.clear();
    return;
  }
  if (mode_ == Mode::kLines) {
    if (!is_blank_line(line_)) consume_(line_, line_number_);
    line_.clear();
    return;
  }
  // One envelope: the whole input, line breaks included.
  std::string text = std::move(held_);
  held_.clear();
  text += line_;
  line_.clear();
  line_.shrink_to_fit();
  hand_over_whole(
      text, line_number_ - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

}  // namespace rpjson::tool
