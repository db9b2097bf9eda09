// Typed rows: the structs that rpjson_generate_structs generates from the
// built-in schema (builtin_structs.h, made when this test is built), decoded
// by TypedReader against ResponseField and RowTable (typed_equality.h), the
// reuse of a vector and of the strings in it, streaming, the results for an
// envelope of another struct or another schema, and requests filled from
// the structs.
//
// Registry state: the suite loads the built-in schema document into the
// process-wide registry (GetCDT) once and relies on it holding what the
// generated header was made from. Tests that need another schema use a
// registry of their own. Log records go to a sink (rows_equality.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "builtin_structs.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/request.h"
#include "rpjson/rows.h"
#include "rpjson/typed_rows.h"
#include "testing/rows_equality.h"
#include "testing/typed_equality.h"

namespace {

using rpjson::CellType;
using rpjson::FillRequest;
using rpjson::Row;
using rpjson::RowsError;
using rpjson::TypedError;
using rpjson::TypedMembers;
using rpjson::TypedReader;
using rpjson::TypedStatus;
using rpjson::rows_equality::LogCapture;
using rpjson::typed_equality::typed_disagreement_all;

std::string head(long long functionid) {
  return R"("head":{"type":1,"functionid":)" + std::to_string(functionid) +
         R"(,"user":"u","timestamp":"t","count":1,"index":0,"guid":"g"})";
}

std::string envelope(long long functionid, const std::string& fields, const std::string& data) {
  return "{\"message\":{" + head(functionid) +
         R"(,"body":{"error_no":0,"error_info":"","fields":)" + fields + R"(,"data":)" + data +
         "}}}";
}

std::string message(const std::string& members) { return "{\"message\":{" + members + "}}"; }

const char kStockFields[] = R"(["investunit_id","enable_balance_t0","currency_code"])";
const char kMarketFields[] = R"(["amount","match_volume","total_buy","levels","open_price"])";

class TypedRowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(GetCDT()->GetFromString(GetJsonDataFile().c_str()), 0); }
  LogCapture logs_;  // no record reaches the disk
};

// The generator's two views of a struct agree: Members() pairs each member
// with its flag in the order of kFieldNames, with the type that kTypeNames
// gives; and each function id of the schema names the struct it lists.
template <typename S>
void ExpectMembersMatchNames() {
  SCOPED_TRACE(S::kStructName);
  constexpr auto members = TypedMembers<S>();
  static_assert(members.size() == S::kFieldNames.size(), "a member per field");
  for (std::size_t m = 0; m < members.size(); ++m) {
    SCOPED_TRACE(S::kFieldNames[m]);
    EXPECT_EQ(members[m].type, rpjson::CellTypeOf(S::kTypeNames[m]));
    for (std::size_t n = 0; n < m; ++n) EXPECT_NE(members[n].present, members[m].present);
  }
  for (const int id : S::kFunctionIds) {
    EXPECT_EQ(GetCDT()->functionStructNames.at(id), S::kStructName) << id;
    EXPECT_EQ(GetCDT()->GetOMS(id).size(), S::kFieldNames.size()) << id;
  }
}

template <std::size_t... I>
void ExpectEveryStructMatches(std::index_sequence<I...>) {
  (ExpectMembersMatchNames<std::tuple_element_t<I, builtin::Structs>>(), ...);
}

TEST_F(TypedRowsTest, GeneratedMembersFollowTheSchema) {
  constexpr std::size_t kCount = std::tuple_size_v<builtin::Structs>;
  ExpectEveryStructMatches(std::make_index_sequence<kCount>());
  static_assert(std::is_same_v<decltype(builtin::entrust_info::amount), int>, "long is int");
  static_assert(std::is_same_v<decltype(builtin::entrust_info::total_buy), unsigned int>, "");
}

