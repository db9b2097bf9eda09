// Code page 936 <-> UTF-8 over a byte range, for the library's own callers
// that hold text outside a std::string (the request writer's buffer).
#ifndef RPJSON_SUPPORT_ENCODING_H_
#define RPJSON_SUPPORT_ENCODING_H_

#include <cstddef>
#include <string>

namespace rpjson::detail {

// The `length` bytes at `text` (a NUL among them included) converted from
// narrow text (code page 936) to UTF-8. Never fails: an undecodable byte or
// pair becomes U+FFFD. Pure ASCII is copied unconverted. Reentrant.
std::string narrow_to_utf8(const char* text, std::size_t length);
// The same from UTF-8 to narrow text; what cannot be decoded or has no code
// page 936 form becomes '?'.
std::string utf8_to_narrow(const char* text, std::size_t length);

}  // namespace rpjson::detail

#endif  // RPJSON_SUPPORT_ENCODING_H_
