// Code page conversion through glibc's iconv, code page 936 ("CP936", which
// maps 0x80 to the euro sign as Windows does) <-> UTF-8 in one step: the
// converter the library used before its tables, kept as the reference the
// tests compare the table converter with. Compiled into the tests only.
//
// iconv stops at the first byte it cannot convert; the loop here writes the
// replacement, steps over the bad unit and goes on, so that a conversion
// never fails. ASCII runs of 16 bytes or more are copied directly: iconv
// spends a few nanoseconds on every byte and a few dozen on a call, and
// request texts are mostly ASCII keys and numbers around the Chinese values.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/linux/codepage_iconv.h"

namespace rpjson::platform {
namespace {

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kNarrowReplacement = '?';

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// One iconv descriptor, opened on first use in each thread and closed when
// the thread ends: opening costs about as much as converting a short text,
// and a descriptor must not be shared between threads.
class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Descriptor() {
    if (cd_ != kNoDescriptor) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // Null when the platform has no converter for the pair.
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

iconv_t descriptor_for(CodePage from) {
  if (from == CodePage::kAnsi) {
    thread_local Descriptor to_utf8("UTF-8", "CP936");
    return to_utf8.get();
  }
  thread_local Descriptor to_narrow("CP936", "UTF-8");
  return to_narrow.get();
}

bool is_ascii(unsigned char c) { return c < 0x80; }

bool is_cp936_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool is_cp936_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// The length of the code page 936 unit at p: a lead byte and a trail byte
// make one two-byte unit, whether or not the pair is mapped; any other byte
// (ASCII, 0x80, 0xFF, a lead byte without a trail) stands alone.
std::size_t cp936_unit_length(const unsigned char* p, std::size_t n) {
  return (n >= 2 && is_cp936_lead(p[0]) && is_cp936_trail(p[1])) ? 2 : 1;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The UTF-8 sequence at p: its length when it is one well-formed character
// (*valid set), otherwise the length of its longest well-formed prefix, at
// least 1 (the maximal subpart that Unicode replaces by one U+FFFD).
std::size_t utf8_unit_length(const unsigned char* p, std::size_t n, bool* valid) {
  *valid = false;
  const unsigned char c = p[0];
  std::size_t length;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (c < 0x80) {
    *valid = true;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  std::size_t i = 1;
  if (i < n && p[i] >= low && p[i] <= high) {
    for (++i; i < length && i < n && is_continuation(p[i]); ++i) {
    }
  }
  if (i == length) *valid = true;
  return i;
}

// Whether the four bytes at p (n of them available) are a Unicode tag
// character, U+E0000 to U+E007F: F3 A0 80..81 80..BF. glibc's converters skip
// these without an error, so they are found here and replaced like any other
// character that code page 936 lacks.
bool is_tag_character(const unsigned char* p, std::size_t n) {
  return n >= 4 && p[0] == 0xF3 && p[1] == 0xA0 && (p[2] == 0x80 || p[2] == 0x81) &&
         is_continuation(p[3]);
}

// The first tag character in [p, end), or end.
const unsigned char* find_tag_character(const unsigned char* p, const unsigned char* end) {
  for (; end - p >= 4; ++p) {
    const void* lead = std::memchr(p, 0xF3, static_cast<std::size_t>(end - p) - 3);
    if (lead == nullptr) break;
    p = static_cast<const unsigned char*>(lead);
    if (is_tag_character(p, static_cast<std::size_t>(end - p))) return p;
  }
  return end;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_ascii_word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & kHighBits) == 0;
}

// The number of leading bytes of [p, end) below 0x80.
std::size_t ascii_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 8 && is_ascii_word(q)) q += 8;
  while (q < end && is_ascii(*q)) ++q;
  return static_cast<std::size_t>(q - p);
}

// The start of the first two ASCII words in a row (16 ASCII bytes) in
// [p, end), looking at whole 8-byte words from p on; end if there is none.
const unsigned char* find_ascii_block(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 16) {
    if (!is_ascii_word(p + 8)) {
      p += 16;  // neither p nor p + 8 starts a block
    } else if (is_ascii_word(p)) {
      return p;
    } else {
      p += 8;
    }
  }
  return end;
}

// Appends converted text to a string whose size is its capacity; `used`
// bytes of it hold output.
class Output {
 public:
  explicit Output(std::size_t capacity) { text_.resize(capacity < 16 ? 16 : capacity); }

