// Typed decoding into the structs generated from the built-in schema
// (rpjson_generate_structs, builtin_structs.h), beside the table, whose
// benchmarks run in the same process (rows_bench.cpp, message_bench.cpp):
// - BM_TypedDecode/N: TypedReader<order_stream_local>::Decode of the order
//   stream (33 fields) into one std::vector, reused (warm: its rows and
//   their strings are those of the decode before); compare BM_TableDecode/N;
// - BM_TypedMessage/N: the same for one small message; compare
//   BM_TableMessage/N.
// Each reports "allocations" and "page_faults" per iteration.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "builtin_structs.h"
#include "rpjson/typed_rows.h"

namespace {

using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::set_text_counters;
using OrderStream = builtin::order_stream_local;

void typed_decode(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  rpjson::TypedReader<OrderStream> reader;
  std::vector<OrderStream> decoded;
  if (!reader.Decode(text, &decoded).ok() || decoded.size() != rows ||
      !decoded.back().has_algo_ordid) {
    state.SkipWithError("the order stream did not decode");
    return;
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    reader.Decode(text, &decoded);
    benchmark::DoNotOptimize(decoded.data());
  }
  counters.Stop();
  set_text_counters(state, text, rows);
}

void BM_TypedDecode(benchmark::State& state) { typed_decode(state); }
void BM_TypedMessage(benchmark::State& state) { typed_decode(state); }

}  // namespace

BENCHMARK(BM_TypedDecode)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedMessage)->Arg(1)->Arg(5);
