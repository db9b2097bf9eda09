// rpjson: types and macros shared by every public header.
//
// RPJSON_EXPORT marks the interface: the exported classes and free functions
// are the only symbols the shared library exports. StatusCode is the result
// convention of the loaders and parsers (0 success, -1 failure).
#ifndef RPJSON_COMMON_H_
#define RPJSON_COMMON_H_

// The interface uses C++17 (std::string_view, inline variables): an older
// standard is refused here, before the errors it would give further down.
// MSVC keeps __cplusplus at 199711L unless /Zc:__cplusplus; _MSVC_LANG tells.
#if (defined(_MSVC_LANG) && _MSVC_LANG < 201703L) || (!defined(_MSVC_LANG) && __cplusplus < 201703L)
#  error "rpjson needs C++17 or later (-std=c++17)"
#endif

#include <cstddef>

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

// The library is built with rapidjson's own default layout for the target,
// and the public classes hold rapidjson values: a host that sees another
// layout (RAPIDJSON_48BITPOINTER_OPTIMIZATION, RAPIDJSON_64BIT or a SizeType
// of its own changed from rapidjson's defaults) would share objects of
// another size with the library and corrupt memory. The library's own
// sources include this header too, so it cannot be built otherwise either.
// The default, as rapidjson 1.1 chooses it: 48-bit pointers and 16 bytes on
// x86-64, 24 bytes on other 64-bit targets, 16 bytes on 32-bit ones. The
// size alone does not tell every layout apart (on a 64-bit target without
// 48-bit pointers, RAPIDJSON_64BIT 0 keeps 24 bytes but moves the type
// flags), so the two macros are compared with their defaults too.
namespace detail {
#if defined(__amd64__) || defined(__amd64) || defined(__x86_64__) || defined(__x86_64) || \
    defined(_M_X64) || defined(_M_AMD64)
constexpr std::size_t kRapidjsonValueSize = 16;
constexpr int kRapidjson48BitPointers = 1;
#else
constexpr std::size_t kRapidjsonValueSize = sizeof(void*) == 8 ? 24 : 16;
constexpr int kRapidjson48BitPointers = 0;
#endif
#if defined(__LP64__) || (defined(__x86_64__) && defined(__ILP32__)) || defined(_WIN64) || \
    defined(__EMSCRIPTEN__)
constexpr int kRapidjson64Bit = 1;
#else
constexpr int kRapidjson64Bit = 0;
#endif
}  // namespace detail
static_assert(sizeof(Value) == detail::kRapidjsonValueSize && sizeof(rapidjson::SizeType) == 4 &&
                  RAPIDJSON_64BIT == detail::kRapidjson64Bit &&
                  RAPIDJSON_48BITPOINTER_OPTIMIZATION == detail::kRapidjson48BitPointers,
              "rpjson: rapidjson::Value does not have the layout that rpjson was built with, "
              "rapidjson's default for this target. Build the host with "
              "RAPIDJSON_48BITPOINTER_OPTIMIZATION, RAPIDJSON_64BIT and SizeType "
              "(RAPIDJSON_NO_SIZETYPEDEFINE) left at rapidjson's defaults, as the library is.");

}  // namespace rpjson

#endif  // RPJSON_COMMON_H_
