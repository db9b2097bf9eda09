#include "decode_framing.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace rpjson::tool {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_blank_line(const std::string& line) {
  for (char c : line) {
    if (!is_blank(c)) return false;
  }
  return true;
}

// Whether `line` is a JSON object by itself, written from its first column:
// the lines of a pretty-printed envelope that are objects are indented.
bool is_object_line(const std::string& line) {
  if (line.empty() || line[0] != '{') return false;
  std::size_t last = line.size();
  while (last > 0 && is_blank(line[last - 1])) --last;
  if (last == 0 || line[last - 1] != '}') return false;
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) return false;
  // A syntax check only, without a document and without recursion: the
  // line may be a whole large envelope, nested to any depth. Whether the
  // library takes it is for the decoding to say.
  rapidjson::Reader reader;
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::StringStream stream(line.c_str());
  return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, ignore).IsError();
}

}  // namespace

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

void EnvelopeFramer::take_line(std::string& line) {
  if (mode_ == Mode::kLines) {
    if (!is_blank_line(line)) consume_(line, line_number_);
    return;
  }
  const bool blank = is_blank_line(line);
  any_text_ = any_text_ || !blank;
  if (blank || !is_object_line(line)) {
    held_ += line;
    held_ += '\n';
    return;
  }
  // JSON Lines: the lines held so far are envelopes of their own.
  mode_ = Mode::kLines;
  std::string held = std::move(held_);
  held_.clear();
  std::size_t number =
      line_number_ - static_cast<std::size_t>(std::count(held.begin(), held.end(), '\n'));
  std::string earlier;
  for (std::size_t begin = 0; begin < held.size(); ++number) {
    const std::size_t newline = held.find('\n', begin);
    earlier.assign(held, begin, newline - begin);
    if (!is_blank_line(earlier)) consume_(earlier, number);
    begin = newline + 1;
  }
  consume_(line, line_number_);
}

void EnvelopeFramer::finish() {
  if (mode_ == Mode::kLines) {
    if (!is_blank_line(line_)) consume_(line_, line_number_);
    line_.clear();
    return;
  }
  if (!any_text_ && !is_blank_line(line_) && is_object_line(line_)) {
    consume_(line_, line_number_);
    line_.clear();
    return;
  }
  // One envelope: the whole input, line breaks included.
  std::string text = std::move(held_);
  held_.clear();
  text += line_;
  line_.clear();
  line_.shrink_to_fit();
  // Named by the line where it starts, the first that is not blank; the
  // blank lines before it are dropped, so that a position in the text
  // counts its lines from there.
  std::size_t first = 1;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', begin);
    if (newline == std::string::npos ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                     text.begin() + static_cast<std::ptrdiff_t>(newline), is_blank)) {
      break;
    }
    begin = newline + 1;
    ++first;
  }
  text.erase(0, begin);
  consume_(text, first);
}

}  // namespace rpjson::tool