  void append(const char* bytes, std::size_t n) {
    reserve(n);
    std::memcpy(&text_[used_], bytes, n);
    used_ += n;
  }
  // Makes room for at least n more bytes.
  void reserve(std::size_t n) {
    if (text_.size() - used_ < n)
      text_.resize(text_.size() + (n > text_.size() ? n : text_.size()));
  }
  char* cursor() { return &text_[used_]; }
  std::size_t room() const { return text_.size() - used_; }
  void advance_to(const char* cursor) { used_ = static_cast<std::size_t>(cursor - text_.data()); }

  std::string release() {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  std::string text_;
  std::size_t used_ = 0;
};

// Converts [p, end), a run of whole units, through iconv; a unit
// that cannot be converted becomes the replacement. With no descriptor,
// every non-ASCII unit is replaced.
void convert_segment(iconv_t cd, const unsigned char* p, const unsigned char* end, CodePage from,
                     Output* out) {
  const char* replacement = from == CodePage::kAnsi ? kUtf8Replacement : &kNarrowReplacement;
  const std::size_t replacement_size = from == CodePage::kAnsi ? 3 : 1;
  // iconv is never given a tag character: it converts up to the next one.
  const bool check_tags = from == CodePage::kUtf8 && cd != kNoDescriptor;
  const unsigned char* tag = check_tags ? find_tag_character(p, end) : end;
  while (p < end) {
    std::size_t bad = 0;  // bytes of the unit at p to replace
    if (p == tag) {
      bad = 4;
      tag = find_tag_character(p + 4, end);
    } else if (cd == kNoDescriptor) {
      if (is_ascii(*p)) {
        out->append(reinterpret_cast<const char*>(p), 1);
        ++p;
        continue;
      }
      bool valid;
      bad = from == CodePage::kAnsi
                ? cp936_unit_length(p, static_cast<std::size_t>(end - p))
                : utf8_unit_length(p, static_cast<std::size_t>(end - p), &valid);
    } else {
      char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
      std::size_t in_left = static_cast<std::size_t>(tag - p);
      char* cursor = out->cursor();
      std::size_t room = out->room();
      const std::size_t result = iconv(cd, &in, &in_left, &cursor, &room);
      const int error = errno;
      out->advance_to(cursor);
      p = reinterpret_cast<const unsigned char*>(in);
      if (result != static_cast<std::size_t>(-1) || in_left == 0) {
        if (tag == end) break;
        continue;
      }
      if (error == E2BIG) {
        out->reserve(4 * in_left + 16);
        continue;
      }
      // EILSEQ, or EINVAL for a unit cut short by the end of the segment.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      bool valid;
      bad = from == CodePage::kAnsi ? cp936_unit_length(p, in_left)
                                    : utf8_unit_length(p, in_left, &valid);
    }
    out->append(replacement, replacement_size);
    p += bad;
  }
}

}  // namespace

std::string convert_code_page_iconv(const char* text, std::size_t length, CodePage from,
                                    CodePage to) {
  if (from == to) return std::string(text, length);
  const iconv_t cd = descriptor_for(from);
  if (cd != kNoDescriptor) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
  // Code page 936 -> UTF-8 grows two-byte characters by half; the other
  // direction never grows. Output grows on demand beyond that.
  Output out(from == CodePage::kAnsi ? length + length / 2 + 16 : length);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + length;
  // p is always at the start of a unit.
  while (p < end) {
    const unsigned char* block = find_ascii_block(p, end);
    if (block == end) {
      convert_segment(cd, p, end, from, &out);
      break;
    }
    // In code page 936 the first ASCII byte of the block may be the trail
    // byte of a pair; every ASCII byte after it stands alone.
    const unsigned char* run = block == p || from == CodePage::kUtf8 ? block : block + 1;
    if (run != p) convert_segment(cd, p, run, from, &out);
    const std::size_t run_length = ascii_length(run, end);
    out.append(reinterpret_cast<const char*>(run), run_length);
    p = run + run_length;
  }
  return out.release();
}

}  // namespace rpjson::platform
