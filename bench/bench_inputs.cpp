/*
 * Replaces the process's global allocation operators with counting ones, sets glibc's malloc
 * tuning before main, and builds the input data and checks the benchmarks share. Generated texts
 * and requests come from generators with fixed seeds and are kept in function-local statics, so a
 * given size yields the same bytes in every run and callers may hold the returned references. The
 * allocation count and the fault count only grow, so a measurement is the difference of two
 * readings, which is how the iteration counters work. The statics of the caches and the iconv
 * descriptor are shared without locks.
 */
#include "bench_inputs.h"

#include <iconv.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <typeinfo>

#include "rpjson/functions.h"
#include "rpjson/registry.h"

// ---- Allocation counter ----------------------------------------------------
//
// Replacing the global operator new counts every allocation of the process,
// the shared library's included. The count is a relaxed load and store (no
// locked instruction), so it costs next to nothing on the hot paths; a race
// between threads could lose a count, and the benchmarks are single-threaded.

namespace {
std::atomic<std::uint64_t> g_allocations{0};

// The count goes up before malloc is tried, so a request that then fails is counted as well.
// malloc(0) may return null, which would look like exhausted memory here; asking for one byte
// instead gives a zero-size new the distinct non-null pointer the language requires.
inline void* counted_allocation(std::size_t size) {
  g_allocations.store(g_allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (std::stable_sort's temporary buffer takes one), so
// that every block the plain deletes free comes from malloc: a sanitizer's
// own nothrow new would otherwise pair with this free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // The throwing path does the counting; its exception has to be caught here, because one
    // leaving a noexcept function would end the process.
    return counted_allocation(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_allocation(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace rpjson::bench {

std::uint64_t allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

namespace {

// The memory policy of the process (bench_inputs.h), set before main.
[[maybe_unused]] const bool malloc_policy_set = [] {
  const char* policy =
      "glibc as it comes: thresholds as glibc moves them, fast bins on "
      "(RPJSON_BENCH_GLIBC_DYNAMIC)";
  // Only the presence of the variable matters, so an empty value also leaves glibc untouched.
  if (std::getenv("RPJSON_BENCH_GLIBC_DYNAMIC") == nullptr) {
    // mallopt returns 1 on success. Setting either threshold also stops glibc from adjusting them
    // as blocks are freed. If the first call fails, the second is not tried and the policy text
    // reports the failure.
    const bool fixed = mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 &&
                       mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) == 1;
    if (std::getenv("RPJSON_BENCH_GLIBC_FASTBINS") != nullptr) {
      policy = fixed ? "glibc thresholds fixed: mmap 32 MiB, trim 2 GiB (warm memory); fast bins "
                       "on (RPJSON_BENCH_GLIBC_FASTBINS)"
                     : "glibc thresholds could not be fixed";
    } else {
      const bool no_fast_bins = mallopt(M_MXFAST, 0) == 1;
      policy = fixed && no_fast_bins
                   ? "glibc thresholds fixed: mmap 32 MiB, trim 2 GiB (warm memory); fast bins off"
                   : "glibc thresholds or fast bins could not be set";
    }
  }
  // Runs during static initialization, so the policy is already in the context when main starts
  // the benchmarks; the returned bool exists only to give the lambda something to initialize.
  benchmark::AddCustomContext("malloc", policy);
  return true;
}();

}  // namespace

// The argument is the padding to keep at the top of the heap; 0 keeps as little as malloc can.
void release_free_memory() { malloc_trim(0); }

std::uint64_t minor_page_faults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_minflt);
}

// Takes the two starting readings in the order the members are declared, the faults last. Anything
// allocated between this and Stop() is charged to the loop.
IterationCounters::IterationCounters(benchmark::State& state)
    : state_(state), allocations_(allocation_count()), faults_(minor_page_faults()) {}

// Reports growth since construction as an average: 3000 allocations over 1000 iterations become 3.
// With no iterations the divisor is 1, which avoids dividing by zero.
void IterationCounters::Stop() {
  const double iterations =
      state_.iterations() == 0 ? 1.0 : static_cast<double>(state_.iterations());
  // The right side of an assignment is evaluated first since C++17, so the count is read before
  // the counter map allocates an entry for this name.
  state_.counters["allocations"] =
      static_cast<double>(allocation_count() - allocations_) / iterations;
  state_.counters["page_faults"] = static_cast<double>(minor_page_faults() - faults_) / iterations;
}

std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  // uordblks covers the blocks in use inside the heap, hblkhd the ones mapped on their own; large
  // blocks would be missed without the second.
  return info.uordblks + info.hblkhd;
}

void ensure_builtin_schema() {
  // The initializer of a static runs once, so later calls cost no more than a check that it has
  // run.
  static const bool loaded = [] {
    const std::string schema = GetJsonDataFile();
    // Besides a zero result, the order stream must have 33 fields, as many as
    // order_stream_fields() lists and append_order_row() writes.
    if (GetCDT()->GetFromString(schema.c_str()) != 0 ||
        GetCDT()->GetOMS(kOrderStreamFunctionId).size() != 33) {
      std::fprintf(stderr, "rpjson_bench: the built-in schema did not load\n");
      std::abort();
    }
    return true;
  }();
  (void)loaded;
}

const std::vector<std::string>& order_stream_fields() {
  // The order is a contract with append_order_row(), which writes its values by position: a name
  // moved here without its value would label the wrong column.
  static const std::vector<std::string> fields = {
      "batch_no",           "entrust_date",      "entrust_time",      "entrust_no",
      "investunit_id",      "instance_id",       "market_no",         "stock_code",
      "entrust_direction",  "futures_direction", "price_type",        "entrust_price",
      "entrust_amount",     "entrust_state",     "total_deal_amount", "deal_amount",
      "total_deal_balance", "deal_balance",      "withdraw_amount",   "revoke_cause",
      "ext_remark",         "extsystem_id",      "module_id",         "strategy_flag_id",
      "strategy_req_id",    "capitalunit_id",    "position_str",      "operator_code",
      "futu_invest_type",   "approve_result",    "approve_remark",    "approve_order",
      "algo_ordid"};
  return fields;
}

namespace {

// Nothing is escaped, so the text must hold no quote, backslash or control character; the literals
// and field names passed here hold none.
void append_quoted(std::string* out, const char* text) {
  out->push_back('"');
  out->append(text);
  out->push_back('"');
}

void append_format(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string* out, const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text needs, not what it stored. Longer output is cut to
  // the 127 characters that fit before the NUL, which would damage the JSON, so formats must stay
  // short; a negative result appends nothing.
  if (n > 0)
    out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// One row of the order stream: the values an order takes through its life
// (part filled, filled, cancelled), in the column order of the schema.
void append_order_row(std::string* out, std::size_t index, std::mt19937* random) {
  // The order of the draws below is part of the output: adding, removing or moving one changes the
  // rest of the generated text.
  std::mt19937& rng = *random;
  const int stock = 600000 + static_cast<int>(rng() % 4000);
  const bool shanghai = stock % 3 != 0;
  const double price = 3.0 + static_cast<double>(rng() % 20000) / 100.0;  // 2 decimals
  const int lots = 1 + static_cast<int>(rng() % 50);
  const double amount = lots * 100.0;
  const int state = static_cast<int>(rng() % 10);
  // States 7 to 9 are filled whole, 4 to 6 in part and 0 to 3 not at all. With 5 lots (500 shares)
  // in state 5 and a draw of 2, 200 are filled and 300 withdrawn. The draw is below lots, so a
  // part fill may be zero but never the whole; it is made only for states 4 to 6.
  const double filled = state >= 7 ? amount : (state >= 4 ? 100.0 * (rng() % lots) : 0.0);
  const double withdrawn = state == 5 ? amount - filled : 0.0;
  const double balance = filled * price;
  // Starts at 09:30:00, moves one second per row and starts over after 14400 rows, four hours
  // later.
  const int seconds = 9 * 3600 + 30 * 60 + static_cast<int>(index % 14400);
  // Packs the clock into decimal digits as HHMMSS: row 75 is second 34275, or 09:31:15, and gives
  // 93115. Written as a number it has no leading zero, which JSON would reject.
  const int time = (seconds / 3600) * 10000 + (seconds / 60 % 60) * 100 + seconds % 60;

  out->push_back('[');
  append_format(out, "%d,%d,%d,%d,%d,%d,", static_cast<int>(1000 + index / 20), 20240315, time,
                static_cast<int>(300000 + index), 10086, 7 + static_cast<int>(index % 5));
  append_quoted(out, shanghai ? "1" : "2");
  out->push_back(',');
  // Codes divisible by 3 go to market 2 and lose the 600000 base; the padding keeps six digits, so
  // 600003 becomes "000003".
  append_format(out, "\"%06d\",", shanghai ? stock : stock - 600000);
  append_quoted(out, rng() % 2 != 0 ? "1" : "2");
  out->append(",\"\",\"0\",");
  // The fixed decimals keep a fraction even on whole amounts (500.0), so parsers meet
  // floating-point numbers in these columns, not integers.
  append_format(out, "%.2f,%.1f,\"%d\",%.1f,%.1f,%.4f,%.4f,%.1f,", price, amount, state, filled,
                filled > 0 ? 100.0 : 0.0, balance, filled > 0 ? 100.0 * price : 0.0, withdrawn);
  append_quoted(out, state == 5 ? "cancelled by the trader" : "");
  out->push_back(',');
  append_quoted(out, index % 7 == 0 ? "grid leg 3" : "");
  append_format(out, ",%d,%d,%d,%d,%d,", static_cast<int>(rng() % 100000), 3, 1,
                static_cast<int>(index % 100000), 20001);
  append_format(out, "\"%020llu\",", static_cast<unsigned long long>(20240315000000ULL + index));
  append_quoted(out, "trader01");
  out->append(",\"\",\"\",\"\",0,");
  append_quoted(out, index % 4 == 0 ? "ALGO-TWAP-0042" : "");
  out->push_back(']');
}

std::string make_order_stream_response(std::size_t rows) {
  // A new generator with a fixed seed for each text: a shorter response has the same leading rows
  // as a longer one.
  std::mt19937 rng(20240315u);
  std::string text;
  text.reserve(rows * 330 + 1024);
  text.append(
      "{\"message\":{\"head\":{\"type\":1,\"functionid\":50010,\"user\":\"u1001\","
      "\"timestamp\":\"2024-03-15 09:30:15.123\",");
  append_format(&text, "\"count\":%zu,\"index\":0,", rows);
  text.append(
      "\"guid\":\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\"},\"body\":{\"error_no\":0,"
      "\"error_info\":\"\",\"fields\":[");
  const std::vector<std::string>& fields = order_stream_fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) text.push_back(',');
    append_quoted(&text, fields[i].c_str());
  }
  text.append("],\"data\":[");
  for (std::size_t i = 0; i < rows; ++i) {
    if (i != 0) text.push_back(',');
    append_order_row(&text, i, &rng);
  }
  text.append("]}}}");
  return text;
}

// GB2312 text: lead bytes 0xB0-0xF7 and trail bytes 0xA1-0xFE (the Hanzi
// rows), without the five unassigned positions 0xD7FA-0xD7FE.
void append_gb2312(std::string* out, std::size_t characters, std::mt19937* rng) {
  for (std::size_t i = 0; i < characters; ++i) {
    unsigned lead, trail;
    // Both bytes are drawn again when the pair is unassigned. The ranges give 72 lead and 94 trail
    // values.
    do {
      lead = 0xB0 + (*rng)() % (0xF7 - 0xB0 + 1);
      trail = 0xA1 + (*rng)() % (0xFE - 0xA1 + 1);
    } while (lead == 0xD7 && trail >= 0xFA);
    out->push_back(static_cast<char>(lead));
    out->push_back(static_cast<char>(trail));
  }
}

RequestInput make_request_input(std::size_t rows, bool chinese) {
  std::mt19937 rng(chinese ? 936u : 20u);
  RequestInput input;
  // The rows below push their values in this order, so the two must change together.
  input.fields = {"prod_code",     "market_no",      "entrust_direction", "price_type",
                  "entrust_price", "entrust_amount", "investunit_id",     "stock_name",
                  "remark",        "extsystem_id"};
  input.data.reserve(rows);
  char buffer[32];
  for (std::size_t i = 0; i < rows; ++i) {
    std::vector<std::string> row;
    row.reserve(10);
    std::snprintf(buffer, sizeof buffer, "%06u", 600000u + static_cast<unsigned>(rng() % 4000));
    row.emplace_back(buffer);
    row.emplace_back(rng() % 3 != 0 ? "1" : "2");
    row.emplace_back(rng() % 2 != 0 ? "1" : "2");
    row.emplace_back("0");
    std::snprintf(buffer, sizeof buffer, "%.2f", 3.0 + static_cast<double>(rng() % 20000) / 100.0);
    row.emplace_back(buffer);
    std::snprintf(buffer, sizeof buffer, "%u", 100u * (1u + static_cast<unsigned>(rng() % 50)));
    row.emplace_back(buffer);
    row.emplace_back("10086");
    std::string name, remark;
    if (chinese) {
      append_gb2312(&name, 4, &rng);
      append_gb2312(&remark, 6, &rng);
      // Puts ASCII between two runs of two-byte characters, so a conversion has to switch within
      // one value. For row 7 the remark has 12 + 3 + 8 = 23 bytes.
      std::snprintf(buffer, sizeof buffer, " %zu ", i % 1000);
      remark.append(buffer);
      append_gb2312(&remark, 4, &rng);
    } else {
      std::snprintf(buffer, sizeof buffer, "STOCK%04u", static_cast<unsigned>(rng() % 10000));
      name = buffer;
      std::snprintf(buffer, sizeof buffer, "grid leg %zu of basket", i % 1000);
      remark = buffer;
    }
    row.push_back(std::move(name));
    row.push_back(std::move(remark));
    std::snprintf(buffer, sizeof buffer, "%zu", 500000 + i);
    row.emplace_back(buffer);
    input.data.push_back(std::move(row));
  }
  return input;
}

constexpr std::size_t k8MiB = 8u << 20;

}  // namespace

const std::string& order_stream_response(std::size_t rows) {
  static std::map<std::size_t, std::unique_ptr<std::string>> cache;
  // A new count first gets a null entry, filled just below. The string stays at its address as the
  // map grows, which matters because operations keep references to it.
  std::unique_ptr<std::string>& entry = cache[rows];
  if (!entry) entry = std::make_unique<std::string>(make_order_stream_response(rows));
  return *entry;
}

const RequestInput& request_input(std::size_t rows, bool chinese) {
  static std::map<std::pair<std::size_t, bool>, std::unique_ptr<RequestInput>> cache;
  std::unique_ptr<RequestInput>& entry = cache[{rows, chinese}];
  if (!entry) entry = std::make_unique<RequestInput>(make_request_input(rows, chinese));
  return *entry;
}

const std::string& ascii_text_8mib() {
  static const std::string text = [] {
    // Printable ASCII in lines, like a log or a message dump.
    std::mt19937 rng(1u);
    std::string t;
    t.reserve(k8MiB);
    while (t.size() < k8MiB) {
      // 79 characters from 0x20 to 0x7E, then a newline, in every 80 bytes.
      const char c = (t.size() % 80 == 79) ? '\n' : static_cast<char>(0x20 + rng() % 0x5F);
      t.push_back(c);
    }
    return t;
  }();
  return text;
}

const std::string& chinese_text_8mib() {
  static const std::string text = [] {
    // Runs of 2 to 12 GB2312 characters separated by an ASCII space or
    // digit, as in names and remarks; about 95% of the bytes are Chinese.
    std::mt19937 rng(2u);
    std::string t;
    t.reserve(k8MiB);
    // One pass adds at most 12 pairs and a separator, 25 bytes, so the text never passes 8 MiB.
    while (t.size() + 26 <= k8MiB) {
      append_gb2312(&t, 2 + rng() % 11, &rng);
      t.push_back(static_cast<char>(rng() % 2 ? ' ' : '0' + rng() % 10));
    }
    // At most 25 bytes are missing here. The resize can only grow the text, so no pair is cut in
    // half.
    t.resize(k8MiB, ' ');
    return t;
  }();
  return text;
}

// Converts code page 936 text to UTF-8 with one iconv descriptor opened once
// for the process (the cheapest way to use iconv). Shared with the
// conversion benchmarks.
std::string iconv_cp936_to_utf8(const std::string& text) {
  static iconv_t descriptor = [] {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "rpjson_bench: iconv has no CP936\n");
      std::abort();
    }
    return cd;
  }();
  // Puts the shared descriptor back in its initial state, whatever the previous call left behind.
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  // A two-byte character becomes at most three UTF-8 bytes; the rare single
  // byte that grows more (0x80, the euro sign) makes the buffer grow.
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  // iconv takes a non-const input pointer but does not write to the text.
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* dest = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    // iconv advances both pointers and lowers both counts even when it stops early, so the next
    // call resumes where this one ended. Success means all input was consumed, which ends the
    // loop.
    if (iconv(descriptor, &in, &in_left, &dest, &out_left) != static_cast<std::size_t>(-1))
      continue;
    if (errno == E2BIG) {
      // The offset is taken before the resize, which may move the buffer and leave dest dangling.
      // With 98 of 100 bytes used, the size becomes 200 and 102 are left.
      const std::size_t used = out.size() - out_left;
      out.resize(out.size() * 2);
      dest = out.data() + used;
      out_left = out.size() - used;
    } else {
      // An undecodable byte: skip it, as a tolerant caller would.
      ++in;
      // Also reached for a lead byte cut off at the end of the text; consuming it is what lets the
      // loop finish.
      --in_left;
    }
  }
  out.resize(out.size() - out_left);
  return out;
}

bool same_row(const ValueRow& a, const ValueRow& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const auto it = b.find(name);
    // Comparing the held types first means the casts below cannot throw.
    if (it == b.end() || it->second.type() != value.type()) return false;
    const boost::any& other = it->second;
    if (value.type() == typeid(int)) {
      if (boost::any_cast<int>(value) != boost::any_cast<int>(other)) return false;
    } else if (value.type() == typeid(unsigned int)) {
      if (boost::any_cast<unsigned int>(value) != boost::any_cast<unsigned int>(other))
        return false;
    } else if (value.type() == typeid(double)) {
      const double x = boost::any_cast<double>(value), y = boost::any_cast<double>(other);
      // Compares bits, so 0.0 and -0.0 differ while a NaN equals an identical NaN.
      if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    } else if (value.type() == typeid(std::string)) {
      if (boost::any_cast<const std::string&>(value) != boost::any_cast<const std::string&>(other))
        return false;
    } else {
      // A type not handled above, an empty value included, counts as a difference rather than
      // passing unchecked.
      return false;
    }
  }
  return true;
}

}  // namespace rpjson::bench
