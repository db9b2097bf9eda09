// RowReader::ReadStream and RowTable::DecodeStream: the same rows, cells,
// statuses, envelope and log records as reading the whole text, wherever
// the text is cut into chunks; the guard's bounds on a stream; "data" that
// comes first; failing sources and FILE*s; memory bounded by the largest
// row, not by the envelope.
//
// Registry state: loads the built-in schema document into the process-wide
// registry once (function id 50001: investunit_id "int",
// enable_balance_t0 "double", currency_code "string").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/rows.h"
#include "temp_dir.h"
#include "testing/rows_equality.h"

// The heap in use, where glibc tells it (0 elsewhere, and under tools that
// replace the allocator, which makes the memory check below pass there).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#  include <malloc.h>
namespace {
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
}  // namespace
#else
namespace {
std::size_t heap_in_use() { return 0; }
}  // namespace
#endif

namespace {

using rpjson::ChunkSource;
using rpjson::Row;
using rpjson::RowReader;
using rpjson::RowsError;
using rpjson::RowsStatus;
using rpjson::RowTable;
using rpjson::StreamOptions;
using rpjson::rows_equality::cut_source;
using rpjson::rows_equality::LogCapture;
using rpjson::rows_equality::stream_disagreement;

const char kHead[] =
    R"("head":{"type":1,"functionid":50001,"user":"u","timestamp":"t","count":1,"index":0,"guid":"g"})";
const char kFields[] = R"("fields":["investunit_id","enable_balance_t0","currency_code"])";

std::string envelope(const std::string& body_members) {
  return std::string("{\"message\":{") + kHead + ",\"body\":{" + body_members + "}}}";
}
std::string rows_envelope(const std::string& data) {
  return envelope(std::string(R"("error_no":0,"error_info":"",)") + kFields + ",\"data\":" + data);
}

class RowStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(GetCDT()->GetFromString(GetJsonDataFile().c_str()), 0); }
};

// Texts that take every path of the reader: plain scalars and escaped
// strings in rows, members in every order, rows that break off, what the
// schema lacks, the guard's bounds, and texts that are no envelope.
std::vector<std::pair<const char*, std::string>> stream_cases() {
  const std::string deep(600, '[');
  return {
      {"plain rows", rows_envelope(R"([[7,1.234567,"CNY"],[8],[9,2,"a\u0000b"],[-1,1e3,"x"]])")},
      {"escapes and long strings",
       rows_envelope(R"([[1,0.5,"tab\there \"quoted\" )" + std::string(300, 'z') +
                     R"("],[2,3.25,"\u4e2d\u6587"],[3,null,true],[4,[1,2],{"a":1}]])")},
      {"numbers at the plain scalars' edges",
       rows_envelope(
           R"([[123456789012345678,0.123456789012345,"s"],[1234567890123456789,)"
           R"(0.1234567890123456,"t"],[18446744073709551615,-0.0,""],[4294967296,1E2,"u"]])")},
      {"a field the schema lacks and a repeated name",
       envelope(
           R"("error_no":0,"error_info":"","fields":["investunit_id","nope","investunit_id",7],)"
           R"("data":[["a",1,2],[3,4,5,6]])")},
      {"data before fields", envelope(R"("data":[[1,2.5,"a"],[2]],"error_no":0,"error_info":"",)" +
                                      std::string(kFields))},
      {"body before head", std::string(R"({"message":{"body":{"error_no":0,"error_info":"",)") +
                               kFields + R"(,"data":[[5,1,"b"]]},)" + kHead + "}}"},
      {"data first, fields missing",
       envelope(R"("data":[[1,2.5,"a"]],"error_no":0,"error_info":"")")},
      {"syntax error after rows", rows_envelope(R"([[1,2,"a"],[2,3,"b"],[3 4]])")},
      {"trailing garbage", rows_envelope("[[1]]") + " x"},
      {"text ends inside a string", rows_envelope(R"([[1,2,"abc)").substr(0, 150)},
      {"NUL ends the text", rows_envelope("[[1],[2]]") + std::string(1, '\0') + "garbage"},
      {"NUL inside rows", rows_envelope("[[1],[2") + std::string(1, '\0') + "]]"},
      {"exponent beyond the bound", rows_envelope("[[1],[2,1e99999999999]]")},
      {"fraction digits to the bound", rows_envelope("[[1,0." + std::string(40, '1') + "]]")},
      {"nesting beyond the bound", rows_envelope("[[1]," + deep + "]")},
      {"syntax error, deeper nesting, then a long exponent",
       rows_envelope("[[1],}") + deep + "\"e1234567890\""},
      {"nesting beyond the bound in a string", rows_envelope("[[1,0,\"" + deep + "\"]]")},
      {"a head member missing", R"({"message":{"head":{"type":1},"body":{}}})"},
      {"not an envelope", "[1,2,3]"},
      {"empty", ""},
      {"only space", "   \n\t "},
  };
}

