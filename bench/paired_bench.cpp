// The paired benchmarks (paired.h) of the ratios that have targets: each
// "BM_Paired/A:B" times the operations of benchmarks A and B alternately in
// one process, and its "ratio" counter is A's time over B's. bench/run.sh
// runs each in a process of its own and takes these ratios in place of the
// ratio of the two benchmarks' medians. The pair of simdjson is registered
// in simdjson_bench.cpp, which is built only with simdjson.
#include <string>
#include <utility>
#include <vector>

#include "paired.h"

namespace {

const std::vector<std::pair<std::string, std::string>>& targeted_pairs() {
  static const std::vector<std::pair<std::string, std::string>> pairs = {
      {"BM_Decode/1000", "BM_RawParse/1000"},
      {"BM_Decode/100000", "BM_RawParse/100000"},
      {"BM_TableDecodeFresh/1000", "BM_RawParseFresh/1000"},
      {"BM_TableDecodeFresh/100000", "BM_RawParseFresh/100000"},
      {"BM_RowReader/1000", "BM_SaxNull/1000"},
      {"BM_RowReader/100000", "BM_SaxNull/100000"},
      {"BM_TableDecode/1000", "BM_SaxNull/1000"},
      {"BM_TableDecode/100000", "BM_SaxNull/100000"},
      {"BM_TableDecodeFresh/1000", "BM_SaxNull/1000"},
      {"BM_TableDecodeFresh/100000", "BM_SaxNull/100000"},
      {"BM_RowReaderMessage/1", "BM_RawParseMessage/1"},
      {"BM_RowReaderMessage/5", "BM_RawParseMessage/5"},
      {"BM_TableMessage/1", "BM_RawParseMessage/1"},
      {"BM_TableMessage/5", "BM_RawParseMessage/5"},
      {"BM_DecodeMessage/1", "BM_RowsFloorMessage/1"},
      {"BM_DecodeMessage/5", "BM_RowsFloorMessage/5"},
      {"BM_RowReader/1000", "BM_RawParse/1000"},
      {"BM_RowReader/100000", "BM_RawParse/100000"},
      {"BM_TypedDecode/1000", "BM_TableDecode/1000"},
      {"BM_TypedDecode/100000", "BM_TableDecode/100000"},
      {"BM_TypedMessage/1", "BM_TableMessage/1"},
      {"BM_TypedMessage/5", "BM_TableMessage/5"},
      {"BM_Decode/100000", "BM_TableDecode/100000"},
      {"BM_NlohmannDecode/100000", "BM_TableDecode/100000"},
      {"BM_GetValue/1000", "BM_RowsFloor/1000"},
      {"BM_GetValue/100000", "BM_RowsFloor/100000"},
      {"BM_NlohmannDecode/10", "BM_Decode/10"},
      {"BM_NlohmannDecode/1000", "BM_Decode/1000"},
      {"BM_NlohmannDecode/100000", "BM_Decode/100000"},
      {"BM_PackJson/1000", "BM_RawWriter/1000"},
      {"BM_PackJson/100000", "BM_RawWriter/100000"},
      {"BM_PackJsonMessage/1", "BM_RawWriterMessage/1"},
      {"BM_PackJsonChinese/1000", "BM_RawWriterIconv/1000"},
      {"BM_PackJsonChinese/100000", "BM_RawWriterIconv/100000"},
      // Throughput: OpenSSL's time over the library's.
      {"BM_OpenSslMd5/64", "BM_Md5/64"},
      {"BM_OpenSslMd5/67108864", "BM_Md5/67108864"},
      {"BM_Gb2312ToUtf8Chinese", "BM_IconvChinese"},
  };
  return pairs;
}

[[maybe_unused]] const bool pairs_registered = [] {
  for (const auto& [a, b] : targeted_pairs()) rpjson::bench::register_pair(a, b);
  return true;
}();

}  // namespace
