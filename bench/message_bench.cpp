// One small response at a time, as a strategy host receives most of them:
// one or five rows of the order stream (33 fields) per message, each decode
// beside the bare parse of the same text in the same process. Each reports
// "allocations", the heap allocations (operator new) per message, and
// "page_faults", the fresh pages it touched per message.
// - BM_RawParseMessage/N: rapidjson's Document::Parse of the text alone;
// - BM_SaxNullMessage/N: rapidjson's SAX reader with a handler that does
//   nothing, the parse's own floor;
// - BM_DecodeMessage/N: ParseJson + GetValue on a new ResponseField, its
//   rows freed, as a host decodes a message;
// - BM_RowsFloorMessage/N: the same rows by hand (a parse, then the floor
//   of rows_floor.h), the best same-type decode of one message;
// - BM_RowReaderMessage/N: a warm RowReader with a callback that reads
//   every cell;
// - BM_TableMessage/N: RowTable::Decode into one table, reused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "bench_inputs.h"
#include "rows_floor.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace {

using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::set_text_counters;

std::size_t rows_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_RawParseMessage(benchmark::State& state) {
  const std::string& text = order_stream_response(rows_of(state));
  {
    rapidjson::Document document;
    if (document.Parse(text.c_str()).HasParseError()) {
      state.SkipWithError("the order stream did not parse");
      return;
    }
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    benchmark::DoNotOptimize(document.IsObject());
  }
  counters.Stop();
  set_text_counters(state, text, rows_of(state));
}

void BM_SaxNullMessage(benchmark::State& state) {
  const std::string& text = order_stream_response(rows_of(state));
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(text.c_str());
    benchmark::DoNotOptimize(reader.Parse(stream, handler).IsError());
  }
  counters.Stop();
  set_text_counters(state, text, rows_of(state));
}

void BM_DecodeMessage(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = rows_of(state);
  std::string text = order_stream_response(rows);
  {
    ResponseField response;
    if (response.ParseJson(text) != 0 || response.GetValue() != 0 || response.rows.size() != rows) {
      state.SkipWithError("the order stream did not decode");
      return;
    }
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    ResponseField response;
    response.ParseJson(text);
    benchmark::DoNotOptimize(response.GetValue());
  }
  counters.Stop();
  set_text_counters(state, text, rows);
}

void BM_RowsFloorMessage(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = rows_of(state);
  const std::string& text = order_stream_response(rows);
  {
    // The floor must give the library's rows.
    std::string copy = text;
    ResponseField reference;
    rapidjson::Document document;
    document.Parse(text.c_str());
    std::vector<boost::shared_ptr<ValueRow>> decoded;
    rpjson::bench::floor_decode(document["message"]["body"],
                                GetCDT()->GetOMS(rpjson::bench::kOrderStreamFunctionId), &decoded);
    bool same = reference.ParseJson(copy) == 0 && reference.GetValue() == 0 &&
                decoded.size() == rows && reference.rows.size() == rows;
    for (std::size_t i = 0; same && i < rows; ++i)
      same = rpjson::bench::same_row(*decoded[i], *reference.rows[i]);
    if (!same) {
      state.SkipWithError("the floor's rows differ from the library's");
      return;
    }
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    const rapidjson::Value& message = document["message"];
    const int functionid = message["head"]["functionid"].GetInt();
    std::vector<boost::shared_ptr<ValueRow>> decoded;
    rpjson::bench::floor_decode(message["body"], GetCDT()->GetOMS(functionid), &decoded);
    benchmark::DoNotOptimize(decoded.data());
  }
  counters.Stop();
  set_text_counters(state, text, rows);
}

void BM_RowReaderMessage(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = rows_of(state);
  const std::string& text = order_stream_response(rows);
  rpjson::RowReader reader;
  std::uint64_t sum = 0;
  const auto on_row = [&sum](const rpjson::Row& row) { sum += rpjson::bench::touch(row); };
  if (!reader.Read(text, on_row).ok()) {
    state.SkipWithError("the order stream did not read");
    return;
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    reader.Read(text, on_row);
    benchmark::DoNotOptimize(sum);
  }
  counters.Stop();
  set_text_counters(state, text, rows);
}

void BM_TableMessage(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = rows_of(state);
  const std::string& text = order_stream_response(rows);
  rpjson::RowTable table;
  if (!table.Decode(text).ok() || table.row_count() != rows) {
    state.SkipWithError("the order stream did not decode");
    return;
  }
  table.Decode(text);  // into the spare buffers: both sets have grown
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    table.Decode(text);
    benchmark::DoNotOptimize(table.row_count());
  }
  counters.Stop();
  set_text_counters(state, text, rows);
}

}  // namespace

BENCHMARK(BM_RawParseMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_SaxNullMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_DecodeMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_RowsFloorMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_RowReaderMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_TableMessage)->Arg(1)->Arg(5);
