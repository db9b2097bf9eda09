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
#include "paired.h"
#include "rpjson/typed_rows.h"

namespace {

using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::set_text_counters;
using OrderStream = builtin::order_stream_local;

// TypedReader<order_stream_local>::Decode into one vector, reused.
class TypedDecodeOp {
 public:
  explicit TypedDecodeOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    if (!reader_.Decode(text_, &decoded_).ok() || decoded_.size() != rows_ ||
        !decoded_.back().has_algo_ordid) {
      return "the order stream did not decode";
    }
    return nullptr;
  }
  void operator()() {
    reader_.Decode(text_, &decoded_);
    benchmark::DoNotOptimize(decoded_.data());
  }

 private:
  std::size_t rows_;
  const std::string& text_;
  rpjson::TypedReader<OrderStream> reader_;
  std::vector<OrderStream> decoded_;
};

void typed_decode(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  TypedDecodeOp op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, order_stream_response(rows), rows);
}

void BM_TypedDecode(benchmark::State& state) { typed_decode(state); }
void BM_TypedMessage(benchmark::State& state) { typed_decode(state); }

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<TypedDecodeOp>("BM_TypedDecode", {10, 1000, 100000}) &&
    rpjson::bench::register_operations_of<TypedDecodeOp>("BM_TypedMessage", {1, 5});

}  // namespace

BENCHMARK(BM_TypedDecode)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedMessage)->Arg(1)->Arg(5);
