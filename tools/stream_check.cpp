#include "stream_check.h"

#include <cstring>
#include <string_view>
#include <utility>

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "decode_framing.h"
#include "rpjson/json_text.h"
#include "support/json_alloc.h"

namespace rpjson::tool {

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 16;
constexpr std::size_t kKeptBytes = std::size_t{1} << 12;
// The deepest nesting followed for a syntax error beyond the library's
// bound: rapidjson's reader keeps 8 bytes per level, so this keeps it
// within 32 MiB. A text nested deeper is reported as beyond the bound.
constexpr std::size_t kDeepestFollowed = std::size_t{1} << 22;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Place {
  std::size_t line;
  std::size_t column;
};

// The bytes of one text for rapidjson's reader (its input stream concept),
// from a start held in memory and then from the input, a chunk at a time;
// it keeps the chunk being read and counts the line feeds of those it drops.
// A NUL byte reads as the end of the text, as every parse of the library
// reads one. A run of digits longer than the reader may count (see
// kMaxSyntaxFractionDigits) stops the reading.
class ByteStream {
 public:
  using Ch = char;

  ByteStream(std::string start, InputReader* reader, std::size_t first_line,
             const std::function<void(std::string_view)>* copy = nullptr)
      : buffer_(std::move(start)), reader_(reader), line_(first_line), copy_(copy) {
    end_ = buffer_.size();
    if (copy_ != nullptr && *copy_) (*copy_)(buffer_);
    watch_digits(0, end_);
  }

  Ch Peek() { return pos_ < end_ ? buffer_[pos_] : peek_more(); }
  Ch Take() {
    const Ch c = Peek();
    if (pos_ < end_) ++pos_;
    return c;
  }
  std::size_t Tell() const { return base_ + pos_; }
  // rapidjson asks for these of a stream it might write; a check never does.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  bool failed() const { return failed_; }
  const std::string& error() const { return reader_->error(); }
  bool overlong() const { return overlong_; }
  std::size_t overlong_offset() const { return overlong_offset_; }
  // The reading stopped at a NUL byte of the input (not at its end).
  bool at_nul() const { return pos_ < end_ && buffer_[pos_] == '\0'; }
  bool at_end() { return Peek() == '\0' && !at_nul(); }

  // The bytes held from the reading position on: at least `count` of them
  // unless the input ends first.
  std::string_view ahead(std::size_t count) {
    while (end_ - pos_ < count && !stopped_ && read_more()) {
    }
    return std::string_view(buffer_).substr(pos_, end_ - pos_);
  }

  // The byte at `offset`, when it is held (NUL otherwise).
  char byte_at(std::size_t offset) const {
    return offset >= base_ && offset - base_ < end_ ? buffer_[offset - base_] : '\0';
  }

  // The line and column of `offset`, no further back than the held bytes
  // and the line that they start in (a fault is placed at the token being
  // read, which holds no line feed).
  Place place(std::size_t offset) const {
    std::size_t line = line_;
    std::size_t line_start = line_start_;
    if (offset >= base_) {
      const std::size_t stop = std::min(offset - base_, end_);
      for (std::size_t i = 0; i < stop; ++i) {
        if (buffer_[i] == '\n') {
          ++line;
          line_start = base_ + i + 1;
        }
      }
    }
    return Place{line, offset >= line_start ? offset - line_start + 1 : 1};
  }

  // Where the last line before `offset` that is not blank ends (its line
  // feed, or `offset`), looking back over the held bytes only.
  std::size_t end_of_text_before(std::size_t offset) const {
    if (offset < base_) return offset;
    std::size_t i = std::min(offset - base_, end_);
    while (i > 0 && is_json_space(buffer_[i - 1])) --i;
    if (i == 0) return offset;
    const void* newline = std::memchr(buffer_.data() + i, '\n', std::min(offset - base_, end_) - i);
    return newline == nullptr ? offset
                              : base_ + static_cast<std::size_t>(static_cast<const char*>(newline) -
                                                                 buffer_.data());
  }

  // Reads on to the end of the line: whether every byte from the reading
  // position to its line feed is white space, and the first NUL byte among
  // them (npos when none). Takes the line feed.
  void finish_line(bool* blank, std::size_t* nul) {
    *blank = true;
    *nul = std::string::npos;
    for (;;) {
      if (pos_ == end_ && !read_more()) return;
      const char c = buffer_[pos_];
      if (c == '\0' && *nul == std::string::npos) *nul = Tell();
      ++pos_;
      if (c == '\n') return;
      if (!is_json_space(c)) *blank = false;
    }
  }

