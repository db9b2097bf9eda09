// rpjson_make_capture: writes a generated capture of response envelopes to
// standard output, for bench/capture.sh to run the tool's commands on.
//   rpjson_make_capture lines MB     JSON Lines of mixed envelopes: order
//                                    streams of 1 to 8 rows (some values past
//                                    32 bits, code page 936 remarks), error
//                                    responses, a position stream, a function
//                                    id the schema lacks, cut and non-JSON lines
//   rpjson_make_capture envelope MB  one order-stream envelope, a row a line
//   rpjson_make_capture line MB      one order-stream envelope on one line
// The same arguments give the same bytes. MB is a whole number of MiB; the
// capture ends with the first envelope (or row) past that size.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr const char* kOrderFields[] = {
    "batch_no",           "entrust_date",      "entrust_time",      "entrust_no",
    "investunit_id",      "instance_id",       "market_no",         "stock_code",
    "entrust_direction",  "futures_direction", "price_type",        "entrust_price",
    "entrust_amount",     "entrust_state",     "total_deal_amount", "deal_amount",
    "total_deal_balance", "deal_balance",      "withdraw_amount",   "revoke_cause",
    "ext_remark",         "extsystem_id",      "module_id",         "strategy_flag_id",
    "strategy_req_id",    "capitalunit_id",    "position_str",      "operator_code",
    "futu_invest_type",   "approve_result",    "approve_remark",    "approve_order",
    "algo_ordid"};

class Capture {
 public:
  explicit Capture(std::uint32_t seed) : rng_(seed) {}

  std::size_t size() const { return written_ + text_.size(); }

  // Writes what is held once it is large, so that memory stays small.
  void drain(bool all) {
    if (!all && text_.size() < (1u << 20)) return;
    written_ += text_.size();
    if (std::fwrite(text_.data(), 1, text_.size(), stdout) != text_.size()) {
      std::perror("rpjson_make_capture");
      std::exit(1);
    }
    text_.clear();
  }

  void put(const char* text) { text_.append(text); }
  void put(const std::string& text) { text_.append(text); }
  void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void head(int function_id, int type, std::size_t count) {
    putf(
        "{\"message\":{\"head\":{\"type\":%d,\"functionid\":%d,\"user\":\"trader01\","
        "\"timestamp\":\"2024-03-18 09:%02u:%02u.%03u\",\"count\":%zu,\"index\":0,"
        "\"guid\":\"{%08X-8B86-D011-B42D-00C04FC964FF}\"},",
        type, function_id, static_cast<unsigned>(rng_() % 60), static_cast<unsigned>(rng_() % 60),
        static_cast<unsigned>(rng_() % 1000), count, static_cast<unsigned>(rng_()));
  }

  void order_fields() {
    put("\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[");
    for (std::size_t i = 0; i < sizeof kOrderFields / sizeof kOrderFields[0]; ++i) {
      if (i != 0) put(",");
      putf("\"%s\"", kOrderFields[i]);
    }
    put("],\"data\":[");
  }

  // One order row; now and then an entrust_no past 32 bits and a remark in
  // code page 936.
  void order_row(std::size_t index) {
    const int stock = 600000 + static_cast<int>(rng_() % 4000);
    const double price = 3.0 + static_cast<double>(rng_() % 20000) / 100.0;
    const int lots = 1 + static_cast<int>(rng_() % 50);
    const int state = static_cast<int>(rng_() % 10);
    const double filled = state >= 7 ? lots * 100.0 : 0.0;
    const std::uint64_t entrust_no =
        rng_() % 64 == 0 ? 4294967296ULL + index : 300000 + static_cast<std::uint64_t>(index);
    putf("[%d,20240318,%d,%" PRIu64 ",10086,%d,\"%d\",\"%06d\",\"%d\",\"\",\"0\",",
         1000 + static_cast<int>(index / 20), 93000 + static_cast<int>(index % 3000), entrust_no,
         7 + static_cast<int>(index % 5), stock % 3 != 0 ? 1 : 2, stock,
         static_cast<int>(rng_() % 2) + 1);
    putf("%.2f,%.1f,\"%d\",%.1f,%.1f,%.4f,%.4f,0.0,", price, lots * 100.0, state, filled,
         filled > 0 ? 100.0 : 0.0, filled * price, filled > 0 ? 100.0 * price : 0.0);
    put(state == 5 ? "\"cancelled by the trader\"," : "\"\",");
    if (rng_() % 8 == 0) {
      // Two to six GB2312 characters.
      put("\"");
      const unsigned characters = 2 + static_cast<unsigned>(rng_() % 5);
      for (unsigned c = 0; c < characters; ++c) {
        text_.push_back(static_cast<char>(0xB0 + rng_() % 0x40));
        text_.push_back(static_cast<char>(0xA1 + rng_() % 0x5E));
      }
      put("\",");
    } else {
      put("\"\",");
    }
    putf("%u,3,1,%zu,20001,\"%020zu\",\"trader01\",\"\",\"\",\"\",0,\"%s\"]",
         static_cast<unsigned>(rng_() % 100000), index % 100000, index,
         index % 4 == 0 ? "ALGO-TWAP-0042" : "");
  }

