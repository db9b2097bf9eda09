// A host program built against rpjson from outside its tree: loads the
// built-in schema and decodes one response of function 50001. The CMake
// consumers also decode it into the struct that rpjson_generate_structs
// made for them (RPJSON_CONSUMER_STRUCTS).
#include <cstdio>
#include <string>
#include <vector>

#include "rpjson/rpjson.h"
#ifdef RPJSON_CONSUMER_STRUCTS
#  include "consumer/schema.h"
#  include "rpjson/typed_rows.h"
#endif

// Exits with 0 only if every check passes; the first failure prints a line to stderr and returns
// 1. The same response text feeds both decoding paths: the untyped rows first, then, when
// RPJSON_CONSUMER_STRUCTS is defined, the generated struct.
int main() {
  if (GetCDT()->GetFromString(GetJsonDataFile().c_str()) != 0) {
    std::fprintf(stderr, "built-in schema did not load\n");
    return 1;
  }
  std::string text =
      R"({"message":{"head":{"type":1,"functionid":50001,"user":"u1","timestamp":"t1",)"
      R"("count":1,"index":0,"guid":"g1"},"body":{"error_no":0,"error_info":"",)"
      R"("fields":["investunit_id","currency_code"],"data":[[5,"CNY"]]}}})";
  ResponseField response;
  // Order matters: GetValue runs only once ParseJson has returned 0, and the size test guards
  // rows[0] below.
  if (response.ParseJson(text) != 0 || response.GetValue() != 0 || response.rows.size() != 1) {
    std::fprintf(stderr, "response did not decode\n");
    return 1;
  }
  const ValueRow& row = *response.rows[0];
  // The pointer form of any_cast yields null on a type mismatch instead of throwing, so 5 held as
  // a long would fail the check below.
  const int* unit = boost::any_cast<int>(&row.at("investunit_id"));
  const std::string* currency = boost::any_cast<std::string>(&row.at("currency_code"));
  if (unit == nullptr || *unit != 5 || currency == nullptr || *currency != "CNY") {
    std::fprintf(stderr, "unexpected row values\n");
    return 1;
  }
  std::printf("rpjson consumer: investunit_id=%d currency_code=%s\n", *unit, currency->c_str());
#ifdef RPJSON_CONSUMER_STRUCTS
  rpjson::TypedReader<consumer::schema::stock_capital> reader;
  std::vector<consumer::schema::stock_capital> typed;
  // The response lists only two columns, so has_enable_balance_t0 must stay false.
  if (!reader.Decode(text, &typed).ok() || typed.size() != 1 || typed[0].investunit_id != 5 ||
      typed[0].currency_code != "CNY" || typed[0].has_enable_balance_t0) {
    std::fprintf(stderr, "the generated struct did not decode\n");
    return 1;
  }
  std::printf("rpjson consumer: stock_capital{%d, %s}\n", typed[0].investunit_id,
              typed[0].currency_code.c_str());
#endif
  return 0;
}
