// Entry point: a response text decoded into the structs generated from the
// built-in schema (rpjson_generate_structs, builtin_structs.h), with the
// built-in schema loaded into the process-wide registry. The property is
// typed_equality.h's: for the struct of the text's function id and for
// another one, TypedReader gives what ParseJson + GetValue and RowTable give
// (results, every member and its flag, values bit for bit, the log records),
// the vector it reuses holds nothing else, and streaming gives the same rows.
// The log records go to a sink, never to the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builtin_structs.h"
#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "testing/typed_equality.h"

namespace {

void load_schema_once() {
  static const bool loaded = GetCDT()->GetFromString(GetJsonDataFile().c_str()) == 0;
  RPJSON_FUZZ_CHECK(loaded);
}

// An envelope of every field of S, `rows` rows of values of the right kind
// and every fourth row of the wrong kinds.
template <typename S>
std::string every_field_envelope(std::size_t rows) {
  std::string fields = "[";
  for (std::size_t m = 0; m < S::kFieldNames.size(); ++m) {
    fields += (m == 0 ? "\"" : ",\"") + std::string(S::kFieldNames[m]) + "\"";
  }
  std::string data = "[";
  for (std::size_t r = 0; r < rows; ++r) {
    data += r == 0 ? "[" : ",[";
    for (std::size_t m = 0; m < S::kFieldNames.size(); ++m) {
      const std::string type = S::kTypeNames[m];
      std::string value = type == "string"   ? "\"s" + std::to_string(r) + "\""
                          : type == "double" ? std::to_string(r) + ".0000051"
                                             : std::to_string(r * 4294967291ULL);
      if (r % 4 == 3) value = type == "string" ? "7" : "\"7\"";
      data += (m == 0 ? "" : ",") + value;
    }
    data += "]";
  }
  return rpjson::fuzz::response_text(S::kFunctionIds.empty() ? 0 : S::kFunctionIds[0], fields + "]",
                                     data + "]");
}

template <std::size_t... I>
void add_every_struct(std::vector<std::string>* inputs, std::index_sequence<I...>) {
  (inputs->push_back(every_field_envelope<std::tuple_element_t<I, builtin::Structs>>(3)), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  load_schema_once();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string problem =
      rpjson::typed_equality::typed_disagreement_all<builtin::Structs>(bytes);
  if (!problem.empty()) std::fprintf(stderr, "fuzz_typed: %s\n", problem.c_str());
  RPJSON_FUZZ_CHECK(problem.empty());
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs = hostile_json_texts();
  add_every_struct(&inputs, std::make_index_sequence<std::tuple_size_v<builtin::Structs>>());
  // Many rows of the widest struct, into a vector that grows.
  inputs.push_back(every_field_envelope<builtin::order_stream_local>(5000));
  return inputs;
}
