// A count of the loads into any schema registry of the process, so that
// what is derived from a schema (the row reader's column plan) can tell
// whether a load may have changed it since.
#ifndef RPJSON_SCHEMA_SCHEMA_GENERATION_H_
#define RPJSON_SCHEMA_SCHEMA_GENERATION_H_

#include <cstdint>

namespace rpjson::detail {

// Changes with every ClassDataType::ParseJson of any registry. Loads may not
// overlap any other use of their registry, so a value read before a decode
// stays valid through it.
std::uint64_t schema_generation();

}  // namespace rpjson::detail

#endif  // RPJSON_SCHEMA_SCHEMA_GENERATION_H_
