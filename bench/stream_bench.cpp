// The reader and the table on a stream against the same on the whole text
// (BM_RowReader/N and BM_TableDecode/N, in rows_bench.cpp), on the order
// stream held in memory and handed out in chunks of 64 KiB, as a file in
// the page cache or a pipe hands it: what reading in pieces costs (the
// copy into the reader's window, the guard's scan of every byte, the refill
// at each chunk's end), without the disk.
// - BM_RowReaderStream/N: RowReader::ReadStream with a callback that reads
//   every cell.
// - BM_TableDecodeStream/N: RowTable::DecodeStream into one table, reused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench_inputs.h"
#include "rpjson/rows.h"

namespace {

using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::set_text_counters;
using rpjson::bench::touch;

// The text in chunks of at most `size` bytes, from its start.
class MemorySource {
 public:
  explicit MemorySource(const std::string& text) : text_(text) {}
  rpjson::ChunkSource source() {
    at_ = 0;
    return [this](char* buffer, std::size_t size) {
      const std::size_t n = std::min(size, text_.size() - at_);
      std::memcpy(buffer, text_.data() + at_, n);
      at_ += n;
      return n;
    };
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

void BM_RowReaderStream(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  MemorySource memory(text);
  rpjson::RowReader reader;
  std::uint64_t sum = 0;
  const auto on_row = [&sum](const rpjson::Row& row) { sum += touch(row); };
  const rpjson::RowsStatus check = reader.ReadStream(memory.source(), on_row);
  if (!check.ok() || check.rows != rows) {
    state.SkipWithError("the order stream did not read from a stream");
    return;
  }
  for (auto _ : state) {
    reader.ReadStream(memory.source(), on_row);
    benchmark::DoNotOptimize(sum);
  }
  set_text_counters(state, text, rows);
}
BENCHMARK(BM_RowReaderStream)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TableDecodeStream(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  MemorySource memory(text);
  rpjson::RowTable table;
  // Twice before the loop, as BM_TableDecode: both of the table's buffers
  // have grown after the second.
  table.DecodeStream(memory.source());
  const rpjson::RowsStatus check = table.DecodeStream(memory.source());
  if (!check.ok() || table.row_count() != rows) {
    state.SkipWithError("the order stream did not decode from a stream");
    return;
  }
  for (auto _ : state) {
    table.DecodeStream(memory.source());
    benchmark::DoNotOptimize(table.row_count());
  }
  set_text_counters(state, text, rows);
}
BENCHMARK(BM_TableDecodeStream)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
