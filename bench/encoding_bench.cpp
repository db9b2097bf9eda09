// Code page 936 <-> UTF-8: gb2312_to_utf8 and utf8_to_gb2312 against iconv on
// the same 8 MiB texts, one of ASCII and one of GB2312 text (and that text in
// UTF-8 for the other direction).
#include <iconv.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_inputs.h"
#include "rpjson/functions.h"

namespace {

// UTF-8 -> code page 936 through one iconv descriptor opened once for the
// process, skipping what it cannot convert: the baseline of utf8_to_gb2312.
std::string iconv_utf8_to_cp936(const std::string& text) {
  static iconv_t descriptor = [] {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "rpjson_bench: iconv has no CP936\n");
      std::abort();
    }
    return cd;
  }();
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  // Code page 936 is never longer than the UTF-8 it comes from.
  std::string out(text.size(), '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* dest = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(descriptor, &in, &in_left, &dest, &out_left) != static_cast<std::size_t>(-1))
      continue;
    ++in;  // an unconvertible byte: skip it, as a tolerant caller would
    --in_left;
  }
  out.resize(out.size() - out_left);
  return out;
}

const std::string& chinese_text_utf8() {
  static const std::string text =
      rpjson::bench::iconv_cp936_to_utf8(rpjson::bench::chinese_text_8mib());
  return text;
}

// Runs convert_text on text, after checking that the library gives what
// iconv gives (check, iconv's result) for it.
template <typename Library, typename Convert>
void convert(benchmark::State& state, const std::string& text, Library library,
             const std::string& check, Convert convert_text) {
  if (library(text) != check) {
    state.SkipWithError("the library's conversion differs from iconv's");
    return;
  }
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) {
    std::string out = convert_text(text);
    benchmark::DoNotOptimize(out.data());
  }
  counters.Stop();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

std::string to_utf8(const std::string& text) { return gb2312_to_utf8(text); }
std::string to_narrow(const std::string& text) { return utf8_to_gb2312(text); }
std::string raw_iconv(const std::string& text) { return rpjson::bench::iconv_cp936_to_utf8(text); }
std::string raw_iconv_to_narrow(const std::string& text) { return iconv_utf8_to_cp936(text); }

void to_utf8_bench(benchmark::State& state, const std::string& text,
                   std::string (*convert_text)(const std::string&)) {
  convert(state, text, to_utf8, rpjson::bench::iconv_cp936_to_utf8(text), convert_text);
}
void to_narrow_bench(benchmark::State& state, const std::string& text,
                     std::string (*convert_text)(const std::string&)) {
  convert(state, text, to_narrow, iconv_utf8_to_cp936(text), convert_text);
}

void BM_Gb2312ToUtf8Ascii(benchmark::State& state) {
  to_utf8_bench(state, rpjson::bench::ascii_text_8mib(), to_utf8);
}
void BM_Gb2312ToUtf8Chinese(benchmark::State& state) {
  to_utf8_bench(state, rpjson::bench::chinese_text_8mib(), to_utf8);
}
void BM_IconvAscii(benchmark::State& state) {
  to_utf8_bench(state, rpjson::bench::ascii_text_8mib(), raw_iconv);
}
void BM_IconvChinese(benchmark::State& state) {
  to_utf8_bench(state, rpjson::bench::chinese_text_8mib(), raw_iconv);
}
void BM_Utf8ToGb2312Chinese(benchmark::State& state) {
  to_narrow_bench(state, chinese_text_utf8(), to_narrow);
}
void BM_IconvUtf8ToGb2312Chinese(benchmark::State& state) {
  to_narrow_bench(state, chinese_text_utf8(), raw_iconv_to_narrow);
}

}  // namespace

BENCHMARK(BM_Gb2312ToUtf8Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb2312ToUtf8Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvChinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGb2312Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf8ToGb2312Chinese)->Unit(benchmark::kMillisecond);
