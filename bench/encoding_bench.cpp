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
#include "paired.h"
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

std::string to_utf8(const std::string& text) { return gb2312_to_utf8(text); }
std::string to_narrow(const std::string& text) { return utf8_to_gb2312(text); }
std::string raw_iconv(const std::string& text) { return rpjson::bench::iconv_cp936_to_utf8(text); }
std::string raw_iconv_to_narrow(const std::string& text) { return iconv_utf8_to_cp936(text); }

using Conversion = std::string (*)(const std::string&);

// One conversion of a text into a new string by `convert_text`, after
// checking that the library's conversion (`library`) gives what iconv's
// (`reference`) gives for that text.
class ConvertOp {
 public:
  ConvertOp(const std::string& (*text)(), Conversion library, Conversion reference,
            Conversion convert_text)
      : text_(text()), library_(library), reference_(reference), convert_text_(convert_text) {}
  const char* Check() {
    return library_(text_) == reference_(text_) ? nullptr
                                                : "the library's conversion differs from iconv's";
  }
  void operator()() {
    std::string out = convert_text_(text_);
    benchmark::DoNotOptimize(out.data());
  }
  std::size_t bytes() const { return text_.size(); }

 private:
  const std::string& text_;
  Conversion library_, reference_, convert_text_;
};

void convert_bench(benchmark::State& state, ConvertOp op) {
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * op.bytes()));
}

void BM_Gb2312ToUtf8Ascii(benchmark::State& state) {
  convert_bench(state, ConvertOp(rpjson::bench::ascii_text_8mib, to_utf8, raw_iconv, to_utf8));
}
void BM_Gb2312ToUtf8Chinese(benchmark::State& state) {
  convert_bench(state, ConvertOp(rpjson::bench::chinese_text_8mib, to_utf8, raw_iconv, to_utf8));
}
void BM_IconvAscii(benchmark::State& state) {
  convert_bench(state, ConvertOp(rpjson::bench::ascii_text_8mib, to_utf8, raw_iconv, raw_iconv));
}
void BM_IconvChinese(benchmark::State& state) {
  convert_bench(state, ConvertOp(rpjson::bench::chinese_text_8mib, to_utf8, raw_iconv, raw_iconv));
}
void BM_Utf8ToGb2312Chinese(benchmark::State& state) {
  convert_bench(state, ConvertOp(chinese_text_utf8, to_narrow, raw_iconv_to_narrow, to_narrow));
}
void BM_IconvUtf8ToGb2312Chinese(benchmark::State& state) {
  convert_bench(state,
                ConvertOp(chinese_text_utf8, to_narrow, raw_iconv_to_narrow, raw_iconv_to_narrow));
}

// The operations of the targeted pair, for its paired benchmark.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operation_of<ConvertOp>(
        "BM_Gb2312ToUtf8Chinese", rpjson::bench::chinese_text_8mib, to_utf8, raw_iconv, to_utf8) &&
    rpjson::bench::register_operation_of<ConvertOp>(
        "BM_IconvChinese", rpjson::bench::chinese_text_8mib, to_utf8, raw_iconv, raw_iconv);

}  // namespace

BENCHMARK(BM_Gb2312ToUtf8Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb2312ToUtf8Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvChinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGb2312Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf8ToGb2312Chinese)->Unit(benchmark::kMillisecond);