  // Reads on to the end of the input: whether every byte from `from` on is
  // white space, and where the first NUL byte from the reading position on
  // is (false when there is none).
  bool finish_input(std::size_t from, bool* blank, Place* nul) {
    *blank = true;
    bool found_nul = false;
    if (from >= base_) {
      for (std::size_t i = from - base_; i < pos_ && i < end_; ++i) {
        if (!is_json_space(buffer_[i])) *blank = false;
      }
    } else {
      *blank = false;  // the token at `from` is not white space
    }
    for (;;) {
      if (!found_nul) {
        const void* found = std::memchr(buffer_.data() + pos_, '\0', end_ - pos_);
        if (found != nullptr) {
          found_nul = true;
          *nul = place(base_ +
                       static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()));
        }
      }
      for (std::size_t i = pos_; *blank && i < end_; ++i) {
        if (!is_json_space(buffer_[i])) *blank = false;
      }
      pos_ = end_;
      if (!read_more()) return found_nul;
    }
  }

  // The bytes held past the reading position, handed on.
  std::string take_rest() {
    std::string rest = buffer_.substr(pos_, end_ - pos_);
    pos_ = end_;
    return rest;
  }

 private:
  Ch peek_more() {
    if (stopped_ || !read_more()) return '\0';
    return buffer_[pos_];
  }

  // Drops the bytes before the reading position (counting their line feeds)
  // and reads the next chunk; false at the end of the input, on a read
  // error, or once the reading is stopped.
  bool read_more() {
    if (ended_) return false;
    buffer_.resize(end_ + kChunkSize);
    const std::ptrdiff_t got = reader_->read(&buffer_[end_], kChunkSize);
    if (got <= 0) {
      // The bytes held stay, for a fault placed at the end.
      failed_ = got < 0;
      ended_ = true;
      buffer_.resize(end_);
      return false;
    }
    const std::size_t begin = end_;
    end_ += static_cast<std::size_t>(got);
    buffer_.resize(end_);
    if (copy_ != nullptr && *copy_) {
      (*copy_)(std::string_view(buffer_).substr(begin, end_ - begin));
    }
    watch_digits(begin, end_);
    // The bytes read are dropped but for the last kKeptBytes, where the end
    // of a text that breaks off is looked for.
    const std::size_t drop = pos_ > kKeptBytes ? pos_ - kKeptBytes : 0;
    for (std::size_t i = 0; i < drop; ++i) {
      if (buffer_[i] == '\n') {
        ++line_;
        line_start_ = base_ + i + 1;
      }
    }
    buffer_.erase(0, drop);
    base_ += drop;
    end_ -= drop;
    pos_ -= drop;
    return true;
  }

  // Follows the run of digits that the bytes [begin, end) continue or
  // start. rapidjson counts a number's digits in an int: a run longer than
  // the syntax check's bound stops the reading before it reaches them.
  void watch_digits(std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end && is_digit(buffer_[i])) ++i;
    if (i == end) {
      digits_ += end - begin;
    } else {
      digits_ += i - begin;
      check_digits();
      std::size_t j = end;
      while (j > i && is_digit(buffer_[j - 1])) --j;
      digits_ = end - j;
      digits_start_ = base_ + j;
    }
    check_digits();
  }

  void check_digits() {
    if (overlong_ || digits_ <= static_cast<std::size_t>(rpjson::kMaxSyntaxFractionDigits)) return;
    overlong_ = true;
    overlong_offset_ = digits_start_;
    if (overlong_offset_ > base_ && byte_at(overlong_offset_ - 1) == '-') --overlong_offset_;
    // No more chunks reach the parse; finish_input still reads on.
    stopped_ = true;
  }

  std::string buffer_;
  InputReader* reader_;
  std::size_t pos_ = 0;   // the reading position in buffer_
  std::size_t end_ = 0;   // the bytes held in buffer_
  std::size_t base_ = 0;  // the offset of buffer_[0] in the text
  std::size_t line_;      // the line of buffer_[0]
  std::size_t line_start_ = 0;
  const std::function<void(std::string_view)>* copy_;
  bool ended_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  std::size_t digits_ = 0;
  std::size_t digits_start_ = 0;
  bool overlong_ = false;
  std::size_t overlong_offset_ = 0;
};

// The bounds of the library's parse guard, on the values as the reader
// gives them: the nesting depth and each number's fraction digits and
// exponent. The first fault in the text is kept.
class BoundsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BoundsHandler> {
 public:
  explicit BoundsHandler(ByteStream* stream) : stream_(stream) {}

