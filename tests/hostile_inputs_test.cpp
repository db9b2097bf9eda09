// Very large and hostile inputs through every parser of the interface: a
// million levels of nesting, a 100 MB response, schema files that are empty,
// tiny, cut by a NUL or unreadable, numbers at and beyond every limit,
// strings holding every byte value, and responses and schemas with 100,000
// names. Each case checks what the input gets, and that what a failure must
// leave alone is left alone.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/any.hpp>

#if defined(__GLIBC__)
#  include <malloc.h>
#endif
#if defined(__linux__)
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include "envelope.h"
#include "log_file.h"
#include "rpjson/rpjson.h"
#include "temp_dir.h"
#include "testing/hostile_texts.h"

// Heap probes, where glibc's malloc serves: what is in use, and the most
// that operator new had handed out at once (every operator new of the
// process, the library's included, comes here).
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(RPJSON_HOSTILE_NO_MALLINFO)
#  define RPJSON_HOSTILE_MEASURE_HEAP 1
namespace {
std::atomic<std::size_t> g_new_live{0};
std::atomic<std::size_t> g_new_peak{0};
}  // namespace

// Not inlined: where a tool such as valgrind puts its own operator new and
// delete in place of these, every call must reach the same pair.
__attribute__((noinline)) void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = g_new_live += malloc_usable_size(p);
  std::size_t peak = g_new_peak.load();
  while (live > peak && !g_new_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_new_live -= malloc_usable_size(p);
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
// Starts a new peak at what is in use now; returns it.
std::size_t reset_new_peak() {
  g_new_peak = g_new_live.load();
  return g_new_peak;
}
}  // namespace
#endif

namespace {

constexpr std::size_t kMillion = 1000000;

using rpjson_test::envelope;

const char kSmallSchema[] =
    "{\"functionid\":[7],\"struct_name\":[\"A\"],\"A\":{\"fields\":[\"x\"],\"type\":[\"int\"]}}";
const char kKnownResponse[] =
    "{\"message\":{\"head\":{\"type\":9,\"functionid\":50001,\"user\":\"known\",\"timestamp\":"
    "\"k\","
    "\"count\":3,\"index\":2,\"guid\":\"kg\"},\"body\":{\"error_no\":0,\"error_info\":\"\","
    "\"fields\":[\"investunit_id\"],\"data\":[[1]]}}}";

using rpjson_test::TempDir;

// The built-in schema in the process-wide registry, loaded once.
class HostileInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, GetCDT()->GetFromString(GetJsonDataFile().c_str())); }
};

// ---- Nesting ----------------------------------------------------------------

struct NestingCase {
  const char* name;
  std::string text;
  bool accepted;  // within the nesting bound and otherwise valid JSON
};

std::vector<NestingCase> nesting_cases() {
  std::vector<NestingCase> cases;
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_nesting_texts()) {
    cases.push_back({c.name, c.text, c.accepted});
  }
  cases.push_back({"a million in an envelope's rows",
                   envelope(50001, "[\"investunit_id\"]", rpjson_test::nested_arrays(kMillion)),
                   false});
  return cases;
}

TEST_F(HostileInputTest, MillionLevelsOfNestingInEveryParser) {
  TempDir dir;
  for (const NestingCase& c : nesting_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.accepted ? 0 : -1, is_string_parse_ok(c.text.c_str()));

    // Registries that hold a schema already: a text that does not parse
    // changes nothing; one that does parse here is never a schema (its root
    // is an array or has no "functionid"), so only `document` changes.
    for (int from_file = 0; from_file < 2; ++from_file) {
      SCOPED_TRACE(from_file ? "GetFromFile" : "GetFromString");
      ClassDataType registry;
      ASSERT_EQ(0, registry.GetFromString(kSmallSchema));
      const int result = from_file ? registry.GetFromFile(dir.file("nested.json", c.text).c_str())
                                   : registry.GetFromString(c.text.c_str());
      EXPECT_EQ(-1, result);
      EXPECT_EQ(c.accepted,
                !registry.document.IsObject() || !registry.document.HasMember("functionid"));
      EXPECT_EQ(1u, registry.functionStructNames.size());
      EXPECT_EQ("int", registry.GetClassType(7, "x"));
    }

    // A response that holds a decoded text.
    ResponseField response;
    std::string known = kKnownResponse;
    ASSERT_EQ(0, response.ParseJson(known));
    std::string text = c.text;
    const int parsed = response.ParseJson(text);
    if (!c.accepted) {
      EXPECT_EQ(-1, parsed);
    }
    EXPECT_EQ("known", response.user);
    EXPECT_EQ(50001, response.functionid);
    ASSERT_TRUE(response.body.IsObject());
    EXPECT_EQ(0, response.GetValue());
    EXPECT_EQ(1u, response.rows.size());

    // FromJson gives the root, or null when the text does not parse.
    struct Probe : JsonBase {
      int calls = 0;
      bool null_value = false;
      void ParseJson(const Value& value) override {
        ++calls;
        null_value = value.IsNull();
      }
    } probe;
    JsonBase::FromJson(&probe, c.text);
    EXPECT_EQ(1, probe.calls);
    EXPECT_EQ(!c.accepted, probe.null_value);
  }
}

