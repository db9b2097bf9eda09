// Entry point: is_string_parse_ok on any text.
//
// Property: the result is 0 exactly when the independent oracle (rapidjson's
// iterative parser plus the depth and number bounds) accepts the text up to
// its first NUL, -1 otherwise; the answer does not depend on the bytes after
// a NUL, and asking twice gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = rpjson::fuzz::up_to_nul(bytes);

  rapidjson::Document parsed;
  const bool accepted = rpjson::fuzz::oracle_parse(text.c_str(), &parsed);
  const int result = is_string_parse_ok(bytes.c_str());
  RPJSON_FUZZ_CHECK(result == 0 || result == -1);
  RPJSON_FUZZ_CHECK((result == 0) == accepted);
  RPJSON_FUZZ_CHECK(is_string_parse_ok(text.c_str()) == result);
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs = hostile_json_texts();
  // Every byte value inside a string, raw and escaped.
  std::string raw = "\"";
  std::string escaped = "\"";
  for (int c = 1; c < 256; ++c) {
    raw += static_cast<char>(c);
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
    if (c < 0x80)
      escaped += buffer;
    else
      escaped += static_cast<char>(c);
  }
  inputs.push_back(raw + "\"");
  inputs.push_back(escaped + "\"");
  return inputs;
}
