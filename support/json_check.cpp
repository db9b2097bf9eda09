// is_string_parse_ok: whether a text is one complete JSON document.
#include <cstring>

#include "rpjson/functions.h"
#include "rpjson/json_text.h"

int is_string_parse_ok(const char* text) {
  if (text == nullptr) return -1;
  return rpjson::CheckJson(std::string_view(text, std::strlen(text))).ok() ? 0 : -1;
}