// Every case: typed decoding gives what ParseJson + GetValue and the table
// give, for the struct of the text's function id and for another one.
TEST_F(TypedRowsTest, AgreeWithGetValueAndTheTable) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string stock_head = head(50001);
  const Case cases[] = {
      {"the example row", envelope(50001, kStockFields, R"([[7,1.234567,"CNY"]])")},
      {"every field, twice in a row",
       envelope(50001,
                R"(["investunit_id","enable_balance_t0","enable_balance_t1","currency_code"])",
                R"([[1,2.5,3,"A"],[-2,1e-7,-0.0,"a string longer than the small buffer"]])")},
      {"the same fields in another order",
       envelope(50001, R"(["currency_code","enable_balance_t1","investunit_id"])",
                R"([["B",1.5,9]])")},
      {"integers of 30010", envelope(30010, kMarketFields,
                                     "[[4294967303,-1,2147483648,2147483648,3],"
                                     "[18446744073709551615,9223372036854775808,"
                                     "-9223372036854775808,-2147483649,-0.0]]")},
      {"a field the schema lacks",
       envelope(50001, R"(["investunit_id","price","currency_code"])", R"([[1,2.5,"A"]])")},
      {"a function id that names no struct", envelope(987654, kStockFields, "[[1,2,\"a\"],[]]")},
      {"a struct of two function ids",
       envelope(60004, R"(["entrust_no","stock_code"])", R"([[5,"600000"],[6]])")},
      {"a struct without fields", envelope(990001, R"(["x"])", "[[1],[]]")},
      {"rows that are not arrays", envelope(50001, R"(["investunit_id"])", "[[1],5,[],{},\"x\"]")},
      {"short and long rows",
       envelope(50001, kStockFields, R"([[1],[1,2],[1,2,"a","extra",[1],{}]])")},
      {"a name given twice, the first of the wrong kind",
       envelope(50001, R"(["currency_code","investunit_id","currency_code"])",
                R"([["A",1,"B"],[5,1,"B"],[null,2]])")},
      {"wrong kinds",
       envelope(50001, kStockFields, R"([[1.5,"1",2],[true,null,[]],[{},{},{}],[1e2,-0,"x"]])")},
      {"escapes and NUL in strings", envelope(50001, R"(["currency_code\u0000x","currency_code"])",
                                              R"([["a\u0000b","c"],[1,"x\\\"y\u0041"]])")},
      {"no rows",
       message(stock_head + R"(,"body":{"error_no":-5,"error_info":"x","fields":[],"data":[]})")},
      {"data before fields",
       message(stock_head +
               R"(,"body":{"data":[[7,1.234567,"CNY"],[8]],"fields":["investunit_id",)"
               R"("enable_balance_t0","currency_code"],"error_info":"","error_no":0})")},
      {"body before head",
       R"({"message":{"body":{"error_no":0,"error_info":"","fields":["investunit_id","price"],)"
       R"("data":[[1,2],[3]]},)" +
           stock_head + "}}"},
      // Failures.
      {"not JSON after the rows", envelope(50001, kStockFields, "[[1]")},
      {"not JSON after the rows of another struct", envelope(50002, kStockFields, "[[1]")},
      {"empty", ""},
      {"no message", "{}"},
      {"no body", message(stock_head)},
      {"no fields", message(stock_head + R"(,"body":{"error_no":1,"error_info":"","data":[[1]]})")},
      {"no data after fields the schema lacks",
       message(stock_head + R"(,"body":{"error_no":1,"error_info":"","fields":["price"]})")},
      {"data not an array of another struct",
       message(head(50002) + R"(,"body":{"error_no":1,"error_info":"","fields":["x"],"data":{}})")},
      {"beyond the nesting bound", envelope(50001, kStockFields, std::string(600, '['))},
      {"a character after the envelope", envelope(50001, kStockFields, "[[1]]") + "x"},
      {"a NUL ends the text", envelope(50001, kStockFields, "[[1]]") + std::string(1, '\0') + "x"},
  };
  // Twice over, so that each case also meets readers whose pairing was
  // made for another case's columns.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(typed_disagreement_all<builtin::Structs>(c.text), "");
    }
  }
}