TEST_F(RowStreamTest, EveryCutGivesWhatTheWholeTextGives) {
  for (const auto& [name, text] : stream_cases()) {
    SCOPED_TRACE(name);
    // One cut at every position, in chunks larger than the text.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string problem = stream_disagreement(text, {cut}, 4096);
      ASSERT_EQ(problem, "") << "cut at " << cut;
    }
    // Chunks of one byte (a cut everywhere), and a few small sizes.
    for (std::size_t chunk : {1, 2, 3, 7, 64}) {
      const std::string problem = stream_disagreement(text, {}, chunk);
      ASSERT_EQ(problem, "") << "chunks of " << chunk;
    }
  }
}

TEST_F(RowStreamTest, LargeTextsCutAtRandom) {
  std::mt19937 random(20261225);
  std::string data = "[";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) data += ',';
    data += "[" + std::to_string(i) + "," + std::to_string(i) + ".125,\"c" + std::to_string(i) +
            (i % 7 == 0 ? "\\n" : "") + "\"]";
  }
  data += "]";
  const std::string texts[] = {
      rows_envelope(data),
      envelope(R"("data":)" + data + R"(,"error_no":0,"error_info":"",)" + kFields),
  };
  for (const std::string& text : texts) {
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = 0; at < text.size(); at += 1 + random() % 5000) cuts.push_back(at);
      const std::size_t chunk = 1 + random() % 9000;
      ASSERT_EQ(stream_disagreement(text, cuts, chunk), "") << "trial " << trial;
    }
  }
}

TEST_F(RowStreamTest, BeyondTheBoundsTheStreamStopsWhereTheNumberStarts) {
  // The rows before a number beyond the bounds come (a whole text gives
  // none), the status is the same, and the number is never parsed.
  const std::string text = rows_envelope("[[1],[2],[3,1e12345678901]]");
  RowReader reader;
  std::vector<int> ids;
  const RowsStatus status = reader.ReadStream(
      cut_source(text, {}), [&ids](const Row& row) { ids.push_back(row[0].int_value); },
      StreamOptions{8, StreamOptions().data_ahead_limit});
  EXPECT_EQ(status.error, RowsError::kNumberTooLarge);
  EXPECT_EQ(status.offset, text.find("1e1"));
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  EXPECT_EQ(reader.envelope().columns.size(), 0u);
}

TEST_F(RowStreamTest, DataThatComesFirstIsKeptUpToTheLimit) {
  std::string data = "[";
  for (int i = 0; i < 200; ++i) data += (i ? ",[" : "[") + std::to_string(i) + "]";
  data += "]";
  const std::string first =
      envelope("\"data\":" + data + R"(,"error_no":0,"error_info":"",)" + kFields);
  StreamOptions small;
  small.chunk_size = 16;
  small.data_ahead_limit = 100;
  RowReader reader;
  std::size_t rows = 0;
  RowsStatus status = reader.ReadStream(
      cut_source(first, {}), [&rows](const Row&) { ++rows; }, small);
  EXPECT_EQ(status.error, RowsError::kDataTooFarAhead);
  EXPECT_EQ(status.offset, first.find("[["));
  EXPECT_EQ(rows, 0u);

  // Within the limit the rows come as from the whole text.
  StreamOptions enough = small;
  enough.data_ahead_limit = data.size() + 64;
  status = reader.ReadStream(
      cut_source(first, {}), [&rows](const Row&) { ++rows; }, enough);
  EXPECT_TRUE(status.ok()) << rpjson::RowsErrorText(status.error) << " at " << status.offset;
  EXPECT_EQ(rows, 200u);

  // Beyond the limit, an envelope that breaks off before the rows are
  // needed gives what the whole text gives.
  const std::string broken = envelope("\"data\":" + data + R"(,"error_no":0)");
  LogCapture logs;
  RowTable table;
  EXPECT_EQ(reader
                .ReadStream(
                    cut_source(broken, {}), [](const Row&) {}, small)
                .error,
            RowsError::kNoErrorInfo);
  EXPECT_EQ(table.DecodeStream(cut_source(broken, {}), small).error, RowsError::kNoErrorInfo);
  EXPECT_EQ(table.DecodeStream(cut_source(first, {}), small).error, RowsError::kDataTooFarAhead);
}