// ---- A 100 MB response --------------------------------------------------------

TEST_F(HostileInputTest, HundredMegabyteResponseOfHundredThousandRows) {
  constexpr int kRows = 100000;
  const std::string payload(980, 'v');
  std::string data = "[";
  for (int i = 0; i < kRows; ++i) {
    if (i) data += ',';
    data += "[" + std::to_string(i) + ",1.234567," + std::to_string(i) + ".5,\"" + payload + "\"]";
  }
  data += "]";
  std::string text = envelope(
      50001, "[\"investunit_id\",\"enable_balance_t0\",\"enable_balance_t1\",\"currency_code\"]",
      data);
  ASSERT_GT(text.size(), 100u * 1000 * 1000);

#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
  const std::size_t before = heap_in_use();
#endif
  const auto start = std::chrono::steady_clock::now();
  {
    ResponseField response;
    ASSERT_EQ(0, response.ParseJson(text));
    ASSERT_EQ(0, response.GetValue());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(static_cast<std::size_t>(kRows), response.rows.size());
    EXPECT_EQ(kRows - 1, boost::any_cast<int>(response.rows.back()->at("investunit_id")));
    EXPECT_EQ(kRows - 1 + 0.5,
              boost::any_cast<double>(response.rows.back()->at("enable_balance_t1")));
    EXPECT_EQ(payload, boost::any_cast<std::string>(response.rows[5]->at("currency_code")));
    std::cout << "[ measure  ] " << text.size() << " bytes, " << kRows << " rows decoded in "
              << seconds << " s\n";
#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
    // What the object holds: its pool (the parsed text and the body's copy)
    // and the rows.
    // glibc's counters read 0 where another allocator (valgrind's) serves.
    if (before != 0) {
      const double multiple = static_cast<double>(heap_in_use() - before) / text.size();
      std::cout << "[ measure  ] heap held by the decoded response: " << multiple
                << " times the text's size\n";
      RecordProperty("heap_multiple_x100", static_cast<int>(multiple * 100));
      EXPECT_LT(multiple, 6.0);
    }
#endif
  }
#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
  // Everything is given back with the object.
  EXPECT_LT(heap_in_use(), before + text.size() / 100);
#endif
}

// A table sizes its columns by the first rows; two short rows before a long
// one must not make it take room for rows the text cannot hold. (Reserving
// for (text size / first row's size) rows in each of 6,000 columns took
// 1 GB for this 200 KB text.)
TEST_F(HostileInputTest, TableRoomIsBoundedByTheTextWhateverItsFirstRows) {
  std::string fields = "[";
  for (int j = 0; j < 6000; ++j) fields += std::string(j ? "," : "") + "\"investunit_id\"";
  fields += "]";
  const std::string text =
      envelope(50001, fields, "[[],[],[1,\"" + std::string(100000, 'x') + "\"]]");
#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
  const std::size_t before = reset_new_peak();
#endif
  rpjson::RowTable table;
  ASSERT_TRUE(table.Decode(text).ok());
  EXPECT_EQ(table.row_count(), 3u);
  EXPECT_EQ(table.int_at(2, 0), 1);
#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
  const double multiple = static_cast<double>(g_new_peak - before) / text.size();
  std::cout << "[ measure  ] peak heap of the decode: " << multiple << " times the text's size\n";
  EXPECT_LT(multiple, 40.0);  // about 18: the reader's cells and columns, 6,000 of each
#endif
}

