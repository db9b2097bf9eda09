// Entry point: utf8_to_gb2312 and gb2312_to_utf8 on any bytes.
//
// Properties, for both directions: the result never holds a NUL byte, and
// only the bytes before the input's first NUL matter. gb2312_to_utf8 always
// gives valid UTF-8. Round trips are exact for text that the other side can
// hold, as an iconv conversion independent of the library's decides: narrow
// text that code page 936 defines comes back byte for byte through UTF-8 and
// its UTF-8 has no replacement character; UTF-8 text whose characters all
// exist in code page 936 comes back byte for byte through the narrow page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = rpjson::fuzz::up_to_nul(bytes);

  const std::string utf8 = gb2312_to_utf8(bytes);
  RPJSON_FUZZ_CHECK(utf8.find('\0') == std::string::npos);
  RPJSON_FUZZ_CHECK(rpjson::fuzz::is_valid_utf8(utf8));
  RPJSON_FUZZ_CHECK(gb2312_to_utf8(text) == utf8);
  RPJSON_FUZZ_CHECK(text.empty() == utf8.empty());
  if (rpjson::fuzz::is_valid_cp936(text)) {
    RPJSON_FUZZ_CHECK(!rpjson::fuzz::contains_replacement_character(utf8));
    RPJSON_FUZZ_CHECK(utf8_to_gb2312(utf8) == text);
  }

  const std::string narrow = utf8_to_gb2312(bytes);
  RPJSON_FUZZ_CHECK(narrow.find('\0') == std::string::npos);
  RPJSON_FUZZ_CHECK(utf8_to_gb2312(text) == narrow);
  RPJSON_FUZZ_CHECK(text.empty() == narrow.empty());
  if (rpjson::fuzz::is_representable_in_cp936(text)) {
    RPJSON_FUZZ_CHECK(gb2312_to_utf8(narrow) == text);
  }
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs;
  // Every two-byte sequence with a lead byte of 0x80 to 0xFF, and every
  // byte value alone.
  std::string pairs;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      pairs += static_cast<char>(lead);
      pairs += static_cast<char>(trail);
      pairs += ' ';
    }
  }
  inputs.push_back(pairs);
  std::string singles;
  for (int c = 1; c < 256; ++c) singles += static_cast<char>(c);
  inputs.push_back(singles);
  // Long runs of the character whose bytes are D6 D0, and of its UTF-8.
  // Each also goes the other way, where every byte is malformed and costs
  // one iconv call, which ASan's iconv check makes quadratic: a quarter of
  // a megabyte keeps the replay quick under ASan.
  inputs.push_back(repeat("\xD6\xD0", 1 << 17));
  inputs.push_back(repeat("\xE4\xB8\xAD", 1 << 16));
  // Malformed UTF-8: lone continuation bytes, overlong forms, surrogates,
  // truncated sequences.
  inputs.push_back("\x80\xBF\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE4\xB8");
  return inputs;
}
