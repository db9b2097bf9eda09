// The row reader and the columnar table against a bare rapidjson parse of the
// same text (BM_RawParse, in decode_bench.cpp), with their heap counters:
// - BM_TableDecode/N: RowTable::Decode of the order stream into one table,
//   reused (warm: its buffers and pages are those of the decode before);
//   BM_TableDecodeFresh/N into a new table each time, destroyed in the
//   loop, on fresh pages (the heap's free pages are given back before each
//   decode, outside the timing), as a host's first decode into a new table
//   is. "heap_per_text_byte" is what a decoded table keeps on the heap, over
//   the size of the response text.
// - BM_RowReader/N: RowReader::Read with a callback that reads every cell;
//   "allocs_per_row" counts operator new calls per row of a warm reader.
// - BM_RowReaderPeakHeap/N: one read of N rows; "peak_heap_B" is the most
//   heap in use above the start, sampled every 256 rows and at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench_inputs.h"
#include "paired.h"
#include "rpjson/rows.h"

namespace {

using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::set_text_counters;
using rpjson::bench::touch;

// What a decoded table keeps on the heap, over the text's size; measured
// once per row count.
double table_heap_per_text_byte(std::size_t rows) {
  static std::vector<std::pair<std::size_t, double>> cache;
  for (const auto& entry : cache)
    if (entry.first == rows) return entry.second;
  const std::string& text = order_stream_response(rows);
  const std::size_t before = rpjson::bench::heap_in_use();
  double ratio = 0;
  {
    rpjson::RowTable table;
    table.Decode(text);
    ratio = static_cast<double>(rpjson::bench::heap_in_use() - before) /
            static_cast<double>(text.size());
  }
  cache.emplace_back(rows, ratio);
  return ratio;
}

// RowTable::Decode into one table, reused.
class TableDecodeOp {
 public:
  explicit TableDecodeOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    rpjson::RowTable check;
    if (!check.Decode(text_).ok() || check.row_count() != rows_ || check.column_count() != 33)
      return "the order stream did not decode";
    // Two decodes before the loop: a table decodes into its spare buffers
    // and swaps them in on success, so both sets have grown after the second.
    table_.Decode(text_);
    table_.Decode(text_);
    return nullptr;
  }
  void operator()() {
    table_.Decode(text_);
    benchmark::DoNotOptimize(table_.row_count());
  }

 private:
  std::size_t rows_;
  const std::string& text_;
  rpjson::RowTable table_;
};

// A new table each time, its decode and destruction, on fresh pages.
class TableDecodeFreshOp {
 public:
  static constexpr bool kFreshPages = true;
  explicit TableDecodeFreshOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    rpjson::RowTable check;
    if (!check.Decode(text_).ok() || check.row_count() != rows_ || check.column_count() != 33)
      return "the order stream did not decode";
    return nullptr;
  }
  void operator()() {
    rpjson::RowTable table;
    table.Decode(text_);
    benchmark::DoNotOptimize(table.row_count());
  }

 private:
  std::size_t rows_;
  const std::string& text_;
};

template <typename Op>
void table_bench(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  Op op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  const double heap_ratio = table_heap_per_text_byte(rows);
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, order_stream_response(rows), rows);
  state.counters["heap_per_text_byte"] = heap_ratio;
}

void BM_TableDecode(benchmark::State& state) { table_bench<TableDecodeOp>(state); }
void BM_TableDecodeFresh(benchmark::State& state) { table_bench<TableDecodeFreshOp>(state); }

// A warm RowReader, with a callback that reads every cell by type.
class RowReaderOp {
 public:
  explicit RowReaderOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  RowReaderOp(const RowReaderOp&) = delete;  // on_row_ points into it
  RowReaderOp& operator=(const RowReaderOp&) = delete;
  const char* Check() {
    if (!reader_.Read(text_, on_row_).ok()) return "the order stream did not read";
    return nullptr;
  }
  // operator new calls per row of a read by the warm reader.
  double AllocationsPerRow() {
    const std::uint64_t allocations = rpjson::bench::allocation_count();
    (*this)();
    return static_cast<double>(rpjson::bench::allocation_count() - allocations) /
           static_cast<double>(rows_);
  }
  void operator()() {
    reader_.Read(text_, on_row_);
    benchmark::DoNotOptimize(sum_);
  }

 private:
  std::size_t rows_;
  const std::string& text_;
  rpjson::RowReader reader_;
  std::uint64_t sum_ = 0;
  // The callback: every cell read, summed into sum_.
  struct OnRow {
    std::uint64_t* sum;
    void operator()(const rpjson::Row& row) const { *sum += touch(row); }
  } on_row_{&sum_};
};

void BM_RowReader(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  RowReaderOp op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  const double allocs_per_row = op.AllocationsPerRow();
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, order_stream_response(rows), rows);
  state.counters["allocs_per_row"] = allocs_per_row;
}

// A fresh reader (its buffers grow during the read), timed once.
void BM_RowReaderPeakHeap(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = rpjson::bench::heap_in_use();
    std::uint64_t sum = 0;
    rpjson::RowReader reader;
    reader.Read(text, [&](const rpjson::Row& row) {
      sum += touch(row);
      if (row.index % 256 == 0) {
        peak = std::max(peak, rpjson::bench::heap_in_use() - before);
      }
    });
    peak = std::max(peak, rpjson::bench::heap_in_use() - before);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["peak_heap_B"] = static_cast<double>(peak);
}

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<TableDecodeOp>("BM_TableDecode", {10, 1000, 100000}) &&
    rpjson::bench::register_operations_of<TableDecodeFreshOp>("BM_TableDecodeFresh",
                                                              {10, 1000, 100000}) &&
    rpjson::bench::register_operations_of<RowReaderOp>("BM_RowReader", {10, 1000, 100000});

}  // namespace

BENCHMARK(BM_TableDecode)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableDecodeFresh)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowReader)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowReaderPeakHeap)
    ->Arg(1000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
