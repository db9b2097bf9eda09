// is_string_parse_ok: whether a text is one complete JSON document.
#include <rapidjson/document.h>

#include "rpjson/functions.h"
#include "support/json_guard.h"

int is_string_parse_ok(const char* text) {
  // The guard turns nesting and exponents beyond the library's bounds into an
  // ordinary parse failure before the recursive reader sees them.
  rapidjson::Document document;
  return rpjson::detail::guarded_parse(document, text) ? 0 : -1;
}
