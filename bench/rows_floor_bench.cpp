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
#include "paired.h"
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
bool prepare(ResponseField* response, std::size_t rows) {
  ensure_builtin_schema();
  std::string text = order_stream_response(rows);
  return response->ParseJson(text) == 0 && response->GetValue() == 0 &&
         response->rows.size() == rows;
}

// The floor's rows of the parsed response's body, freed each time; the
// row vector keeps its capacity.
class RowsFloorOp {
 public:
  explicit RowsFloorOp(std::size_t rows) : rows_(rows) {}
  const char* Check() {
    if (!prepare(&response_, rows_)) return "the order stream did not decode";
    schema_ = &GetCDT()->GetOMS(response_.functionid);
    floor_decode(response_.body, *schema_, &decoded_);
    if (!same_rows(decoded_, response_.rows)) return "the floor's rows differ from the library's";
    decoded_.clear();
    response_.rows.clear();
    decoded_.swap(response_.rows);  // the vector whose capacity GetValue keeps
    return nullptr;
  }
  void operator()() {
    floor_decode(response_.body, *schema_, &decoded_);
    benchmark::DoNotOptimize(decoded_.data());
    decoded_.clear();
  }

 private:
  std::size_t rows_;
  ResponseField response_;
  const FieldTypeMap* schema_ = nullptr;
  std::vector<boost::shared_ptr<ValueRow>> decoded_;
};

// GetValue on the parsed response, its rows freed again after each call (the
// row vector keeps its capacity, as the floor's does).
class GetValueOp {
 public:
  explicit GetValueOp(std::size_t rows) : rows_(rows) {}
  const char* Check() {
    if (!prepare(&response_, rows_)) return "the order stream did not decode";
    response_.rows.clear();
    return nullptr;
  }
  void operator()() {
    benchmark::DoNotOptimize(response_.GetValue());
    response_.rows.clear();
  }

 private:
  std::size_t rows_;
  ResponseField response_;
};

template <typename Op>
void rows_bench(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  Op op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, order_stream_response(rows), rows);
}

void BM_RowsFloor(benchmark::State& state) { rows_bench<RowsFloorOp>(state); }
void BM_GetValue(benchmark::State& state) { rows_bench<GetValueOp>(state); }

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<RowsFloorOp>("BM_RowsFloor", {1000, 100000}) &&
    rpjson::bench::register_operations_of<GetValueOp>("BM_GetValue", {1000, 100000});

}  // namespace

BENCHMARK(BM_ParseJson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsFloor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetValue)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