// A table's heap stays within a fixed multiple of its text whatever the
// shape: short and empty rows under many typed columns, and elements of
// "fields" that take no cells. Before, every cell of every typed column was
// kept for every row: 1,000 "double" columns and 20,000 empty rows (80 KB
// of text) kept 163 MB.
TEST_F(HostileInputTest, TableHeapIsBoundedByItsTextForEveryShape) {
  struct Shape {
    const char* name;
    const char* type;  // of the 1,000 columns
    int rows;
    const char* row;      // each row of "data"
    int idle_fields = 0;  // elements of "fields" that are not strings
  };
  const std::vector<Shape> shapes = {
      {"1,000 double columns, 20,000 empty rows", "double", 20000, "[]"},
      {"1,000 int columns, 20,000 empty rows", "int", 20000, "[]"},
      {"1,000 string columns, 20,000 empty rows", "string", 20000, "[]"},
      {"1,000 double columns, 20,000 rows of one cell", "double", 20000, "[1.5]"},
      {"1,000 string columns, 20,000 rows of one cell", "string", 20000, "[\"s\"]"},
      {"200,000 fields that are not strings, one empty row", "int", 1, "[]", 200000},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string schema_fields;
    std::string schema_types;
    std::string fields = "[";
    for (int j = 0; j < 1000; ++j) {
      const std::string comma = j ? "," : "";
      schema_fields += comma + "\"c" + std::to_string(j) + "\"";
      schema_types += comma + "\"" + shape.type + "\"";
      fields += comma + "\"c" + std::to_string(j) + "\"";
    }
    for (int j = 0; j < shape.idle_fields; ++j) fields += ",0";
    fields += "]";
    ClassDataType registry;
    ASSERT_EQ(0,
              registry.GetFromString((R"({"functionid":[7],"struct_name":["s"],"s":{"fields":[)" +
                                      schema_fields + "],\"type\":[" + schema_types + "]}}")
                                         .c_str()));
    std::string data = "[";
    for (int r = 0; r < shape.rows; ++r) data += (r ? "," : "") + std::string(shape.row);
    data += "]";
    const std::string text = envelope(7, fields, data);
    rpjson::RowTable table(registry);
#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
    const std::size_t before = reset_new_peak();
#endif
    ASSERT_TRUE(table.Decode(text).ok());
    EXPECT_EQ(table.row_count(), static_cast<std::size_t>(shape.rows));
    EXPECT_EQ(table.column_count(), 1000u + shape.idle_fields);
    EXPECT_EQ(table.present(0, 0), shape.row[1] != ']');
    EXPECT_FALSE(table.present(shape.rows - 1, 999));
#if defined(RPJSON_HOSTILE_MEASURE_HEAP)
    // What rows.h promises: 10 times the text plus 64 KiB for the cells and
    // strings, plus a Column and 100 bytes for each element of "fields".
    const std::size_t bound =
        10 * text.size() + 64 * 1024 + table.column_count() * (sizeof(rpjson::Column) + 100);
    const std::size_t kept = g_new_live - before;
    const std::size_t peak = g_new_peak - before;
    std::cout << "[ measure  ] " << shape.name << ": kept "
              << static_cast<double>(kept) / text.size() << ", peak "
              << static_cast<double>(peak) / text.size() << " times the text's size\n";
    EXPECT_LE(kept, bound);
    EXPECT_LE(peak, 3 * bound);
#endif
  }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
// Whether valgrind runs this process: it manages the address space itself,
// and a limit on it would stop valgrind rather than the allocation.
bool under_valgrind() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("vgpreload") != std::string::npos) return true;
  }
  return false;
}

// Runs `work` in a child process whose address space may grow by `room`
// bytes beyond what it holds now. The child's exit code: 0 when `work`
// threw std::bad_alloc, 1 when it returned, 2 for any other exception; a
// memory fault ends it by a signal.
int status_under_memory_limit(std::size_t room, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const std::size_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + room;
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    try {
      work();
    } catch (const std::bad_alloc&) {
      _exit(0);
    } catch (...) {
      _exit(2);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}
}  // namespace

