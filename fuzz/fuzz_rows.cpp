// Entry point: a response text through the three ways of decoding it,
// ResponseField (ParseJson + GetValue on a new object), RowReader and
// RowTable, with the built-in schema loaded into the process-wide registry.
// The property is their agreement, as fuzz/rows_equality.h states it:
// results, head members, error_no and error_info, rows cell for cell (held
// types, values bit for bit, absent cells), the elements as parsed, the log
// records one for one, and a table left as it was by a text that does not
// decode. The log records go to a sink, never to the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "testing/rows_equality.h"

namespace {

void load_schema_once() {
  static const bool loaded = GetCDT()->GetFromString(GetJsonDataFile().c_str()) == 0;
  RPJSON_FUZZ_CHECK(loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  load_schema_once();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string problem = rpjson::rows_equality::rows_disagreement(bytes);
  if (!problem.empty()) std::fprintf(stderr, "fuzz_rows: %s\n", problem.c_str());
  RPJSON_FUZZ_CHECK(problem.empty());
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  using rpjson::fuzz::response_text;
  std::vector<std::string> inputs = hostile_json_texts();
  const std::string every_field =
      "[\"investunit_id\",\"enable_balance_t0\",\"enable_balance_t1\",\"currency_code\"]";
  // Deep nesting inside the rows, at and past the bound.
  inputs.push_back(response_text(50001, every_field, "[" + std::string(1000000, '[')));
  inputs.push_back(response_text(50001, every_field,
                                 "[[" + std::string(508, '[') + std::string(508, ']') + "]]"));
  // Numbers at the limits in every typed position of function id 30010.
  std::vector<std::string> numbers = {"0",
                                      "-1",
                                      "2147483648",
                                      "-2147483649",
                                      "4294967297",
                                      "9223372036854775807",
                                      "9223372036854775808",
                                      "-9223372036854775809",
                                      "18446744073709551615",
                                      "18446744073709551616",
                                      "1e305",
                                      "-1.7976931348623157e308",
                                      "4.9e-324",
                                      "1e-400",
                                      "-0.0",
                                      "1.000005",
                                      "-0.123455"};
  // And those at and beyond the parse guard's bounds.
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_number_texts()) {
    numbers.push_back(c.text);
  }
  for (const std::string& n : numbers) {
    inputs.push_back(rpjson_test::number_everywhere_envelope(n));
  }
  // Many rows, many fields, "data" first.
  std::string rows = "[";
  for (int i = 0; i < 20000; ++i) {
    rows += (i ? ",[" : "[") + std::to_string(i) + ",1.5,2,\"r" + std::to_string(i) + "\"]";
  }
  rows += "]";
  inputs.push_back(response_text(50001, every_field, rows));
  inputs.push_back("{\"message\":{\"body\":{\"data\":" + rows + ",\"fields\":" + every_field +
                   ",\"error_info\":\"\",\"error_no\":0},\"head\":{\"type\":1,\"functionid\":50001,"
                   "\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}}}");
  std::string fields = "[";
  std::string row = "[";
  for (int i = 0; i < 20000; ++i) {
    fields += (i ? ",\"f" : "\"f") + std::to_string(i % 7000) + "\"";
    row += i ? ",1" : "1";
  }
  inputs.push_back(response_text(50001, fields + "]", "[" + row + "]]"));
  return inputs;
}
