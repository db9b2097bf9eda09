// Request packing: RPJsonRequest::PackJson against rapidjson's Writer
// writing the same envelope straight from the same vectors; for Chinese text,
// against the writer plus one iconv conversion of its text to UTF-8; and a
// request of one row, per message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_inputs.h"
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

// Checks once that the library packs what the baseline writes, so that both
// sides of a ratio do the same work.
bool same_output(benchmark::State& state, RPJsonRequest& request, bool chinese) {
  const std::string expected =
      chinese ? rpjson::bench::iconv_cp936_to_utf8(raw_write(request)) : raw_write(request);
  if (request.PackJson() != expected) {
    state.SkipWithError("PackJson differs from the baseline's text");
    return false;
  }
  return true;
}

void pack_json(benchmark::State& state, bool chinese) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  RPJsonRequest request = make_request(request_input(rows, chinese));
  if (!same_output(state, request, chinese)) return;
  std::size_t bytes = 0;
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    std::string text = request.PackJson();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  counters.Stop();
  set_counters(state, bytes, rows);
}

void raw_writer(benchmark::State& state, bool chinese) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  RPJsonRequest request = make_request(request_input(rows, chinese));
  // The same check as PackJson's side: both sides write the same texts
  // before the loop and start from the same warm heap.
  if (!same_output(state, request, chinese)) return;
  std::size_t bytes = 0;
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    std::string text =
        chinese ? rpjson::bench::iconv_cp936_to_utf8(raw_write(request)) : raw_write(request);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  counters.Stop();
  set_counters(state, bytes, rows);
}

void BM_PackJson(benchmark::State& state) { pack_json(state, false); }
void BM_RawWriter(benchmark::State& state) { raw_writer(state, false); }
void BM_PackJsonChinese(benchmark::State& state) { pack_json(state, true); }
void BM_RawWriterIconv(benchmark::State& state) { raw_writer(state, true); }
// One small request at a time, as a host sends most of them.
void BM_PackJsonMessage(benchmark::State& state) { pack_json(state, false); }
void BM_RawWriterMessage(benchmark::State& state) { raw_writer(state, false); }

}  // namespace

BENCHMARK(BM_PackJson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWriter)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackJsonChinese)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWriterIconv)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackJsonMessage)->Arg(1);
BENCHMARK(BM_RawWriterMessage)->Arg(1);
