#include "decode_framing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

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
    const std::size_t token = i;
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
    if (broken_) broken_at_ = token;
  }
}

bool continues_broken_text(std::string_view line) {
  if (is_blank_line(line)) return true;
  return std::strchr(" \t\r}],:\"", line[0]) != nullptr;
}

namespace {

// Whether `line` is one whole JSON value by itself that starts, in its
// first column, with '{' or '['. A syntax check only, which holds none of
// the line's strings.
bool is_value_line(std::string_view line) {
  if (line.empty() || !opens_value(line[0])) return false;
  LineSyntax syntax;
  syntax.add_line(line);
  return syntax.state() == LineSyntax::State::kWhole;
}

}  // namespace

namespace {

// Where a scan for closes_at_end stands: in a string or not, and how many
// brackets are open.
struct BracketScan {
  bool in_string = false;
  std::size_t depth = 0;
};

enum class ScanEnd { kGoOn, kCloses, kNot };

// The scan of text[from, to) byte by byte, in a line of `n` bytes (the
// blanks at its end left out). A quote in a string closes it unless an odd
// number of backslashes comes before it: the bytes before `from` are looked
// at for those, and the run cannot go back past the string's own opening
// quote. Outside strings only quotes and brackets count; the brackets'
// kinds need not match, as this is a test of where the line ends, not of
// its syntax.
ScanEnd scan_bytes(const unsigned char* text, std::size_t from, std::size_t to, std::size_t n,
                   BracketScan* scan) {
  for (std::size_t i = from; i < to; ++i) {
    const unsigned char c = text[i];
    if (scan->in_string) {
      if (c != '"') continue;
      std::size_t backslashes = 0;
      while (text[i - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) scan->in_string = false;
    } else if (c == '"') {
      scan->in_string = true;
    } else if (c == '{' || c == '[') {
      ++scan->depth;
    } else if (c == '}' || c == ']') {
      if (--scan->depth == 0) return i + 1 == n ? ScanEnd::kCloses : ScanEnd::kNot;
    }
  }
  return ScanEnd::kGoOn;
}

#if defined(__SSE2__)
constexpr std::size_t kBlockBytes = 64;

// Bit k of each mask stands for byte k of a block of 64.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t opens = 0;   // '{' and '['
  std::uint64_t closes = 0;  // '}' and ']'
};

BlockMasks block_masks(const unsigned char* block) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // '[' and ']' are '{' and '}' but for bit 0x20, which no other byte
  // shares with them.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  BlockMasks masks;
  for (unsigned part = 0; part < kBlockBytes / 16; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const __m128i folded = _mm_or_si128(bytes, case_bit);
    const auto mask = [](__m128i equal) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(equal)));
    };
    const unsigned shift = 16 * part;
    masks.quotes |= mask(_mm_cmpeq_epi8(bytes, quote)) << shift;
    masks.backslashes |= mask(_mm_cmpeq_epi8(bytes, backslash)) << shift;
    masks.opens |= mask(_mm_cmpeq_epi8(folded, open)) << shift;
    masks.closes |= mask(_mm_cmpeq_epi8(folded, close)) << shift;
  }
  return masks;
}

// Bit k set when an odd number of the bits 0 to k of `x` are.
std::uint64_t prefix_parity(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Without the processor's popcount, which the baseline x86-64 lacks.
std::size_t bits_set(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
}
#endif

}  // namespace