  bool StartObject() { return open(); }
  bool StartArray() { return open(); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!fault_) number(std::string_view(text, length));
    return true;
  }
  bool Default() { return true; }

  bool fault() const { return fault_; }
  bool too_deep() const { return too_deep_; }
  bool fraction() const { return fraction_; }
  std::size_t offset() const { return offset_; }
  // The parse was stopped: nested deeper than is followed.
  bool cut() const { return cut_; }

 private:
  bool open() {
    // Called with the bracket still to be taken.
    if (++depth_ > rpjson::kMaxNestingDepth && !fault_) {
      fault_ = true;
      too_deep_ = true;
      offset_ = stream_->Tell();
    }
    if (depth_ > kDeepestFollowed) {
      cut_ = true;
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  void number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    std::size_t fraction_digits = 0;
    if (i < text.size() && text[i] == '.') {
      const std::size_t first = ++i;
      while (i < text.size() && is_digit(text[i])) ++i;
      fraction_digits = i - first;
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      for (; i < text.size(); ++i) {
        if (exponent <= rpjson::kMaxExponent) exponent = exponent * 10 + (text[i] - '0');
      }
    }
    const bool long_fraction =
        fraction_digits > static_cast<std::size_t>(rpjson::kMaxFractionDigits);
    if (!long_fraction && exponent <= rpjson::kMaxExponent) return;
    fault_ = true;
    fraction_ = long_fraction;
    offset_ = stream_->Tell() - text.size();  // the reader has taken the number
  }

  ByteStream* stream_;
  std::size_t depth_ = 0;
  bool fault_ = false;
  bool too_deep_ = false;
  bool fraction_ = false;
  std::size_t offset_ = 0;
  bool cut_ = false;
};

void set_problem(StreamProblem* problem, JsonFault fault, Place place, std::string message) {
  problem->found = true;
  problem->fault = fault;
  problem->line = place.line;
  problem->column = place.column;
  problem->message = std::move(message);
}

// The fault at the text's first bytes (encoding, binary, byte-order mark).
bool start_problem(ByteStream* stream, std::size_t first_line, StreamProblem* problem) {
  JsonProblem start;
  if (!diagnose_start(stream->ahead(4), &start)) return false;
  set_problem(problem, start.fault, Place{first_line, 1}, start.message);
  return true;
}

}  // namespace

bool check_whole_stream(InputReader* reader, StreamProblem* problem, std::string* read_error) {
  ByteStream stream(std::string(), reader, 1);
  *problem = StreamProblem();
  const bool started = start_problem(&stream, 1, problem);
  if (stream.failed()) {
    *read_error = stream.error();
    return false;
  }
  if (started) return true;
  BoundsHandler bounds(&stream);
  // Exhausted memory raises std::bad_alloc (not a write through null).
  detail::SaxReader json;
  const rapidjson::ParseResult result =
      json.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                         bounds);
  if (stream.failed()) {
    *read_error = stream.error();
    return false;
  }
  const bool syntax = result.IsError() && result.Code() != rapidjson::kParseErrorTermination;
  const std::size_t offset = result.Offset();
  const Place at = stream.place(offset);
  const Place stopped_at = stream.place(stream.Tell());
  const Place bound_at = stream.place(bounds.offset());
  const Place overlong_at = stream.place(stream.overlong_offset());
  // A NUL anywhere, and a number too long to check, come before the
  // syntax, which comes before the bounds: as diagnose_json tells them.
  bool blank = false;
  if (result.IsError() || stream.at_nul() || stream.overlong()) {
    const bool nul_here = stream.at_nul();
    Place nul_at = stopped_at;
    const bool later_nul = stream.finish_input(offset, &blank, &nul_at);
    if (stream.failed()) {
      *read_error = stream.error();
      return false;
    }
    if (nul_here || later_nul) {
      set_problem(problem, JsonFault::kNul, nul_here ? stopped_at : nul_at, nul_message());
      return true;
    }
  }
  if (stream.overlong()) {
    set_problem(problem, JsonFault::kSyntax, overlong_at, overlong_number_message());
    return true;
  }
  if (bounds.cut()) {
    set_problem(problem, JsonFault::kBound, bound_at, bound_text(true, false));
    return true;
  }
  if (syntax) {
    const bool at_end = blank && result.Code() != rapidjson::kParseErrorDocumentEmpty;
    set_problem(problem, at_end ? JsonFault::kTruncated : JsonFault::kSyntax, at,
                syntax_message(result.Code(), at_end));
    return true;
  }
  if (bounds.fault()) {
    set_problem(problem, JsonFault::kBound, bound_at,
                bound_text(bounds.too_deep(), bounds.fraction()));
  }
  return true;
}