// Running out of memory inside the parse raises std::bad_alloc: the
// parser's stack for a string of 64 MB cannot grow under a limit of 16 MB
// more than the process holds. Before, rapidjson's stack took the null
// that malloc gave and the process died of a memory fault. The string
// starts with an escape: the row reader takes a string without one as it
// stands in the text, with no stack at all.
TEST_F(HostileInputTest, ExhaustedMemoryInsideTheParseIsStdBadAlloc) {
  if (under_valgrind()) GTEST_SKIP() << "valgrind keeps the address space to itself";
  const std::string text =
      envelope(50001, R"(["currency_code"])", "[[\"\\t" + std::string(64 << 20, 'x') + "\"]]");
  const std::vector<std::pair<const char*, std::function<void()>>> entries = {
      {"RowReader::Read",
       [&] {
         rpjson::RowReader reader;
         reader.Read(text, [](const rpjson::Row&) {});
       }},
      {"RowTable::Decode",
       [&] {
         rpjson::RowTable table;
         table.Decode(text);
       }},
      {"is_string_parse_ok", [&] { is_string_parse_ok(text.c_str()); }},
  };
  for (const auto& [name, work] : entries) {
    SCOPED_TRACE(name);
    const int status = status_under_memory_limit(16 << 20, work);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no std::bad_alloc; 2: another exception";
  }
}
#endif

// ---- Schema files -------------------------------------------------------------

TEST_F(HostileInputTest, SchemaFilesThatAreEmptyTinyCutOrUnreadable) {
  TempDir dir;
  const std::string zero(1, '\0');
  struct Case {
    const char* name;
    std::string path;
    int expected;
    bool loads_a;  // the file's schema (function id 1 -> struct B) is taken in
  };
  const std::vector<Case> cases = {
      {"0 bytes", dir.file("empty.json", ""), -1, false},
      {"one byte, a digit", dir.file("one.json", "1"), -1, false},
      {"one byte, a space", dir.file("space.json", " "), -1, false},
      {"one byte, a NUL", dir.file("nul.json", zero), -1, false},
      {"two bytes, an empty object", dir.file("two.json", "{}"), -1, false},
      {"a NUL in the middle",
       dir.file("cut.json",
                "{\"functionid\":[1],\"struct_name\":[\"B\"],\"B\":{\"fields\":[\"y\"],"
                "\"type\":[\"string\"]}}" +
                    zero + "{ not json at all"),
       0, true},
      {"a NUL before the end of the document",
       dir.file("cut_early.json", "{\"functionid\":[1]," + zero + "\"struct_name\":[\"B\"]}"), -1,
       false},
      {"a missing file", dir.path("missing.json"), -1, false},
      {"a directory", dir.path(""), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassDataType registry;
    ASSERT_EQ(0, registry.GetFromString(kSmallSchema));
    EXPECT_EQ(c.expected, registry.GetFromFile(c.path.c_str()));
    EXPECT_EQ("int", registry.GetClassType(7, "x")) << "what the registry held stays";
    EXPECT_EQ(c.loads_a ? "string" : "", registry.GetClassType(1, "y"));
  }
}

TEST_F(HostileInputTest, SchemaFileOfTwoGibibytesIsRefusedUnread) {
  TempDir dir;
  const std::string path = dir.path("huge.json");
  {
    // Sparse where the file system allows: no 2 GiB are written.
    std::ofstream out(path, std::ios::binary);
    out << "{}";
    out.seekp(std::streamoff(1) << 31);
    out.put(' ');
    ASSERT_TRUE(out.good());
  }
  ClassDataType registry;
  ASSERT_EQ(0, registry.GetFromString(kSmallSchema));
  EXPECT_EQ(-1, registry.GetFromFile(path.c_str()));
  EXPECT_EQ("int", registry.GetClassType(7, "x"));
}

// ---- Numbers at and beyond the limits -------------------------------------------

struct NumberCase {
  const char* name;
  std::string text;
  bool accepted;      // the text parses at all
  bool integer;       // a JSON integer (fits 64 bits)
  std::uint32_t low;  // its low 32 bits, when it is one
  double value;       // the number as a double, when accepted
};

std::vector<NumberCase> number_cases() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<NumberCase> cases = {
      {"int32 max", "2147483647", true, true, 2147483647u, 2147483647.0},
      {"int32 max + 1", "2147483648", true, true, 2147483648u, 2147483648.0},
      {"int32 min - 1", "-2147483649", true, true, 2147483647u, -2147483649.0},
      {"uint32 max", "4294967295", true, true, 4294967295u, 4294967295.0},
      {"2^32 + 1", "4294967297", true, true, 1u, 4294967297.0},
      {"int64 max", "9223372036854775807", true, true, 0xFFFFFFFFu, 9223372036854775807.0},
      {"int64 max + 1", "9223372036854775808", true, true, 0u, 9223372036854775808.0},
      {"int64 min", "-9223372036854775808", true, true, 0u, -9223372036854775808.0},
      {"int64 min - 1 (a double)", "-9223372036854775809", true, false, 0, -9223372036854775808.0},
      {"uint64 max", "18446744073709551615", true, true, 0xFFFFFFFFu, 18446744073709551615.0},
      {"uint64 max + 1 (a double)", "18446744073709551616", true, false, 0, 18446744073709551616.0},
      {"double max", "1.7976931348623157e308", true, false, 0, 1.7976931348623157e308},
      // rapidjson's normal precision turns these into infinities rather
      // than errors; only an exponent it can see is too large is refused.
      {"beyond double max", "1.8e308", true, false, 0, inf},
      {"beyond double min", "-1.8e308", true, false, 0, -inf},
      {"exponent 309", "1e309", false, false, 0, 0},
      {"smallest subnormal", "4.9e-324", true, false, 0, 4.9e-324},
      {"below the smallest subnormal", "1e-400", true, false, 0, 0.0},
      {"negative zero", "-0.0", true, false, 0, -0.0},
  };
  // At and beyond the parse guard's bounds: the accepted ones are not JSON
  // integers, and their value is the C library's reading of the text.
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_number_texts()) {
    cases.push_back({c.name, c.text, c.accepted, false, 0,
                     c.accepted ? std::strtod(c.text.c_str(), nullptr) : 0.0});
  }
  return cases;
}