// Each struct of the schema, from an envelope of all its fields with a
// value of the right kind (and one row of the wrong kinds).
template <typename S>
void ExpectStructDecodes() {
  SCOPED_TRACE(S::kStructName);
  std::string fields = "[";
  std::string good = "[";
  std::string wrong = "[";
  for (std::size_t m = 0; m < S::kFieldNames.size(); ++m) {
    const std::string comma = m == 0 ? "" : ",";
    fields += comma + "\"" + S::kFieldNames[m] + "\"";
    switch (rpjson::CellTypeOf(S::kTypeNames[m])) {
      case CellType::kString:
        good += comma + "\"v" + std::to_string(m) + "\"";
        wrong += comma + "1";
        break;
      case CellType::kDouble:
        good += comma + std::to_string(m) + ".123456789";
        wrong += comma + "\"1\"";
        break;
      default:
        good += comma + "-" + std::to_string(m + 4294967296LL);
        wrong += comma + "1.5";
        break;
    }
  }
  const std::string text =
      envelope(S::kFunctionIds.back(), fields + "]", "[" + good + "]," + wrong + "]]");
  EXPECT_EQ(rpjson::typed_equality::typed_disagreement<S>(text), "");
  TypedReader<S> reader;
  std::vector<S> rows;
  ASSERT_TRUE(reader.Decode(text, &rows).ok());
  ASSERT_EQ(rows.size(), 2u);
  constexpr auto members = TypedMembers<S>();
  for (std::size_t m = 0; m < members.size(); ++m) {
    EXPECT_TRUE(rows[0].*members[m].present) << S::kFieldNames[m];
    EXPECT_FALSE(rows[1].*members[m].present) << S::kFieldNames[m];
  }
}

template <std::size_t... I>
void ExpectEveryStructDecodes(std::index_sequence<I...>) {
  (ExpectStructDecodes<std::tuple_element_t<I, builtin::Structs>>(), ...);
}

TEST_F(TypedRowsTest, EveryStructOfTheSchemaDecodes) {
  ExpectEveryStructDecodes(std::make_index_sequence<std::tuple_size_v<builtin::Structs>>());
}

TEST_F(TypedRowsTest, TheValuesAreThoseOfGetValue) {
  TypedReader<builtin::entrust_info> reader;
  std::vector<builtin::entrust_info> rows;
  const TypedStatus status = reader.Decode(
      envelope(30010, kMarketFields, "[[4294967303,-1,2147483648,2147483648,1.234565]]"), &rows);
  ASSERT_TRUE(status.ok()) << TypedErrorText(status.error);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].amount, 7);
  EXPECT_EQ(rows[0].match_volume, 4294967295u);
  EXPECT_EQ(rows[0].total_buy, 2147483648u);
  EXPECT_EQ(rows[0].levels, -2147483647 - 1);
  EXPECT_EQ(rows[0].open_price, Round(1.234565, 5));
  EXPECT_TRUE(rows[0].has_open_price);
  EXPECT_FALSE(rows[0].has_prod_code);
}

// A vector decoded again holds only the new rows, its earlier rows reused in
// place: the strings keep their buffers and what a new row lacks is reset.
TEST_F(TypedRowsTest, ADecodeReusesTheVectorAndItsStrings) {
  TypedReader<builtin::stock_capital> reader;
  std::vector<builtin::stock_capital> rows;
  const std::string long_text(100, 'x');
  ASSERT_TRUE(reader
                  .Decode(envelope(50001, kStockFields,
                                   "[[1,1.5,\"" + long_text + "\"],[2,2.5,\"" + long_text +
                                       "\"],[3,3.5,\"c\"]]"),
                          &rows)
                  .ok());
  ASSERT_EQ(rows.size(), 3u);
  const auto* first = rows.data();
  const char* first_string = rows[0].currency_code.data();
  const std::size_t capacity = rows.capacity();

  const TypedStatus status =
      reader.Decode(envelope(50001, R"(["currency_code","investunit_id"])",
                             "[[\"" + std::string(90, 'y') + "\"],[\"b\",8]]"),
                    &rows);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.rows.rows, 2u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.data(), first);
  EXPECT_EQ(rows.capacity(), capacity);
  EXPECT_EQ(rows[0].currency_code.data(), first_string);
  EXPECT_EQ(rows[0].currency_code, std::string(90, 'y'));
  EXPECT_FALSE(rows[0].has_investunit_id);
  EXPECT_EQ(rows[0].investunit_id, 0);
  EXPECT_FALSE(rows[0].has_enable_balance_t0);
  EXPECT_EQ(rows[0].enable_balance_t0, 0.0);
  EXPECT_TRUE(rows[1].has_investunit_id);
  EXPECT_EQ(rows[1].investunit_id, 8);

  // A text that does not decode leaves the vector empty, its capacity kept.
  EXPECT_EQ(reader.Decode(envelope(50001, kStockFields, "[[1]"), &rows).error, TypedError::kRows);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.capacity(), capacity);
}

