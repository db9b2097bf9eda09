// rpjson: types and macros shared by every public header.
//
// RPJSON_EXPORT marks the interface: the exported classes and free functions
// are the only symbols the shared library exports. StatusCode is the result
// convention of the loaders and parsers (0 success, -1 failure).
#ifndef RPJSON_COMMON_H_
#define RPJSON_COMMON_H_

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(RPJSON_SHARED)
#    if defined(RPJSON_BUILDING)
#      define RPJSON_EXPORT __declspec(dllexport)
#    else
#      define RPJSON_EXPORT __declspec(dllimport)
#    endif
#  else
#    define RPJSON_EXPORT
#  endif
#else
#  define RPJSON_EXPORT __attribute__((visibility("default")))
#endif

// A signed 32-bit result: 0 means success, -1 failure.
typedef int StatusCode;

namespace rpjson {

// The JSON value type of the interface: UTF-8 text in a memory pool.
typedef rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>> Value;

// The JSON writer of the interface: compact output (no spaces, no line
// breaks) into a string buffer, UTF-8 in and out, bytes copied unchanged
// apart from the escapes of the quote, the backslash and bytes below 0x20.
typedef rapidjson::GenericStringBuffer<rapidjson::UTF8<>, rapidjson::CrtAllocator> StringBuffer;
typedef rapidjson::Writer<StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                          rapidjson::CrtAllocator, 0>
    Writer;

}  // namespace rpjson

#endif  // RPJSON_COMMON_H_