TEST_F(HostileInputTest, NumbersAtAndBeyondTheLimitsInEveryPosition) {
  for (const NumberCase& c : number_cases()) {
    SCOPED_TRACE(c.name);
    const std::string& n = c.text;
    EXPECT_EQ(c.accepted ? 0 : -1, is_string_parse_ok(("[" + n + "]").c_str()));

    // Every integer of the head, error_no, and a row value of each type
    // name that reads numbers.
    std::string text = rpjson_test::number_everywhere_envelope(n);
    ResponseField response;
    const int parsed = response.ParseJson(text);
    if (!c.accepted) {
      EXPECT_EQ(-1, parsed);
      EXPECT_EQ(0, response.type);
      EXPECT_EQ(-1, response.functionid);
    } else if (c.integer) {
      EXPECT_EQ(0, parsed);
      EXPECT_EQ(static_cast<int>(c.low), response.type);
      EXPECT_EQ(static_cast<int>(c.low), response.count);
      EXPECT_EQ(static_cast<int>(c.low), response.index);
      ASSERT_EQ(0, response.GetValue());
      EXPECT_EQ(static_cast<int>(c.low), response.error_no);
      ASSERT_EQ(1u, response.rows.size());
      const ValueRow& row = *response.rows[0];
      EXPECT_EQ(static_cast<int>(c.low), boost::any_cast<int>(row.at("levels")));
      EXPECT_EQ(static_cast<int>(c.low), boost::any_cast<int>(row.at("amount")));
      EXPECT_EQ(c.low, boost::any_cast<unsigned int>(row.at("match_volume")));
      EXPECT_EQ(c.low, boost::any_cast<unsigned int>(row.at("total_buy")));
      EXPECT_EQ(Round(c.value, 5), boost::any_cast<double>(row.at("open_price")));
    } else {
      // A number that is not a JSON integer in an integer member stores 0;
      // the parse and the decode go on, and only the double field takes it.
      EXPECT_EQ(0, parsed);
      EXPECT_EQ(0, response.type);
      EXPECT_EQ(0, response.count);
      EXPECT_EQ(0, response.index);
      EXPECT_EQ(30010, response.functionid);
      ASSERT_EQ(0, response.GetValue());
      EXPECT_EQ(0, response.error_no);
      ASSERT_EQ(1u, response.rows.size());
      const ValueRow& row = *response.rows[0];
      EXPECT_EQ(1u, row.size());
      const double got = boost::any_cast<double>(row.at("open_price"));
      const double want = Round(c.value, 5);
      EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << got << " vs " << want;
    }

    // The function id: stored by the same rule, after "type".
    std::string id_text =
        "{\"message\":{\"head\":{\"type\":1,\"functionid\":" + n +
        ",\"user\":\"u\","
        "\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{}}}";
    ResponseField by_id;
    EXPECT_EQ(c.accepted ? 0 : -1, by_id.ParseJson(id_text));
    EXPECT_EQ(c.accepted ? 1 : 0, by_id.type);
    EXPECT_EQ(c.integer ? static_cast<int>(c.low) : c.accepted ? 0 : -1, by_id.functionid);

    // The same number in a body whose head is plain: only the double field
    // takes a non-integer.
    if (c.accepted && !c.integer) {
      std::string rows =
          envelope(30010, "[\"levels\",\"open_price\"]", "[[" + n + "," + n + "]]", n);
      ResponseField decoded;
      ASSERT_EQ(0, decoded.ParseJson(rows));
      EXPECT_EQ(0, decoded.GetValue()) << "error_no is not an integer: stored as 0";
      EXPECT_EQ(0, decoded.error_no);
      std::string good = envelope(30010, "[\"levels\",\"open_price\"]", "[[" + n + "," + n + "]]");
      ResponseField second;
      ASSERT_EQ(0, second.ParseJson(good));
      ASSERT_EQ(0, second.GetValue());
      const ValueRow& row = *second.rows[0];
      EXPECT_EQ(0u, row.count("levels")) << "not an integer: not stored";
      const double got = boost::any_cast<double>(row.at("open_price"));
      const double want = Round(c.value, 5);
      EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << got << " vs " << want;
    }

    // A schema's function id.
    ClassDataType registry;
    const int loaded = registry.GetFromString(
        ("{\"functionid\":[" + n +
         "],\"struct_name\":[\"S\"],\"S\":{\"fields\":[\"f\"],\"type\":[\"int\"]}}")
            .c_str());
    EXPECT_EQ(c.accepted ? 0 : -1, loaded);
    if (c.integer) {
      EXPECT_EQ("int", registry.GetClassType(static_cast<int>(c.low), "f"));
    } else {
      EXPECT_TRUE(registry.functionStructNames.empty());
    }

    // Every ToParseEvery overload.
    struct Reader : JsonBase {
      bool null_value = true;
      int i32 = 0;
      unsigned int u32 = 0;
      std::int64_t i64 = 0;
      std::uint64_t u64 = 0;
      double d = 0;
      void ParseJson(const Value& value) override {
        null_value = value.IsNull();
        if (!value.IsArray() || value.Size() != 1) return;
        ToParseEvery(value[0], i32);
        ToParseEvery(value[0], u32);
        ToParseEvery(value[0], i64);
        ToParseEvery(value[0], u64);
        ToParseEvery(value[0], d);
      }
    } reader;
    JsonBase::FromJson(&reader, "[" + n + "]");
    EXPECT_EQ(!c.accepted, reader.null_value);
    if (c.integer) {
      EXPECT_EQ(c.low, static_cast<std::uint32_t>(reader.i32));
      EXPECT_EQ(c.low, reader.u32);
      EXPECT_EQ(c.low, static_cast<std::uint32_t>(reader.u64));
      EXPECT_EQ(reader.u64, static_cast<std::uint64_t>(reader.i64));
    }
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(c.value, reader.d);
    }
  }
}