// Whether `line`, by its strings and brackets alone, is one array or object
// that closes at its last byte that is not blank. Such a line is whole by
// LineSyntax when it is JSON and broken when not, never open: nothing held,
// it is an envelope by itself either way, and the syntax need only be
// followed if it does not parse and what comes next could continue it.
// Much cheaper than LineSyntax, for JSON Lines.
//
// With SSE2 (every x86-64), the line goes 64 bytes at a time: masks of its
// quotes and brackets, the strings' extent from the quotes' running parity,
// and the brackets outside strings counted, one by one only in a block
// where they could close the line. A block with a backslash, or after one,
// goes byte by byte, so that escapes are read exactly as scan_bytes reads
// them, and so does the line's last part of less than a block.
bool closes_at_end(std::string_view line) {
  std::size_t n = line.size();
  while (n > 0 && is_blank(line[n - 1])) --n;
  std::size_t i = 0;
  while (i < n && is_blank(line[i])) ++i;
  if (i == n || !opens_value(line[i])) return false;
  const auto* const text = reinterpret_cast<const unsigned char*>(line.data());
  BracketScan scan;
  std::size_t at = i;
#if defined(__SSE2__)
  for (; n - at >= kBlockBytes; at += kBlockBytes) {
    const BlockMasks masks = block_masks(text + at);
    if (masks.backslashes != 0 || (at > i && text[at - 1] == '\\')) {
      const ScanEnd end = scan_bytes(text, at, at + kBlockBytes, n, &scan);
      if (end != ScanEnd::kGoOn) return end == ScanEnd::kCloses;
      continue;
    }
    // Without escapes every quote starts or ends a string: a byte is in a
    // string when an odd number of quotes come up to it (or an even number,
    // when the block starts in one).
    std::uint64_t in_string = prefix_parity(masks.quotes);
    if (scan.in_string) in_string = ~in_string;
    scan.in_string = (in_string >> 63) != 0;
    const std::uint64_t opens = masks.opens & ~in_string;
    const std::uint64_t closes = masks.closes & ~in_string;
    if (closes == 0) {
      if (opens != 0) scan.depth += bits_set(opens);
      continue;
    }
    const std::size_t closed = bits_set(closes);
    if (closed < scan.depth) {  // the depth stays above 0 in this block
      scan.depth = scan.depth + bits_set(opens) - closed;
      continue;
    }
    for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
      const auto bit = static_cast<std::size_t>(__builtin_ctzll(brackets));
      if ((opens >> bit) & 1) {
        ++scan.depth;
      } else if (--scan.depth == 0) {
        return at + bit + 1 == n;
      }
    }
  }
#endif
  return scan_bytes(text, at, n, n, &scan) == ScanEnd::kCloses;
}

void EnvelopeFramer::feed(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t took = feed_some(data, size);
    data += took;
    size -= took;
  }
}

bool EnvelopeFramer::text_begun() {
  if (first_line_ != 0) return true;
  if (is_blank_line(line_)) return false;
  settle_quick(line_);
  return !(skipping_ && continues_broken_text(line_));
}

// At a line that is not blank, with nothing held: whether the envelope last
// handed over quickly broke, which matters only when the line could
// continue it.
void EnvelopeFramer::settle_quick(std::string_view line) {
  if (last_quick_.empty()) return;
  if (continues_broken_text(line)) {
    LineSyntax syntax;
    syntax.add_line(last_quick_);
    skipping_ = syntax.state() == LineSyntax::State::kBroken;
  }
  last_quick_ = std::string_view();
}

// Before the bytes that the last quick envelope was read from go (the
// caller's at the end of a feed, the line being put together when the next
// one starts, the lines framed again): a copy of it is kept, once per feed
// at most, not once per line.
void EnvelopeFramer::keep_quick() {
  if (last_quick_.empty() || last_quick_.data() == last_quick_kept_.data()) return;
  last_quick_kept_.assign(last_quick_.data(), last_quick_.size());
  last_quick_ = last_quick_kept_;
}

std::size_t EnvelopeFramer::feed_some(const char* data, std::size_t size) {
  const char* const begin = data;
  const char* const end = data + size;
  while (data < end && !over_limit_) {
    const void* found = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
    const char* newline = found == nullptr ? end : static_cast<const char*>(found);
    const std::size_t length = static_cast<std::size_t>(newline - data);
    if (hold_limit_ > 0 && held_.size() + line_.size() + length > hold_limit_) {
      line_.append(data, newline);
      data = newline == end ? end : newline + 1;
      if (text_begun()) {
        if (newline != end) line_ += '\n';
        over_limit_ = true;
        break;
      }
    } else if (newline != end && line_.empty()) {
      // A whole line in the bytes given: framed where it is.
      data = newline + 1;
      take_line(std::string_view(newline - length, length), line_number_);
      ++line_number_;
      continue;
    } else {
      line_.append(data, newline);
      data = newline == end ? end : newline + 1;
    }
    if (newline == end) break;
    take_line(line_, line_number_);
    keep_quick();
    line_.clear();
    ++line_number_;
  }
  keep_quick();
  return static_cast<std::size_t>(data - begin);
}

std::string EnvelopeFramer::take_pending(std::size_t* first_line) {
  *first_line = first_line_ != 0 ? first_line_ : line_number_;
  std::string text = std::move(held_);
  if (first_line_ != 0) text += '\n';
  text += line_;
  line_.clear();
  reset_text();
  return text;
}

