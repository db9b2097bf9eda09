// Request packing: RPJsonRequest::PackJson against rapidjson's Writer
// writing the same envelope straight from the same vectors; for Chinese text,
// against the writer plus one iconv conversion of its text to UTF-8; and a
// request of one row, per message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_inputs.h"
#include "paired.h"
#include "rpjson/common.h"
#include "rpjson/request.h"

namespace {

using rpjson::bench::request_input;
using rpjson::bench::RequestInput;

RPJsonRequest make_request(const RequestInput& input) {
  RPJsonRequest request;
  request.user = "u1001";
  request.timestamp = "2024-03-15 09:30:15.123";
  request.guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  request.type = 1;
  request.functionid = 10002;
  request.fields = input.fields;
  request.data = input.data;
  return request;
}

// The envelope written by hand with the same writer type, no conversion.
std::string raw_write(const RPJsonRequest& request) {
  rpjson::StringBuffer buffer;
  rpjson::Writer writer(buffer);
  writer.StartObject();
  writer.Key("message");
  writer.StartObject();
  writer.Key("head");
  writer.StartObject();
  writer.Key("user");
  writer.String(request.user.c_str(), static_cast<rapidjson::SizeType>(request.user.size()));
  writer.Key("timestamp");
  writer.String(request.timestamp.c_str(),
                static_cast<rapidjson::SizeType>(request.timestamp.size()));
  writer.Key("guid");
  writer.String(request.guid.c_str(), static_cast<rapidjson::SizeType>(request.guid.size()));
  writer.Key("type");
  writer.Int(request.type);
  writer.Key("functionid");
  writer.Int(request.functionid);
  writer.EndObject();
  writer.Key("body");
  writer.StartObject();
  writer.Key("fields");
  writer.StartArray();
  for (const std::string& field : request.fields)
    writer.String(field.c_str(), static_cast<rapidjson::SizeType>(field.size()));
  writer.EndArray();
  writer.Key("data");
  writer.StartArray();
  for (const auto& row : request.data) {
    writer.StartArray();
    for (const std::string& value : row)
      writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    writer.EndArray();
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void set_counters(benchmark::State& state, std::size_t bytes, std::size_t rows) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}

// Whether the library packs what the baseline writes, so that both sides of
// a ratio do the same work; nullptr when it does.
const char* check_same_output(RPJsonRequest& request, bool chinese) {
  const std::string expected =
      chinese ? rpjson::bench::iconv_cp936_to_utf8(raw_write(request)) : raw_write(request);
  return request.PackJson() == expected ? nullptr : "PackJson differs from the baseline's text";
}

// A request packed into a new text by PackJson.
class PackJsonOp {
 public:
  PackJsonOp(std::size_t rows, bool chinese)
      : chinese_(chinese), request_(make_request(request_input(rows, chinese))) {}
  explicit PackJsonOp(std::size_t rows) : PackJsonOp(rows, false) {}
  const char* Check() { return check_same_output(request_, chinese_); }
  void operator()() {
    std::string text = request_.PackJson();
    bytes_ = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  std::size_t bytes() const { return bytes_; }

 private:
  bool chinese_;
  RPJsonRequest request_;
  std::size_t bytes_ = 0;
};

// The same request written by hand, and for Chinese text converted with
// iconv. The same check as PackJson's side: both sides write the same
// texts before the loop and start from the same warm heap.
class RawWriterOp {
 public:
  RawWriterOp(std::size_t rows, bool chinese)
      : chinese_(chinese), request_(make_request(request_input(rows, chinese))) {}
  explicit RawWriterOp(std::size_t rows) : RawWriterOp(rows, false) {}
  const char* Check() { return check_same_output(request_, chinese_); }
  void operator()() {
    std::string text =
        chinese_ ? rpjson::bench::iconv_cp936_to_utf8(raw_write(request_)) : raw_write(request_);
    bytes_ = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  std::size_t bytes() const { return bytes_; }

 private:
  bool chinese_;
  RPJsonRequest request_;
  std::size_t bytes_ = 0;
};

// The Chinese requests: code page 936 text in the name and remark columns.
struct PackJsonChineseOp : PackJsonOp {
  explicit PackJsonChineseOp(std::size_t rows) : PackJsonOp(rows, true) {}
};
struct RawWriterIconvOp : RawWriterOp {
  explicit RawWriterIconvOp(std::size_t rows) : RawWriterOp(rows, true) {}
};

template <typename Op>
void request_bench(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  Op op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  set_counters(state, op.bytes(), rows);
}

void BM_PackJson(benchmark::State& state) { request_bench<PackJsonOp>(state); }
void BM_RawWriter(benchmark::State& state) { request_bench<RawWriterOp>(state); }
void BM_PackJsonChinese(benchmark::State& state) { request_bench<PackJsonChineseOp>(state); }
void BM_RawWriterIconv(benchmark::State& state) { request_bench<RawWriterIconvOp>(state); }
// One small request at a time, as a host sends most of them.
void BM_PackJsonMessage(benchmark::State& state) { request_bench<PackJsonOp>(state); }
void BM_RawWriterMessage(benchmark::State& state) { request_bench<RawWriterOp>(state); }

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<PackJsonOp>("BM_PackJson", {1000, 100000}) &&
    rpjson::bench::register_operations_of<RawWriterOp>("BM_RawWriter", {1000, 100000}) &&
    rpjson::bench::register_operations_of<PackJsonChineseOp>("BM_PackJsonChinese",
                                                             {1000, 100000}) &&
    rpjson::bench::register_operations_of<RawWriterIconvOp>("BM_RawWriterIconv", {1000, 100000}) &&
    rpjson::bench::register_operations_of<PackJsonOp>("BM_PackJsonMessage", {1}) &&
    rpjson::bench::register_operations_of<RawWriterOp>("BM_RawWriterMessage", {1});

}  // namespace

BENCHMARK(BM_PackJson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWriter)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackJsonChinese)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWriterIconv)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackJsonMessage)->Arg(1);
BENCHMARK(BM_RawWriterMessage)->Arg(1);