// A string member kept from the decode before takes each new text whole,
// whether it is longer or shorter than the one it held, beyond or within
// the small-string room, empty, absent, or holding a NUL.
TEST_F(TypedRowsTest, AKeptStringTakesTextsOfEveryLength) {
  TypedReader<builtin::stock_capital> reader;
  std::vector<builtin::stock_capital> rows;
  const std::vector<std::string> texts = {"abc", std::string(40, 'p'), std::string(16, 'q'),
                                          "",    std::string(15, 'r'), std::string(200, 's'),
                                          "t",   "u\\u0000v",          std::string(41, 'w')};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const bool absent : {false, true}) {
      // Two rows, so that the second row of the vector is reused as well.
      const std::string first = absent ? "[1]" : "[1,\"" + texts[i] + "\"]";
      const std::string text =
          envelope(50001, R"(["investunit_id","currency_code"])",
                   "[" + first + ",[2,\"" + texts[texts.size() - 1 - i] + "\"]]");
      std::vector<builtin::stock_capital> fresh;
      ASSERT_TRUE(TypedReader<builtin::stock_capital>().Decode(text, &fresh).ok()) << text;
      ASSERT_TRUE(reader.Decode(text, &rows).ok()) << text;
      ASSERT_EQ(rows.size(), 2u);
      for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(rows[r].has_currency_code, fresh[r].has_currency_code) << text;
        EXPECT_EQ(rows[r].currency_code, fresh[r].currency_code) << text;
      }
    }
  }
}

TEST_F(TypedRowsTest, AnEnvelopeOfAnotherStructIsSaidSo) {
  TypedReader<builtin::stock_capital> reader;
  std::vector<builtin::stock_capital> rows(1);
  const TypedStatus status =
      reader.Decode(envelope(50002, R"(["investunit_id"])", "[[1],[2]]"), &rows);
  EXPECT_EQ(status.error, TypedError::kOtherStruct);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.rows.error, RowsError::kStopped);
  EXPECT_EQ(status.rows.rows, 0u);
  EXPECT_EQ(reader.envelope().functionid, 50002);
  EXPECT_TRUE(rows.empty());
  int calls = 0;
  EXPECT_EQ(
      reader.Read(envelope(60001, "[]", "[[]]"), [&](const builtin::stock_capital&) { ++calls; })
          .error,
      TypedError::kOtherStruct);
  EXPECT_EQ(calls, 0);
  EXPECT_STREQ(TypedErrorText(TypedError::kOtherStruct), "the function id names another struct");
}

// A registry whose schema gives a field another type than the generated
// struct has: no row is decoded, and the column is named. A registry
// without that field leaves the member absent.
TEST_F(TypedRowsTest, ARegistryOfAnotherSchemaIsSaidSo) {
  ClassDataType other;
  ASSERT_EQ(other.GetFromString(
                R"({"functionid":[50001],"struct_name":["stock_capital"],"stock_capital":)"
                R"({"fields":["currency_code","investunit_id"],"type":["string","double"]}})"),
            0);
  TypedReader<builtin::stock_capital> reader(other);
  std::vector<builtin::stock_capital> rows;
  TypedStatus status = reader.Decode(envelope(50001, kStockFields, "[[1,2,\"A\"]]"), &rows);
  EXPECT_EQ(status.error, TypedError::kColumnType);
  EXPECT_EQ(status.column, 0u);
  EXPECT_TRUE(rows.empty());

  ClassDataType fewer;
  ASSERT_EQ(fewer.GetFromString(
                R"({"functionid":[50001],"struct_name":["stock_capital"],"stock_capital":)"
                R"({"fields":["currency_code"],"type":["string"]}})"),
            0);
  TypedReader<builtin::stock_capital> fewer_reader(fewer);
  status = fewer_reader.Decode(envelope(50001, kStockFields, "[[1,2,\"A\"]]"), &rows);
  ASSERT_TRUE(status.ok());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].has_investunit_id);
  EXPECT_TRUE(rows[0].has_currency_code);
  // The same columns again, now by the full schema: the pairing follows
  // the types, not only the names.
  TypedReader<builtin::stock_capital> full_reader;
  ASSERT_TRUE(full_reader.Decode(envelope(50001, kStockFields, "[[1,2,\"A\"]]"), &rows).ok());
  EXPECT_TRUE(rows[0].has_investunit_id);
}

