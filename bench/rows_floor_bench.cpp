// The two halves of the library's decode, each beside its floor in the same
// process:
//  - BM_ParseJson (guard, parse, head members, body copy) against
//    BM_RawParse (a bare rapidjson parse of the same text);
//  - BM_GetValue (the rows of an already parsed ResponseField) against
//    BM_RowsFloor, the fastest decode into the same rows (ValueRow maps of
//    boost::any, held by boost::shared_ptr) that a host can write by hand
//    from an already parsed document.
// Every timing includes freeing what was built.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <boost/make_shared.hpp>

#include "bench_inputs.h"
#include "rows_floor.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace {

using rpjson::CellType;
using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::floor_decode;
using rpjson::bench::order_stream_response;
using rpjson::bench::same_row;
using rpjson::bench::set_text_counters;

void BM_ParseJson(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  std::string text = order_stream_response(rows);
  {
    // The check warms the heap for the loop.
    ResponseField response;
    if (response.ParseJson(text) != 0) {
      state.SkipWithError("the order stream did not parse");
      return;
    }
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    ResponseField response;
    benchmark::DoNotOptimize(response.ParseJson(text));
  }
  counters.Stop();
  set_text_counters(state, text, rows);
}

// Whether two row lists hold the same names with the same held types and
// values, row for row.
bool same_rows(const std::vector<boost::shared_ptr<ValueRow>>& a,
               const std::vector<boost::shared_ptr<ValueRow>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_row(*a[i], *b[i])) return false;
  }
  return true;
}

// Both benchmarks below start from the same state: a ResponseField that has
// parsed the text and decoded it once, its rows freed again. The floor
// decodes that object's `body`, so that both walk the same memory and the
// heap holds the same blocks when the timing starts: under glibc's malloc
// the cost of freeing rows depends much on what else the heap holds.
bool prepare(benchmark::State& state, ResponseField* response, std::size_t rows) {
  ensure_builtin_schema();
  std::string text = order_stream_response(rows);
  if (response->ParseJson(text) != 0 || response->GetValue() != 0 ||
      response->rows.size() != rows) {
    state.SkipWithError("the order stream did not decode");
    return false;
  }
  return true;
}

void BM_RowsFloor(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  ResponseField response;
  if (!prepare(state, &response, rows)) return;
  const FieldTypeMap& schema = GetCDT()->GetOMS(response.functionid);
  std::vector<boost::shared_ptr<ValueRow>> decoded;
  floor_decode(response.body, schema, &decoded);
  if (!same_rows(decoded, response.rows)) {
    state.SkipWithError("the floor's rows differ from the library's");
    return;
  }
  decoded.clear();
  response.rows.clear();
  decoded.swap(response.rows);  // the vector whose capacity GetValue keeps
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    floor_decode(response.body, schema, &decoded);
    benchmark::DoNotOptimize(decoded.data());
    decoded.clear();
  }
  counters.Stop();
  set_text_counters(state, order_stream_response(rows), rows);
}

// GetValue on the parsed response, its rows freed again after each call (the
// row vector keeps its capacity, as the floor's does).
void BM_GetValue(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  ResponseField response;
  if (!prepare(state, &response, rows)) return;
  response.rows.clear();
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(response.GetValue());
    response.rows.clear();
  }
  counters.Stop();
  set_text_counters(state, order_stream_response(rows), rows);
}

}  // namespace

BENCHMARK(BM_ParseJson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsFloor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetValue)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