void EnvelopeFramer::resume(std::size_t line, bool broken) {
  line_number_ = line;
  skipping_ = broken;
  over_limit_ = false;
  last_quick_ = std::string_view();
}

void EnvelopeFramer::reset_text() {
  held_.clear();
  held_starts_.clear();
  can_look_back_ = true;
  last_start_ = 0;
  first_line_ = 0;
  syntax_ = LineSyntax();
}

void EnvelopeFramer::take_line(std::string_view line, std::size_t number) {
  if (first_line_ == 0) {
    if (is_blank_line(line)) return;
    settle_quick(line);
    if (skipping_) {
      if (continues_broken_text(line)) return;
      skipping_ = false;
    }
    if (quick_test_ && quick_test_(line)) return;
    if (whole_test_ ? whole_test_(line) : closes_at_end(line)) {
      last_quick_ = line;
      consume_(line, number);
      return;
    }
    first_line_ = number;
  } else {
    held_ += '\n';
  }
  last_start_ = held_.size();
  if (can_look_back_) held_starts_.push_back(held_.size());
  held_.append(line.data(), line.size());
  if (held_.size() > kLookBackBytes) {
    can_look_back_ = false;
    held_starts_.clear();
    held_starts_.shrink_to_fit();
  }
  syntax_.add_line(line);
  switch (syntax_.state()) {
    case LineSyntax::State::kWhole: {
      std::string text = std::move(held_);
      const std::size_t first = first_line_;
      reset_text();
      hand_over(text, first, false);
      break;
    }
    case LineSyntax::State::kBroken:
      end_broken(syntax_.broken_at(), false);
      break;
    case LineSyntax::State::kNothing:
    case LineSyntax::State::kOpen:
      break;
  }
}

void EnvelopeFramer::end_broken(std::size_t column, bool at_end) {
  const std::size_t first = first_line_;
  // R, the line that starts the next text, as an index into the held lines
  // (0: none).
  std::size_t next = 0;
  std::size_t next_start = 0;
  if (can_look_back_ && first > framed_again_through_) {
    const std::size_t count = held_starts_.size();
    for (std::size_t i = 1; i < count && next == 0; ++i) {
      const std::size_t line_end = i + 1 < count ? held_starts_[i + 1] - 1 : held_.size();
      const std::string_view line =
          std::string_view(held_).substr(held_starts_[i], line_end - held_starts_[i]);
      const bool last = i + 1 == count;
      if (!line.empty() && opens_value(line[0]) && ((last && !at_end) || is_value_line(line))) {
        next = i;
        next_start = held_starts_[i];
      }
    }
    if (next != 0 && next + 1 < count) framed_again_through_ = first + count - 1;
  } else if (!at_end && last_start_ > 0 && column == 0 && opens_value(held_[last_start_])) {
    next = 1;  // the last line
    next_start = last_start_;
  }
  std::string rest;
  if (next != 0) {
    rest = held_.substr(next_start);
    held_.resize(next_start - 1);
  }
  std::string text = std::move(held_);
  const std::size_t number = first +
                             static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                             (next != 0 ? 1 : 0);
  reset_text();
  hand_over(text, first, true);
  if (next == 0) {
    skipping_ = true;
    return;
  }
  // Frames the lines from R on again, as if they came now.
  std::size_t line_number = number;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t newline = rest.find('\n', begin);
    take_line(std::string_view(rest).substr(
                  begin, newline == std::string::npos ? std::string::npos : newline - begin),
              line_number);
    if (newline == std::string::npos) break;
    begin = newline + 1;
    ++line_number;
  }
  keep_quick();
}

// Hands over one envelope. One that does not parse ends with its last line
// that is not blank, so that a text that breaks off is reported where it
// does.
void EnvelopeFramer::hand_over(std::string& text, std::size_t first_line, bool broken) {
  if (broken) {
    std::size_t end = text.size();
    while (end > 0) {
      const std::size_t newline = text.rfind('\n', end - 1);
      if (newline == std::string::npos) break;
      if (!is_blank_line(std::string_view(text).substr(newline + 1, end - newline - 1))) break;
      end = newline;
    }
    text.resize(end);
  }
  consume_(text, first_line);
}

void EnvelopeFramer::finish() {
  if (!line_.empty()) take_line(line_, line_number_);
  keep_quick();
  line_.clear();
  // A text still open when the input ends does not parse; a look back may
  // end it earlier, and the lines framed again may leave one open in turn.
  while (first_line_ != 0) end_broken(0, true);
}

}  // namespace rpjson::tool
