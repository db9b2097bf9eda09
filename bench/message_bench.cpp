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
#include "paired.h"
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

class RawParseMessageOp {
 public:
  explicit RawParseMessageOp(std::size_t rows) : text_(order_stream_response(rows)) {}
  const char* Check() {
    rapidjson::Document document;
    return document.Parse(text_.c_str()).HasParseError() ? "the order stream did not parse"
                                                         : nullptr;
  }
  void operator()() {
    rapidjson::Document document;
    document.Parse(text_.c_str());
    benchmark::DoNotOptimize(document.IsObject());
  }

 private:
  const std::string& text_;
};

class SaxNullMessageOp {
 public:
  explicit SaxNullMessageOp(std::size_t rows) : text_(order_stream_response(rows)) {}
  const char* Check() {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(text_.c_str());
    return reader.Parse(stream, handler).IsError() ? "the order stream did not parse" : nullptr;
  }
  void operator()() {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(text_.c_str());
    benchmark::DoNotOptimize(reader.Parse(stream, handler).IsError());
  }

 private:
  const std::string& text_;
};

class DecodeMessageOp {
 public:
  explicit DecodeMessageOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    ResponseField response;
    if (response.ParseJson(text_) != 0 || response.GetValue() != 0 ||
        response.rows.size() != rows_) {
      return "the order stream did not decode";
    }
    return nullptr;
  }
  void operator()() {
    ResponseField response;
    response.ParseJson(text_);
    benchmark::DoNotOptimize(response.GetValue());
  }

 private:
  std::size_t rows_;
  std::string text_;
};

class RowsFloorMessageOp {
 public:
  explicit RowsFloorMessageOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    // The floor must give the library's rows.
    std::string copy = text_;
    ResponseField reference;
    rapidjson::Document document;
    document.Parse(text_.c_str());
    std::vector<boost::shared_ptr<ValueRow>> decoded;
    rpjson::bench::floor_decode(document["message"]["body"],
                                GetCDT()->GetOMS(rpjson::bench::kOrderStreamFunctionId), &decoded);
    bool same = reference.ParseJson(copy) == 0 && reference.GetValue() == 0 &&
                decoded.size() == rows_ && reference.rows.size() == rows_;
    for (std::size_t i = 0; same && i < rows_; ++i)
      same = rpjson::bench::same_row(*decoded[i], *reference.rows[i]);
    return same ? nullptr : "the floor's rows differ from the library's";
  }
  void operator()() {
    rapidjson::Document document;
    document.Parse(text_.c_str());
    const rapidjson::Value& message = document["message"];
    const int functionid = message["head"]["functionid"].GetInt();
    std::vector<boost::shared_ptr<ValueRow>> decoded;
    rpjson::bench::floor_decode(message["body"], GetCDT()->GetOMS(functionid), &decoded);
    benchmark::DoNotOptimize(decoded.data());
  }

 private:
  std::size_t rows_;
  const std::string& text_;
};

class RowReaderMessageOp {
 public:
  explicit RowReaderMessageOp(std::size_t rows) : text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  RowReaderMessageOp(const RowReaderMessageOp&) = delete;  // on_row_ points into it
  RowReaderMessageOp& operator=(const RowReaderMessageOp&) = delete;
  const char* Check() {
    return reader_.Read(text_, on_row_).ok() ? nullptr : "the order stream did not read";
  }
  void operator()() {
    reader_.Read(text_, on_row_);
    benchmark::DoNotOptimize(sum_);
  }

 private:
  const std::string& text_;
  rpjson::RowReader reader_;
  std::uint64_t sum_ = 0;
  // The callback: every cell read, summed into sum_.
  struct OnRow {
    std::uint64_t* sum;
    void operator()(const rpjson::Row& row) const { *sum += rpjson::bench::touch(row); }
  } on_row_{&sum_};
};

class TableMessageOp {
 public:
  explicit TableMessageOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    if (!table_.Decode(text_).ok() || table_.row_count() != rows_)
      return "the order stream did not decode";
    table_.Decode(text_);  // into the spare buffers: both sets have grown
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

template <typename Op>
void message_bench(benchmark::State& state) {
  Op op(rows_of(state));
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, order_stream_response(rows_of(state)), rows_of(state));
}

void BM_RawParseMessage(benchmark::State& state) { message_bench<RawParseMessageOp>(state); }
void BM_SaxNullMessage(benchmark::State& state) { message_bench<SaxNullMessageOp>(state); }
void BM_DecodeMessage(benchmark::State& state) { message_bench<DecodeMessageOp>(state); }
void BM_RowsFloorMessage(benchmark::State& state) { message_bench<RowsFloorMessageOp>(state); }
void BM_RowReaderMessage(benchmark::State& state) { message_bench<RowReaderMessageOp>(state); }
void BM_TableMessage(benchmark::State& state) { message_bench<TableMessageOp>(state); }

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<RawParseMessageOp>("BM_RawParseMessage", {1, 5}) &&
    rpjson::bench::register_operations_of<SaxNullMessageOp>("BM_SaxNullMessage", {1, 5}) &&
    rpjson::bench::register_operations_of<DecodeMessageOp>("BM_DecodeMessage", {1, 5}) &&
    rpjson::bench::register_operations_of<RowsFloorMessageOp>("BM_RowsFloorMessage", {1, 5}) &&
    rpjson::bench::register_operations_of<RowReaderMessageOp>("BM_RowReaderMessage", {1, 5}) &&
    rpjson::bench::register_operations_of<TableMessageOp>("BM_TableMessage", {1, 5});

}  // namespace

BENCHMARK(BM_RawParseMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_SaxNullMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_DecodeMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_RowsFloorMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_RowReaderMessage)->Arg(1)->Arg(5);
BENCHMARK(BM_TableMessage)->Arg(1)->Arg(5);
