// is_string_parse_ok: whether a text is one complete JSON document.
#include <rapidjson/reader.h>

#include "rpjson/functions.h"
#include "support/json_alloc.h"
#include "support/json_guard.h"

int is_string_parse_ok(const char* text) {
  if (text == nullptr) text = "";
  // The guard turns nesting and exponents beyond the library's bounds into an
  // ordinary parse failure before the recursive reader sees them. A document
  // takes every value its reader gives it, so the reader alone, with no
  // document, accepts exactly the same texts; it holds one string at a time
  // instead of the whole tree, and its stack raises std::bad_alloc rather
  // than writing through a null pointer when memory runs out.
  if (!rpjson::detail::check_parse_bounds(text)) return -1;
  rpjson::detail::SaxReader reader;
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::StringStream stream(text);
  return reader.Parse<rapidjson::kParseDefaultFlags>(stream, ignore).IsError() ? -1 : 0;
}
