// Code page 936 -> UTF-8: gb2312_to_utf8 against iconv on the same 8 MiB
// texts, one of ASCII and one of GB2312 text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_inputs.h"
#include "rpjson/functions.h"

namespace {

template <typename Convert>
void convert(benchmark::State& state, const std::string& text, Convert convert_text) {
  if (gb2312_to_utf8(text) != rpjson::bench::iconv_cp936_to_utf8(text)) {
    state.SkipWithError("gb2312_to_utf8 differs from iconv");
    return;
  }
  for (auto _ : state) {
    std::string out = convert_text(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

std::string library(const std::string& text) { return gb2312_to_utf8(text); }
std::string raw_iconv(const std::string& text) { return rpjson::bench::iconv_cp936_to_utf8(text); }

void BM_Gb2312ToUtf8Ascii(benchmark::State& state) {
  convert(state, rpjson::bench::ascii_text_8mib(), library);
}
void BM_Gb2312ToUtf8Chinese(benchmark::State& state) {
  convert(state, rpjson::bench::chinese_text_8mib(), library);
}
void BM_IconvAscii(benchmark::State& state) {
  convert(state, rpjson::bench::ascii_text_8mib(), raw_iconv);
}
void BM_IconvChinese(benchmark::State& state) {
  convert(state, rpjson::bench::chinese_text_8mib(), raw_iconv);
}

}  // namespace

BENCHMARK(BM_Gb2312ToUtf8Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb2312ToUtf8Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvChinese)->Unit(benchmark::kMillisecond);
