// Entry point: a response text through the three ways of decoding it,
// ResponseField (ParseJson + GetValue on a new object), RowReader and
// RowTable, with the built-in schema loaded into the process-wide registry.
// The property is their agreement, as fuzz/rows_equality.h states it:
// results, head members, error_no and error_info, rows cell for cell (held
// types, values bit for bit, absent cells), the elements as parsed, the log
// records one for one, and a table left as it was by a text that does not
// decode; a table kept from input to input agrees with a new one; and the
// text read from a stream gives what the whole text gives, cut at every
// byte for a small text (chunks of one byte, and a single cut at every
// place), at boundaries taken from its bytes for a large one. The log
// records go to a sink, never to the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/rows.h"
#include "testing/rows_equality.h"

namespace {

void load_schema_once() {
  static const bool loaded = GetCDT()->GetFromString(GetJsonDataFile().c_str()) == 0;
  RPJSON_FUZZ_CHECK(loaded);
}

// A table kept from input to input and decoded again with each, as a host
// reuses one: it holds what a new table holds when the decode succeeds and
// what it held before when it fails, whatever it held (and whatever column
// plan the reader kept) before. Every 64th input first loads the schema
// again, which makes the reader's plan and the table's layout of the same
// columns be built anew.
std::string reused_table_disagreement(const std::string& bytes) {
  static rpjson::RowTable kept;
  static std::size_t inputs = 0;
  if (++inputs % 64 == 0) {
    RPJSON_FUZZ_CHECK(GetCDT()->GetFromString(GetJsonDataFile().c_str()) == 0);
  }
  rpjson::rows_equality::LogCapture logs;
  const rpjson::RowTable before = kept;
  rpjson::RowTable fresh;
  const rpjson::RowsStatus fresh_status = fresh.Decode(bytes);
  const rpjson::RowsStatus status = kept.Decode(bytes);
  if (status.error != fresh_status.error || status.rows != fresh_status.rows) {
    return "the reused table's result differs from a new table's";
  }
  const rpjson::RowTable& expected = status.ok() ? fresh : before;
  if (kept.row_count() != expected.row_count() || kept.column_count() != expected.column_count()) {
    return "the reused table's shape differs";
  }
  for (std::size_t j = 0; j < kept.column_count(); ++j) {
    if (kept.column(j).name != expected.column(j).name ||
        kept.column(j).type != expected.column(j).type) {
      return "the reused table's column " + std::to_string(j) + " differs";
    }
  }
  for (std::size_t r = 0; r < kept.row_count(); ++r) {
    if (!rpjson::rows_equality::same_row(kept.value_row(r), expected.value_row(r))) {
      return "the reused table's row " + std::to_string(r) + " differs";
    }
  }
  return "";
}

// The stream's agreement with the whole text. Small texts: chunks of one
// byte (up to 4 KiB), then one cut at each place in chunks larger than the
// text (up to 96 bytes). Larger ones: cuts at offsets derived from the
// bytes themselves (so that the fuzzer steers them), in chunks of a size it
// steers too.
std::string stream_disagreement(const std::string& bytes) {
  using rpjson::rows_equality::stream_disagreement;
  std::string problem;
  if (bytes.size() <= 4096) problem = stream_disagreement(bytes, {}, 1);
  if (!problem.empty()) return problem;
  if (bytes.size() <= 96) {
    for (std::size_t cut = 1; cut < bytes.size() && problem.empty(); ++cut) {
      problem = stream_disagreement(bytes, {cut}, bytes.size() + 1);
    }
    return problem;
  }
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size() && at < bytes.size(); i += 97) {
    at += 1 + static_cast<unsigned char>(bytes[i]) % 61;
    cuts.push_back(at);
  }
  const std::size_t chunk = 1 + static_cast<unsigned char>(bytes[bytes.size() / 2]) % 200;
  return stream_disagreement(bytes, cuts, chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  load_schema_once();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string problem = rpjson::rows_equality::rows_disagreement(bytes);
  if (problem.empty()) problem = reused_table_disagreement(bytes);
  if (problem.empty()) problem = stream_disagreement(bytes);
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
