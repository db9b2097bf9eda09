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

void BM_TableDecode(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  {
    rpjson::RowTable check;
    if (!check.Decode(text).ok() || check.row_count() != rows || check.column_count() != 33) {
      state.SkipWithError("the order stream did not decode");
      return;
    }
  }
  const double heap_ratio = table_heap_per_text_byte(rows);
  // Two decodes before the loop: a table decodes into its spare buffers
  // and swaps them in on success, so both sets have grown after the second.
  rpjson::RowTable table;
  table.Decode(text);
  table.Decode(text);
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    table.Decode(text);
    benchmark::DoNotOptimize(table.row_count());
  }
  counters.Stop();
  set_text_counters(state, text, rows);
  state.counters["heap_per_text_byte"] = heap_ratio;
}

void BM_TableDecodeFresh(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  {
    rpjson::RowTable check;
    if (!check.Decode(text).ok() || check.row_count() != rows || check.column_count() != 33) {
      state.SkipWithError("the order stream did not decode");
      return;
    }
  }
  const double heap_ratio = table_heap_per_text_byte(rows);
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    rpjson::bench::take_fresh_pages(state);
    rpjson::RowTable table;
    table.Decode(text);
    benchmark::DoNotOptimize(table.row_count());
  }
  counters.Stop();
  set_text_counters(state, text, rows);
  state.counters["heap_per_text_byte"] = heap_ratio;
}

void BM_RowReader(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  rpjson::RowReader reader;
  std::uint64_t sum = 0;
  const auto on_row = [&sum](const rpjson::Row& row) { sum += touch(row); };
  if (!reader.Read(text, on_row).ok()) {
    state.SkipWithError("the order stream did not read");
    return;
  }
  const std::uint64_t allocations = rpjson::bench::allocation_count();
  reader.Read(text, on_row);
  const double allocs_per_row =
      static_cast<double>(rpjson::bench::allocation_count() - allocations) /
      static_cast<double>(rows);
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    reader.Read(text, on_row);
    benchmark::DoNotOptimize(sum);
  }
  counters.Stop();
  set_text_counters(state, text, rows);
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

}  // namespace

BENCHMARK(BM_TableDecode)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableDecodeFresh)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowReader)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowReaderPeakHeap)
    ->Arg(1000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