TEST_F(RowStreamTest, ASourceThatFailsOrThrows) {
  const std::string text = rows_envelope("[[1],[2],[3]]");
  std::size_t calls = 0;
  const ChunkSource failing = [&](char* buffer, std::size_t size) -> std::size_t {
    if (++calls == 3) return size + 1;
    buffer[0] = text[calls - 1];
    return 1;
  };
  RowReader reader;
  RowTable table;
  ASSERT_TRUE(table.Decode(text).ok());
  EXPECT_EQ(reader.ReadStream(failing, [](const Row&) {}).error, RowsError::kSourceFailed);
  calls = 0;
  EXPECT_EQ(table.DecodeStream(failing).error, RowsError::kSourceFailed);
  EXPECT_EQ(table.row_count(), 3u);  // as it was

  const ChunkSource throwing = [](char*, std::size_t) -> std::size_t {
    throw std::runtime_error("disk gone");
  };
  EXPECT_THROW(reader.ReadStream(throwing, [](const Row&) {}), std::runtime_error);
  EXPECT_THROW(table.DecodeStream(throwing), std::runtime_error);
  EXPECT_EQ(table.row_count(), 3u);
  // The reader reads on after an exception.
  EXPECT_TRUE(reader.ReadStream(cut_source(text, {}), [](const Row&) {}).ok());
}

TEST_F(RowStreamTest, FilesFromWhereTheyStand) {
  rpjson_test::TempDir dir("rpjson_stream_");
  const std::string text = rows_envelope(R"([[1,2,"a"],[2,3,"b"]])");
  const std::string path = dir.file("envelope.json", "skip" + text);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 4, SEEK_SET), 0);
  RowTable table;
  EXPECT_TRUE(table.DecodeStream(file).ok());
  EXPECT_EQ(table.row_count(), 2u);
  EXPECT_EQ(table.string_at(1, 2), "b");
  std::fclose(file);

  // A file that cannot be read: a read error is a failed source. (The
  // Windows C runtime reads a write-only stream as empty, without an error:
  // an empty text.)
  std::FILE* unreadable = std::fopen(dir.path("write_only").c_str(), "wb");
  ASSERT_NE(unreadable, nullptr);
  RowReader reader;
#ifdef _WIN32
  const RowsError read_error = RowsError::kSyntax;
#else
  const RowsError read_error = RowsError::kSourceFailed;
#endif
  EXPECT_EQ(reader.ReadStream(unreadable, [](const Row&) {}).error, read_error);
  std::fclose(unreadable);
  EXPECT_EQ(reader.ReadStream(static_cast<std::FILE*>(nullptr), [](const Row&) {}).error,
            RowsError::kSyntax);
}

TEST_F(RowStreamTest, MemoryFollowsTheLargestRowNotTheEnvelope) {
  // An envelope of about 30 MiB made on the fly, with one row of 1 MiB in
  // the middle: the reader holds about that row and a chunk.
  constexpr int kRows = 1000000;
  const std::string prefix = std::string("{\"message\":{") + kHead +
                             R"(,"body":{"error_no":0,"error_info":"",)" + kFields + ",\"data\":[";
  const std::string big_row = "[0,0,\"" + std::string(1 << 20, 'w') + "\"],";
  std::string pending = prefix;
  std::size_t taken = 0;
  int next_row = 0;
  bool closed = false;
  std::size_t text_size = 0;
  const ChunkSource generated = [&](char* buffer, std::size_t size) -> std::size_t {
    while (pending.size() - taken < size && !closed) {
      pending.erase(0, taken);
      taken = 0;
      if (next_row == kRows / 2) pending += big_row;
      pending += "[" + std::to_string(next_row) + ",12.5,\"currency code\"]";
      pending += ++next_row == kRows ? "]}}}" : ",";
      closed = next_row == kRows;
    }
    const std::size_t n = std::min(size, pending.size() - taken);
    std::memcpy(buffer, pending.data() + taken, n);
    taken += n;
    text_size += n;
    return n;
  };
  RowReader reader;
  std::size_t rows = 0;
  long long sum = 0;
  // The heap sampled every 1,024 rows and at the big row.
  const std::size_t before = heap_in_use();
  std::size_t peak = before;
  const RowsStatus status = reader.ReadStream(generated, [&](const Row& row) {
    if (++rows % 1024 == 0 || row[2].string_value.size() > 1000) {
      peak = std::max(peak, heap_in_use());
    }
    sum += row[0].int_value;
  });
  const std::size_t reader_peak = peak - before;
  ASSERT_TRUE(status.ok()) << rpjson::RowsErrorText(status.error) << " at " << status.offset
                           << " code " << status.parse_error;
  EXPECT_EQ(rows, static_cast<std::size_t>(kRows) + 1);
  EXPECT_EQ(sum, static_cast<long long>(kRows) * (kRows - 1) / 2);
  EXPECT_GT(text_size, std::size_t{28} << 20);
  // The generator's own buffer holds at most a row and a chunk beyond it.
  EXPECT_LT(reader_peak, std::size_t{12} << 20) << "of a text of " << text_size;
  std::printf("reader's peak heap %zu bytes for a text of %zu\n", reader_peak, text_size);
}

}  // namespace
