// utf8_to_gb2312 / gb2312_to_utf8: the NUL cut and the ASCII fast path here,
// the conversion itself in the platform layer.
#include "support/encoding.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "rpjson/functions.h"

namespace rpjson::detail {
namespace {

// The number of leading bytes of [text, text + length) below 0x80.
std::size_t ascii_prefix_length(const char* text, std::size_t length) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  // 32 bytes a step while the text is ASCII, then 8, then 1.
  for (; i + 32 <= length; i += 32) {
    std::uint64_t words[4];
    std::memcpy(words, text + i, 32);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
  }
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < length && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

std::string convert(const char* text, std::size_t length, platform::CodePage from,
                    platform::CodePage to) {
  // ASCII is the same in both pages: a scan and a copy.
  if (ascii_prefix_length(text, length) == length) return std::string(text, length);
  return platform::convert_code_page(text, length, from, to);
}

}  // namespace

std::string narrow_to_utf8(const char* text, std::size_t length) {
  return convert(text, length, platform::CodePage::kAnsi, platform::CodePage::kUtf8);
}

std::string utf8_to_narrow(const char* text, std::size_t length) {
  return convert(text, length, platform::CodePage::kUtf8, platform::CodePage::kAnsi);
}

}  // namespace rpjson::detail

namespace {

// The length of the text up to its first NUL byte.
std::size_t length_to_nul(const std::string& text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul == nullptr ? text.size()
                        : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
}

}  // namespace

std::string utf8_to_gb2312(const std::string& text) {
  return rpjson::detail::utf8_to_narrow(text.data(), length_to_nul(text));
}

std::string gb2312_to_utf8(const std::string& text) {
  return rpjson::detail::narrow_to_utf8(text.data(), length_to_nul(text));
}