StreamedText check_streamed_text(std::string start, std::size_t first_line, InputReader* reader,
                                 const std::function<void(std::string_view)>& copy) {
  StreamedText text;
  ByteStream stream(std::move(start), reader, first_line, &copy);
  const auto failed = [&]() {
    if (!stream.failed()) return false;
    text.read_failed = true;
    text.read_error = stream.error();
    return true;
  };
  // Where the text ends: the rest of its line is read, and what follows is
  // framed on from the next line.
  const auto end_line = [&](const Place& last, bool broken) {
    bool blank = false;
    std::size_t nul = std::string::npos;
    stream.finish_line(&blank, &nul);
    text.broken = broken;
    text.several_lines = last.line > first_line;
    text.next_line = last.line + 1;
    text.rest = stream.take_rest();
    return std::make_pair(blank, nul);
  };
  if (start_problem(&stream, first_line, &text.problem)) {
    end_line(Place{first_line, 1}, true);
    failed();
    return text;
  }
  BoundsHandler bounds(&stream);
  detail::SaxReader json;
  const rapidjson::ParseResult result =
      json.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                 rapidjson::kParseStopWhenDoneFlag>(stream, bounds);
  if (failed()) return text;
  if (stream.overlong() || bounds.cut()) {
    // The text cannot be followed to its end: nor can the input be framed
    // on. The input ends here.
    if (stream.overlong()) {
      set_problem(&text.problem, JsonFault::kSyntax, stream.place(stream.overlong_offset()),
                  overlong_number_message());
    } else {
      set_problem(&text.problem, JsonFault::kBound, stream.place(bounds.offset()),
                  bound_text(true, false));
    }
    text.broken = true;
    text.next_line = 0;
    return text;
  }
  const Place bound_at = stream.place(bounds.offset());
  std::size_t offset = result.Offset();
  rapidjson::ParseErrorCode code = result.Code();
  if (!result.IsError()) {
    // A whole value: the rest of its line must be blank.
    while (stream.Peek() == ' ' || stream.Peek() == '\t' || stream.Peek() == '\r') stream.Take();
    if (stream.Peek() == '\n' || stream.at_end()) {
      const Place last = stream.place(stream.Tell());
      end_line(last, false);
      if (failed()) return text;
      if (bounds.fault()) {
        set_problem(&text.problem, JsonFault::kBound, bound_at,
                    bound_text(bounds.too_deep(), bounds.fraction()));
      }
      return text;
    }
    offset = stream.Tell();
    code = rapidjson::kParseErrorDocumentRootNotSingular;
  }
  const Place at = stream.place(offset);
  if (stream.at_nul() && stream.Tell() == offset) {
    end_line(at, true);
    set_problem(&text.problem, JsonFault::kNul, at, nul_message());
    failed();
    return text;
  }
  if (stream.at_end()) {
    // The input ends inside the text: it breaks off after its last line
    // that is not blank.
    const std::size_t end = stream.end_of_text_before(offset);
    const Place last = stream.place(end);
    set_problem(&text.problem, JsonFault::kTruncated, last, syntax_message(code, true));
    text.broken = true;
    text.several_lines = last.line > first_line;
    text.next_line = at.line + 1;
    return text;
  }
  if (at.line > first_line && at.column == 1 && stream.Tell() == offset &&
      opens_value(stream.byte_at(offset))) {
    // The next text starts this line: this one ends before it, where it
    // breaks off. The reader names the fault by the state it was in, which
    // is the same at the end of the text.
    const Place last = stream.place(stream.end_of_text_before(offset));
    set_problem(&text.problem, JsonFault::kTruncated, last, syntax_message(code, true));
    text.broken = false;
    text.several_lines = last.line > first_line;
    text.next_line = at.line;
    text.rest = stream.take_rest();
    return text;
  }
  // A line feed in a string (which rapidjson calls an invalid escape, as
  // for every control character): the text, which ends before it, breaks
  // off inside the string.
  const char faulty = stream.byte_at(offset);
  if (code == rapidjson::kParseErrorStringEscapeInvalid && faulty == '\n') {
    code = rapidjson::kParseErrorStringMissQuotationMark;
  }
  const bool space = is_json_space(faulty) && stream.Tell() == offset;
  const auto [blank, nul] = end_line(at, true);
  if (failed()) return text;
  if (nul != std::string::npos) {
    // A NUL later on the line comes first, as for a text held whole.
    const Place nul_at{at.line, at.column + (nul - offset)};
    set_problem(&text.problem, JsonFault::kNul, nul_at, nul_message());
    return text;
  }
  const bool at_end = space && blank;
  set_problem(&text.problem, at_end ? JsonFault::kTruncated : JsonFault::kSyntax, at,
              syntax_message(code, at_end));
  return text;
}

}  // namespace rpjson::tool
