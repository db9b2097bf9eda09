// Inputs and helpers shared by the benchmarks: realistic messages generated
// in memory (nothing large lives in the repository), the built-in schema
// loaded once into the process-wide registry, and a heap probe.
#ifndef RPJSON_BENCH_BENCH_INPUTS_H_
#define RPJSON_BENCH_BENCH_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace rpjson::bench {

// The function id of the order stream (33 fields) in the built-in schema.
constexpr int kOrderStreamFunctionId = 50010;

// Loads the built-in schema into GetCDT() on the first call; aborts the run
// if it does not load, since every decode benchmark would measure nothing.
void ensure_builtin_schema();

// The 33 field names of the order stream, in schema order.
const std::vector<std::string>& order_stream_fields();

// A response envelope of function id 50010 with `rows` data rows of
// realistic order values. The same text for the same count.
const std::string& order_stream_response(std::size_t rows);

// Bytes and rows per second for a benchmark that decoded `text`, of
// `rows` rows, once per iteration.
inline void set_text_counters(benchmark::State& state, const std::string& text, std::size_t rows) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}

// Whether two rows hold the same names with the same held types and values,
// doubles bit for bit: the benchmarks' check that a baseline decodes what the
// library decodes.
bool same_row(const ValueRow& a, const ValueRow& b);

// A request of 10 fields per row: its field names and rows of text values.
// With `chinese`, the name and remark columns hold code page 936 text (valid
// GB2312 pairs); otherwise every value is ASCII.
struct RequestInput {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> data;
};
const RequestInput& request_input(std::size_t rows, bool chinese);

// 8 MiB of ASCII text, and 8 MiB of GB2312 text (two-byte characters with
// ASCII separators), for the code page conversions.
const std::string& ascii_text_8mib();
const std::string& chinese_text_8mib();

// Code page 936 -> UTF-8 through one iconv descriptor opened once for the
// process, the cheapest way to use iconv: the baseline of the conversions.
std::string iconv_cp936_to_utf8(const std::string& text);

// Reads every cell the way a host would, by type, so that nothing of the
// decoding can be skipped.
inline std::uint64_t touch(const rpjson::Row& row) {
  std::uint64_t sum = 0;
  for (const rpjson::Cell& cell : row) {
    if (!cell.present) continue;
    switch (cell.type) {
      case rpjson::CellType::kInt:
        sum += static_cast<std::uint32_t>(cell.int_value);
        break;
      case rpjson::CellType::kUnsigned:
        sum += cell.unsigned_value;
        break;
      case rpjson::CellType::kDouble:
        sum += static_cast<std::uint64_t>(cell.double_value);
        break;
      case rpjson::CellType::kString:
        sum += cell.string_value.size();
        break;
      case rpjson::CellType::kNone:
        break;
    }
  }
  return sum;
}

// Per-iteration counters of the timed loop: "allocations" (operator new
// calls) and "page_faults" (minor faults: fresh pages the process touched,
// which cost far more than the work on them and come on some iterations and
// not others, as the heap or a pool grows). Start it right before the loop
// and Stop() it right after.
class IterationCounters {
 public:
  explicit IterationCounters(benchmark::State& state);
  void Stop();

 private:
  benchmark::State& state_;
  std::uint64_t allocations_;
  std::uint64_t faults_;
};

// Minor page faults of the process so far.
std::uint64_t minor_page_faults();

// The memory state of the benchmarks. A host that has decoded before has
// warm memory: the pages its heap took stay with the process. glibc's
// malloc, as it comes, moves its thresholds with what the process freed
// before (a freed mapped block raises the mmap threshold to its size, and
// the trim threshold to twice that), so the same loop took fresh pages on
// some runs and not on others, by the benchmarks that happened to run
// before it. So the benchmark process fixes both at its start: blocks up to
// 32 MiB (the highest mmap threshold glibc itself would reach) come from the
// heap, and the heap keeps what is freed (trim threshold 2 GiB). Every
// benchmark thus starts from warm memory whatever ran before it, and one
// that pays for fresh pages says so in its name and calls
// release_free_memory() before each iteration. The process also turns
// glibc's fast bins off (M_MXFAST 0): the tens of thousands of small blocks
// that freeing a decode's rows puts in them are consolidated by the next
// large request, and how long that takes moved the same decode between
// 7 and 12 ms from one process to the next (3.3 ms without fast bins, in
// every process). With the environment variable RPJSON_BENCH_GLIBC_FASTBINS
// set (bench/run.sh --allocator glibc-fastbins) the fast bins stay on, to
// show what a host with glibc's default pays; with
// RPJSON_BENCH_GLIBC_DYNAMIC set (--allocator glibc-dynamic) glibc is left
// as it comes, thresholds and fast bins alike. The JSON results name the
// policy in their context ("malloc").
//
// Gives every free page of the heap back to the kernel (malloc_trim), so
// that the next allocations take fresh pages, as a host's first decode, or
// one after its heap was trimmed, does. Called with the timing paused.
void release_free_memory();

// release_free_memory() inside a timed loop, outside the timing: the first
// statement of each iteration of a benchmark that pays for fresh pages.
inline void take_fresh_pages(benchmark::State& state) {
  state.PauseTiming();
  release_free_memory();
  state.ResumeTiming();
}

// Heap counters. allocation_count() counts calls of operator new in the
// whole process (the library included) since start; heap_in_use() is what
// malloc reports as handed out, mapped chunks included.
std::uint64_t allocation_count();
std::size_t heap_in_use();

}  // namespace rpjson::bench

#endif  // RPJSON_BENCH_BENCH_INPUTS_H_