// ---- Every byte value ---------------------------------------------------------

std::string every_byte() {
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// The JSON string literal of `bytes`: quote, backslash and control bytes
// escaped, everything else as it stands.
std::string json_literal(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

TEST_F(HostileInputTest, StringsWithEveryByteValue) {
  const std::string bytes = every_byte();
  const std::string literal = json_literal(bytes);

  // Response: a head string and a row string keep every byte.
  std::string text = "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":" + literal +
                     ",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{"
                     "\"error_no\":0,\"error_info\":" +
                     literal +
                     ",\"fields\":[\"currency_code\"],"
                     "\"data\":[[" +
                     literal + "]]}}}";
  ResponseField response;
  ASSERT_EQ(0, response.ParseJson(text));
  EXPECT_EQ(bytes, response.user);
  ASSERT_EQ(0, response.GetValue());
  EXPECT_EQ(bytes, response.error_info);
  EXPECT_EQ(bytes, boost::any_cast<std::string>(response.rows[0]->at("currency_code")));

  // Raw control bytes inside a string are not JSON.
  for (int c = 1; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    std::string raw = "[\"a" + std::string(1, static_cast<char>(c)) + "b\"]";
    EXPECT_EQ(-1, is_string_parse_ok(raw.c_str()));
  }

  // Schema names of every byte value.
  ClassDataType registry;
  ASSERT_EQ(0, registry.GetFromString(("{\"functionid\":[1],\"struct_name\":[" + literal + "]," +
                                       literal + ":{\"fields\":[" + literal + "],\"type\":[" +
                                       literal + "]}}")
                                          .c_str()));
  EXPECT_EQ(bytes, registry.GetClassType(1, bytes.c_str()));

  // An object's string written and read back.
  struct Text : JsonBase {
    std::string value;
    void ToWrite(Writer& writer) override { ToWriteEvery(writer, value); }
    void ParseJson(const Value& v) override { ToParseEvery(v, value); }
  } out, in;
  out.value = bytes;
  const std::string written = out.ToJson();
  EXPECT_EQ(0, is_string_parse_ok(written.c_str()));
  JsonBase::FromJson(&in, written);
  EXPECT_EQ(bytes, in.value);

  // A request of every byte value still packs to JSON, in UTF-8.
  RPJsonRequest request;
  request.user = request.timestamp = request.guid = bytes;
  request.type = request.functionid = 0;
  request.fields = {bytes};
  request.data = {{bytes, std::string(bytes.rbegin(), bytes.rend())}};
  const std::string wire = request.PackJson();
  EXPECT_EQ(0, is_string_parse_ok(wire.c_str()));
  EXPECT_EQ(std::string::npos, wire.find('\0'));

  // The conversions: nothing but text, whatever the bytes.
  EXPECT_EQ(std::string::npos, gb2312_to_utf8(bytes).find('\0'));
  EXPECT_EQ(std::string::npos, utf8_to_gb2312(bytes).find('\0'));
}

// ---- 100,000 names --------------------------------------------------------------

TEST_F(HostileInputTest, ResponseWithHundredThousandFieldsUnderAnUnknownFunctionId) {
  constexpr int kFields = 100000;
  constexpr int kUnknownId = 987654321;
  ASSERT_TRUE(GetCDT()->GetOMS(kUnknownId).empty());
  std::string fields = "[";
  std::string row = "[";
  for (int i = 0; i < kFields; ++i) {
    fields += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    row += i ? ",1" : "1";
  }
  std::string text = envelope(kUnknownId, fields + "]", "[" + row + "]]");

  rpjson_test::LogWatch log;
  ResponseField response;
  ASSERT_EQ(0, response.ParseJson(text));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, response.GetValue());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(1u, response.rows.size());
  EXPECT_TRUE(response.rows[0]->empty());

  // One record for every field the schema lacks.
  const std::string appended = log.Appended();
  const std::string prefix = "type_now.empty();functionid:" + std::to_string(kUnknownId) + ",";
  std::size_t records = 0;
  for (std::size_t at = appended.find(prefix); at != std::string::npos;
       at = appended.find(prefix, at + prefix.size())) {
    ++records;
  }
  EXPECT_EQ(static_cast<std::size_t>(kFields), records);
  std::cout << "[ measure  ] " << kFields << " unknown fields: GetValue took " << seconds
            << " s and wrote " << records << " log records\n";
}

TEST_F(HostileInputTest, SchemaOfHundredThousandIdsNamingOneStructOfHundredThousandFields) {
  constexpr int kCount = 100000;
  std::string ids, names, fields, types;
  for (int i = 0; i < kCount; ++i) {
    ids += (i ? "," : "") + std::to_string(i);
    names += i ? ",\"big\"" : "\"big\"";
    fields += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    types += i ? ",\"int\"" : "\"int\"";
  }
  const std::string text = "{\"functionid\":[" + ids + "],\"struct_name\":[" + names +
                           "],\"big\":{\"fields\":[" + fields + "],\"type\":[" + types + "]}}";
  ClassDataType registry;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, registry.GetFromString(text.c_str()));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(static_cast<std::size_t>(kCount), registry.functionStructNames.size());
  EXPECT_EQ(static_cast<std::size_t>(kCount), registry.GetOMS(kCount - 1).size());
  EXPECT_EQ(&registry.GetOMS(0), &registry.GetOMS(kCount - 1));
  // Building the struct's map once per listing would take 10^10 steps.
  EXPECT_LT(seconds, 30.0);
  std::cout << "[ measure  ] " << kCount << " ids x " << kCount << " fields loaded in " << seconds
            << " s\n";
}

}  // namespace