  void order_envelope(std::size_t rows, std::size_t* index, const char* row_separator) {
    head(50010, 1, rows);
    order_fields();
    for (std::size_t r = 0; r < rows; ++r) {
      if (r != 0) put(",");
      put(row_separator);
      order_row((*index)++);
    }
    put("]}}}");
  }

  void error_envelope() {
    head(50001, 1, 0);
    put("\"body\":{\"error_no\":-12,\"error_info\":\"no such "
        "account\",\"fields\":[],\"data\":[]}}}");
  }

  void position_envelope(std::size_t rows) {
    head(30010, 2, rows);
    put("\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"prod_code\",\"levels\","
        "\"amount\"],\"data\":[");
    for (std::size_t r = 0; r < rows; ++r) {
      putf("%s[\"%06u\",%u,%u]", r == 0 ? "" : ",", static_cast<unsigned>(600000 + rng_() % 4000),
           static_cast<unsigned>(rng_() % 10), static_cast<unsigned>(rng_() % 100000));
    }
    put("]}}}");
  }

  void unknown_envelope() {
    head(12345, 1, 1);
    putf(
        "\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"a\",\"b\"],"
        "\"data\":[[%u,\"x\"]]}}}",
        static_cast<unsigned>(rng_() % 1000));
  }

  // A mixed capture, one envelope a line, until `limit` bytes.
  void lines(std::size_t limit) {
    std::size_t index = 0;
    while (size() < limit) {
      const unsigned kind = static_cast<unsigned>(rng_() % 100);
      if (kind < 90) {
        order_envelope(1 + rng_() % 8, &index, "");
      } else if (kind < 93) {
        error_envelope();
      } else if (kind < 96) {
        position_envelope(1 + rng_() % 5);
      } else if (kind < 98) {
        unknown_envelope();
      } else if (kind < 99) {
        // An envelope cut short, as a capture that lost its end.
        const std::size_t start = text_.size();
        order_envelope(2, &index, "");
        text_.resize(start + (text_.size() - start) / 2);
      } else {
        put("connection reset by peer");
      }
      put("\n");
      drain(false);
    }
    drain(true);
  }

  // One order-stream envelope of `limit` bytes.
  void envelope(std::size_t limit, bool row_a_line) {
    std::size_t index = 0;
    head(50010, 1, 0);
    order_fields();
    while (size() < limit) {
      if (index != 0) put(",");
      if (row_a_line) put("\n");
      order_row(index++);
      drain(false);
    }
    put("]}}}\n");
    drain(true);
  }

 private:
  std::mt19937 rng_;
  std::string text_;
  std::size_t written_ = 0;
};

void Capture::putf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0)
    text_.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "usage: rpjson_make_capture lines|envelope|line MB\n";
  if (argc != 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  char* end = nullptr;
  const unsigned long megabytes = std::strtoul(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || megabytes == 0 || megabytes > (1ul << 20)) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::size_t limit = static_cast<std::size_t>(megabytes) << 20;
  Capture capture(20240318u);
  if (std::strcmp(argv[1], "lines") == 0) {
    capture.lines(limit);
  } else if (std::strcmp(argv[1], "envelope") == 0) {
    capture.envelope(limit, true);
  } else if (std::strcmp(argv[1], "line") == 0) {
    capture.envelope(limit, false);
  } else {
    std::fputs(usage, stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