TEST_F(TypedRowsTest, StreamingHandsOneStructPerRowAndStops) {
  TypedReader<builtin::stock_capital> reader;
  const std::string text = envelope(50001, kStockFields, R"([[1,1.5,"a"],[2],[3,0,"c"]])");
  std::vector<std::pair<int, std::size_t>> seen;
  TypedStatus status = reader.Read(text, [&](const builtin::stock_capital& row, const Row& cells) {
    seen.emplace_back(row.investunit_id, cells.index);
    EXPECT_EQ(row.has_currency_code, cells.index != 1);  // refilled, not carried over
    return row.investunit_id < 2;
  });
  EXPECT_EQ(status.error, TypedError::kRows);
  EXPECT_EQ(status.rows.error, RowsError::kStopped);
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::size_t>>{{1, 0}, {2, 1}}));

  int sum = 0;
  status = reader.Read(text.c_str(),
                       [&](const builtin::stock_capital& row) { sum += row.investunit_id; });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(sum, 6);
}

TEST_F(TypedRowsTest, ARequestCarriesTheMembersAsText) {
  std::vector<builtin::entrust_info> rows(3);
  rows[0].amount = -12;
  rows[0].has_amount = true;
  rows[0].match_volume = 4294967295u;
  rows[0].has_match_volume = true;
  rows[0].open_price = 1.23457;
  rows[0].has_open_price = true;
  rows[0].prod_code = "a\"b\\c";
  rows[0].has_prod_code = true;
  rows[1].open_price = 0.1;
  rows[1].has_open_price = true;
  rows[2].open_price = 1e21;
  rows[2].has_open_price = true;
  rows[2].amount = 5;  // not present: not sent
  rows[2].levels = 3;  // no row has it: no column

  RPJsonRequest typed;
  typed.data = {{"left", "over", "from", "before", "x"}, {}, {}, {}};
  FillRequest(rows, &typed);
  // The order of the struct, which is the schema's: prod_code, open_price,
  // amount, match_volume.
  RPJsonRequest by_hand;
  by_hand.fields = {"prod_code", "open_price", "amount", "match_volume"};
  by_hand.data = {
      {"a\"b\\c", "1.23457", "-12", "4294967295"}, {"", "0.1", "", ""}, {"", "1e+21", "", ""}};
  EXPECT_EQ(typed.fields, by_hand.fields);
  EXPECT_EQ(typed.data, by_hand.data);
  EXPECT_EQ(typed.PackJson(), by_hand.PackJson());

  rows.clear();
  FillRequest(rows, &typed);
  EXPECT_TRUE(typed.fields.empty());
  EXPECT_TRUE(typed.data.empty());
}

// A double's text reads back as the same double; the integers as theirs.
TEST_F(TypedRowsTest, NumbersAsTextReadBack) {
  const double doubles[] = {0.0,
                            -0.0,
                            1.23457,
                            -0.123455,
                            1e-7,
                            123456789012345.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::min(),
                            1.0 / 3.0};
  std::vector<builtin::stock_capital> rows;
  for (const double d : doubles) {
    builtin::stock_capital row;
    row.enable_balance_t0 = d;
    row.has_enable_balance_t0 = true;
    row.investunit_id = static_cast<int>(rows.size()) * -1000003;
    row.has_investunit_id = true;
    rows.push_back(row);
  }
  rows[0].investunit_id = std::numeric_limits<int>::min();
  RPJsonRequest request;
  FillRequest(rows, &request);
  ASSERT_EQ(request.fields, (std::vector<std::string>{"investunit_id", "enable_balance_t0"}));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(request.data[r][1]);
    EXPECT_EQ(std::strtoll(request.data[r][0].c_str(), nullptr, 10), rows[r].investunit_id);
    const double back = std::strtod(request.data[r][1].c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&back, &rows[r].enable_balance_t0, sizeof back), 0);
  }
  EXPECT_EQ(request.data[1][1], "-0");
}

}  // namespace
