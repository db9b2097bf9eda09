// RowReader and RowTable: the same rows as ResponseField, cell for cell, over
// the edge cases of the row decoding and the wrong kinds; what the reader
// says about each element and where it stopped; members in any order; early
// stops; the table's all-or-nothing decode, accessors and value semantics.
//
// Registry state: the suite loads the built-in schema document into the
// process-wide registry (GetCDT) once, and relies on it holding function ids
// 50001 (investunit_id "int", enable_balance_t0/_t1 "double", currency_code
// "string") and 30010 (amount "long", match_volume "unsigned_int",
// total_buy "unsigned_long", levels "int", prod_code "string", open_price
// "double"), and on it holding no function id 987654. One test uses a
// registry of its own. Log records go to a sink (rows_equality.h), never to
// the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <boost/any.hpp>

#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/rows.h"
#include "testing/rows_equality.h"

namespace {

using rpjson::Cell;
using rpjson::CellType;
using rpjson::Envelope;
using rpjson::EnvelopeMember;
using rpjson::JsonKind;
using rpjson::MemberState;
using rpjson::Row;
using rpjson::RowHandler;
using rpjson::RowReader;
using rpjson::RowsError;
using rpjson::RowsStatus;
using rpjson::RowTable;
using rpjson::rows_equality::LogCapture;
using rpjson::rows_equality::rows_disagreement;

const char kHead[] =
    R"("head":{"type":1,"functionid":50001,"user":"u","timestamp":"t","count":1,"index":0,"guid":"g"})";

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

class RowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(GetCDT()->GetFromString(GetJsonDataFile().c_str()), 0); }
};

// Every case: the reader and the table give what ParseJson + GetValue give
// on a new ResponseField (results, members, rows, absent cells, log records).
TEST_F(RowsTest, AgreeWithGetValue) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"the example row", envelope(50001, kStockFields, R"([[7,1.234567,"CNY"]])")},
      {"a double written as an integer", envelope(50001, kStockFields, "[[1,3,\"x\"]]")},
      {"integers of 30010", envelope(30010, kMarketFields,
                                     "[[4294967303,-1,2147483648,2147483648,3],"
                                     "[18446744073709551615,9223372036854775808,"
                                     "-9223372036854775808,-2147483649,-0.0]]")},
      {"a field the schema lacks",
       envelope(50001, R"(["investunit_id","price","currency_code"])", R"([[1,2.5,"A"]])")},
      {"an unknown function id", envelope(987654, kStockFields, "[[1,2,\"a\"],[]]")},
      {"rows that are not arrays", envelope(50001, R"(["investunit_id"])", "[[1],5,[],{},\"x\"]")},
      {"short and long rows",
       envelope(50001, kStockFields, R"([[1],[1,2],[1,2,"a","extra",[1],{}]])")},
      {"a name given twice", envelope(50001, R"(["currency_code","investunit_id","currency_code"])",
                                      R"([["A",1,"B"],[5,1,"B"],[null,2]])")},
      {"no rows", message(std::string(kHead) +
                          R"(,"body":{"error_no":-5,"error_info":"x","fields":[],"data":[]})")},
      {"a fields element that is not a string",
       envelope(50001, R"([7,"investunit_id",null,["currency_code"],{"a":1},"currency_code"])",
                R"([[1,2,3,4,5,"Z"]])")},
      {"escapes in strings",
       envelope(50001, R"(["currency_code","currency_code","currency_code","currency_code"])",
                R"([["a\"b"],["\\"],["\""],["x\\\"y"],["\u0041"],[""],["\\\\"],)"
                R"(["q\"","\"q"],["\/"]])")},
      {"NUL in names and values",
       envelope(50001, R"(["currency_code\u0000x","currency_code"])", R"([["a\u0000b","c"]])")},
      // Wrong kinds: every kind in every type.
      {"wrong kinds for int",
       envelope(50001, R"(["investunit_id"])",
                R"([[1.5],["7"],[true],[false],[null],[[1]],[{"a":1}],[1e2],[-0]])")},
      {"wrong kinds for double",
       envelope(50001, R"(["enable_balance_t0"])",
                R"([["1.5"],[true],[null],[[1]],[{}],[18446744073709551615],[1e305],)"
                R"([-1.7976931348623157e308],[1.000005],[-0.123455]])")},
      {"wrong kinds for string",
       envelope(50001, R"(["currency_code"])", R"([[1],[1.5],[true],[null],[["a"]],[{}]])")},
      {"wrong kinds for unsigned",
       envelope(30010, R"(["match_volume","total_buy"])", R"([[1.5,"2"],[null,[]],[-1,-2]])")},
      {"head members of other kinds",
       message(R"("head":{"type":2.5,"functionid":"50001","user":7,"timestamp":null,)"
               R"("count":[1],"index":{},"guid":true},"body":{"error_no":0,"error_info":"",)"
               R"("fields":["investunit_id"],"data":[[1]]})")},
      {"error_no and error_info of other kinds",
       message(
           std::string(kHead) +
           R"(,"body":{"error_no":"5","error_info":5,"fields":["investunit_id"],"data":[[1]]})")},
      // Failures, in the order GetValue meets them.
      {"not JSON", envelope(50001, kStockFields, "[[1]")},
      {"empty", ""},
      {"a root that is not an object", "[1,2]"},
      {"no message", "{}"},
      {"message not an object", R"({"message":5})"},
      {"no head", message(R"("body":{})")},
      {"head not an object", message(R"("head":[],"body":{})")},
      {"no guid", message(R"("head":{"type":1,"functionid":50001,"user":"u","timestamp":"t",)"
                          R"("count":1,"index":0},"body":{})")},
      {"no body", message(kHead)},
      {"body not an object", message(std::string(kHead) + R"(,"body":[1])")},
      {"no error_no",
       message(std::string(kHead) + R"(,"body":{"error_info":"","fields":[],"data":[]})")},
      {"no error_info",
       message(std::string(kHead) + R"(,"body":{"error_no":1,"fields":[],"data":[]})")},
      {"no fields",
       message(std::string(kHead) + R"(,"body":{"error_no":1,"error_info":"","data":[[1]]})")},
      {"fields not an array",
       message(std::string(kHead) +
               R"(,"body":{"error_no":1,"error_info":"","fields":{},"data":[]})")},
      {"no data after fields the schema lacks",
       message(std::string(kHead) +
               R"(,"body":{"error_no":1,"error_info":"","fields":["price"]})")},
      {"data not an array",
       message(std::string(kHead) +
               R"(,"body":{"error_no":1,"error_info":"","fields":["price"],"data":{}})")},
      {"beyond the nesting bound", envelope(50001, kStockFields, std::string(600, '['))},
      {"beyond the exponent bound", envelope(50001, kStockFields, "[[1e1000000000]]")},
      {"a NUL ends the text",
       envelope(50001, kStockFields, "[[1]]") + std::string(1, '\0') + "garbage"},
      {"white space after the envelope", envelope(50001, kStockFields, "[[1]]") + " \t\r\n"},
      {"a character after the envelope", envelope(50001, kStockFields, "[[1]]") + "x"},
      // Members in any order, duplicated members.
      {"data before fields",
       message(std::string(kHead) +
               R"(,"body":{"data":[[7,1.234567,"CNY"],[8]],"fields":["investunit_id",)"
               R"("enable_balance_t0","currency_code"],"error_info":"","error_no":0})")},
      {"data before error_no",
       message(
           std::string(kHead) +
           R"(,"body":{"fields":["investunit_id"],"data":[[1]],"error_no":0,"error_info":""})")},
      {"body before head",
       R"({"message":{"body":{"error_no":0,"error_info":"","fields":["investunit_id","price"],)"
       R"("data":[[1,2],[3]]},)" +
           std::string(kHead) + "}}"},
      {"body before an incomplete head",
       R"({"message":{"body":{"error_no":0,"error_info":"","fields":["price"],"data":[[1]]},)"
       R"("head":{"type":1}}})"},
      {"duplicated members",
       R"({"message":{"head":{"type":1,"type":2,"functionid":50001,"functionid":1,"user":"a",)"
       R"("user":"b","timestamp":"t","count":1,"index":0,"guid":"g"},"body":{"error_no":1,)"
       R"("error_no":2,"error_info":"i","fields":["investunit_id"],"fields":["currency_code"],)"
       R"("data":[[1]],"data":[["x"]]},"body":5,"head":7},"message":5})"},
      {"a first member of the wrong kind wins",
       message(std::string(kHead) + R"(,"body":{"error_no":0,"error_info":"","fields":5,)"
                                    R"("fields":["investunit_id"],"data":[[1]]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_disagreement(c.text), "");
  }
}

// The rows' elements at the edges of what the reader takes straight from the
// text (plain strings, integers of up to 18 digits, fractions of up to 15
// digits, literals; the plain names of "fields" and the plain members of
// "head" and "body" too) and what it leaves to the parser: each text agrees
// with GetValue, and a text that is not JSON fails with the error code and
// offset that a document parse gives, read up to its NUL and as a view of
// its bytes.
TEST_F(RowsTest, RowElementsAtTheEdgesOfThePlainScalars) {
  const char kEveryType[] = R"(["investunit_id","enable_balance_t0","currency_code"])";
  const std::string rows[] = {
      // Integers: 18 digits, 19, beyond 64 bits, signs, zeros.
      "[[999999999999999999,1,\"a\"],[-999999999999999999,-1,\"\"]]",
      "[[1000000000000000000,9223372036854775807,\"a\"],[-9223372036854775808]]",
      "[[18446744073709551616,-0,\"x\"],[0,0,\"0\"],[-0,-0.0,\"-0\"]]",
      // Fractions: 15 digits, 16, leading zeros, exponents.
      "[[1,12345678901.2345,\"a\"],[1,123456789012.3456,\"b\"],[1,0.00000000000001]]",
      "[[1,0.000000000000001],[1,-99999999999999.9],[1,-999999999999999.9],[1,1.000005]]",
      "[[1,99999999999999.999],[1,9007199254740993.5],[1,0.12345678901234567890123]]",
      "[[1,1e5],[1,1E+5],[1,1.5e-3],[1,2.50E2],[1e0,0.5],[1,1.0e0]]",
      // Strings: raw bytes, escapes between plain cells, a long one.
      "[[1,2,\"\xff\xfe\xa1\xa1\"],[1,\"a\\\"b\",\"c\\u0041\"],[\"\\n\",2,\"z\"]]",
      "[[1,2,\"" + std::string(100000, 'x') + "\"]]",
      // Literals, containers and white space anywhere in a row.
      "[[true,false,null],[null,true,false]]",
      "[[1,[2,3],\"a\"],[{\"a\":1},2,\"b\"],[1,2,[]],[[],{},\"c\"]]",
      "[ [ 1 , 2.5 , \"a\" ] ,\t[\n]\r, [ \"b\" ],[1\n,\n2\n]]",
      // Not JSON: each a place where the reader hands over to the parser.
      "[[1,]]",
      "[[1 2]]",
      "[[01]]",
      "[[1,2",
      "[[1,",
      "[[\"ab",
      "[[\"a\x01b\"]]",
      "[[tru]]",
      "[[truex]]",
      "[[nul",
      "[[-]]",
      "[[-a]]",
      "[[1.]]",
      "[[1.e5]]",
      "[[.5]]",
      "[[1e]]",
      "[[1,2,3]",
      "[[1,2,3],",
      "[[1],]",
      "[[1]2]",
      "[[1]]]",
      "[[1,2,\"a\"x]]",
      "[[1,\"a\":1]]",
      "[[1,2.5.5]]",
      "[[1,-01]]",
      "[[+1]]",
      "[[1,\"",
  };
  std::vector<std::pair<std::string, std::string>> texts;
  for (const std::string& data : rows) texts.emplace_back(kEveryType, data);
  // The names of "fields" are read the same way.
  for (const char* fields : {
           "[ \"investunit_id\" ,\"currency_code\"\t,\r\n\"enable_balance_t0\" ]",
           R"(["investunit_id","curr\u0065ncy_code","currency_code"])",
           R"(["investunit_id",7,"currency_code",["x"],"enable_balance_t0"])",
           "[\"investunit_id\",\"\xd6\xd0\",\"currency_code\"]",
           R"([])",
           R"([ ])",
           R"(["investunit_id",])",
           R"(["investunit_id" "currency_code"])",
           R"(["investunit_id","currency_code")",
           R"(["investunit_id","currency_code)",
           "[\"investunit_id\",\"a\x1f\"]",
       }) {
    texts.emplace_back(fields, "[[1,2.5,\"a\"]]");
  }
  std::vector<std::string> envelopes;
  for (const auto& [fields, data] : texts) envelopes.push_back(envelope(50001, fields, data));
  // And the members of "head" and "body": each shape as the head (before the
  // members it needs, @) and as the body.
  const std::string head_members =
      R"("functionid":50001,"user":"u","timestamp":"t","count":1,"index":0,"guid":"g")";
  const std::string body_members = R"("error_info":"","fields":["investunit_id"],"data":[[1]])";
  for (const char* shape : {
           R"({ "type" : 1 ,@ })",
           R"({"ty\u0070e":1,@})",
           R"({"type":1,"user":"a\"b","error_info":"\u0041",@})",
           R"({"type":1,"extra":[1,{"type":2}],"more":null,@})",
           R"({"type":true,"type":2,@})",
           R"({"type":1.5e3,"error_no":2.5,@})",
           R"({"type":123456789012345678901,"error_no":-0,@})",
           R"({"type":1,@,})",
           R"({"type":1 @})",
           R"({"type" 1,@})",
           R"({"type":,@})",
           R"({"type":1,@,"x"})",
           R"({"type":1,@,"x":})",
           R"({"type":1,@)",
           R"({"type":1,@,"error_no":7})",
           R"({"error_no":3,"type":1,@ } )",
           R"({,"type":1,@})",
       }) {
    std::string head = shape;
    head.replace(head.find('@'), 1, head_members);
    std::string body = shape;
    body.replace(body.find('@'), 1, body_members);
    envelopes.push_back(
        message(R"("head":)" + head + R"(,"body":{"error_no":0,)" + body_members + "}"));
    envelopes.push_back(message(std::string(kHead) + R"(,"body":)" + body));
  }
  for (const char* empty : {"{}", "{ }", "{\t}"}) {
    envelopes.push_back(message(R"("head":)" + std::string(empty) + ",\"body\":{}"));
    envelopes.push_back(message(std::string(kHead) + R"(,"body":)" + empty));
  }
  // Texts that end inside a literal, in the head and in a row: the reader
  // may look no further than the text goes (ASan sees a read past its end).
  for (const char* cut : {R"({"message":{"head":{"type":1,"functionid":t)",
                          R"({"message":{"head":{"type":f)", R"({"message":{"head":{"type":nu)"}) {
    envelopes.emplace_back(cut);
  }
  for (const char* literal : {"t", "fals", "n"}) {
    const std::string whole = envelope(50001, kEveryType, "[[1,2,\"a\"],[@]]");
    envelopes.push_back(whole.substr(0, whole.find('@')) + literal);
  }
  for (const std::string& text : envelopes) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_EQ(rows_disagreement(text), "");
    rapidjson::Document document;
    document.Parse(text.c_str());
    RowReader reader;
    const std::vector<char> bytes(text.begin(), text.end());
    for (const RowsStatus& status :
         {reader.Read(text, [](const Row&) {}),
          reader.Read(std::string_view(bytes.data(), bytes.size()), [](const Row&) {})}) {
      if (!document.HasParseError()) {
        EXPECT_NE(status.error, RowsError::kSyntax);
        continue;
      }
      EXPECT_EQ(status.error, RowsError::kSyntax);
      EXPECT_EQ(status.parse_error, document.GetParseError());
      EXPECT_EQ(status.offset, document.GetErrorOffset());
    }
  }
}

// Collects what the reader delivers, cells copied out of the call.
struct Delivered {
  struct SeenCell {
    Cell cell;
    std::string json_string;
    std::string string_value;
  };
  std::vector<std::vector<SeenCell>> rows;
  std::vector<Row> row_info;
  int columns_calls = 0;
};

RowsStatus read_all(RowReader& reader, const std::string& text, Delivered* out) {
  struct Handler : rpjson::RowHandler {
    Delivered* out;
    bool OnColumns(const Envelope&) override {
      ++out->columns_calls;
      return true;
    }
    bool OnRow(const Row& row) override {
      std::vector<Delivered::SeenCell> cells;
      for (const Cell& cell : row) {
        cells.push_back({cell, std::string(cell.json_string), std::string(cell.string_value)});
      }
      out->rows.push_back(std::move(cells));
      out->row_info.push_back(row);
      return true;
    }
  } handler;
  handler.out = out;
  return reader.Read(text, handler);
}

TEST_F(RowsTest, CellsGiveTheTypedValueAndTheElementAsParsed) {
  LogCapture logs;
  RowReader reader;
  Delivered got;
  const std::string text = envelope(30010, kMarketFields,
                                    "[[4294967303,-1,2147483648,2147483648,\"3\"],"
                                    "[18446744073709551615,1.5,null,-2147483649]]");
  const RowsStatus status = read_all(reader, text, &got);
  ASSERT_TRUE(status.ok()) << rpjson::RowsErrorText(status.error);
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.columns_calls, 1);

  const auto& first = got.rows[0];
  ASSERT_EQ(first.size(), 5u);
  // "long": an int of the low 32 bits, and the integer as parsed.
  EXPECT_EQ(first[0].cell.type, CellType::kInt);
  EXPECT_TRUE(first[0].cell.present);
  EXPECT_EQ(first[0].cell.int_value, 7);
  EXPECT_EQ(first[0].cell.kind, JsonKind::kInt64);
  EXPECT_EQ(first[0].cell.json_int64, 4294967303LL);
  EXPECT_EQ(first[1].cell.type, CellType::kUnsigned);
  EXPECT_EQ(first[1].cell.unsigned_value, 4294967295u);
  EXPECT_EQ(first[2].cell.unsigned_value, 2147483648u);
  EXPECT_EQ(first[3].cell.int_value, -2147483647 - 1);
  // A string in a "double" column: absent, the string kept as parsed.
  EXPECT_EQ(first[4].cell.type, CellType::kDouble);
  EXPECT_FALSE(first[4].cell.present);
  EXPECT_EQ(first[4].cell.kind, JsonKind::kString);
  EXPECT_EQ(first[4].json_string, "3");
  EXPECT_TRUE(first[4].cell.ToAny().empty());

  const auto& second = got.rows[1];
  EXPECT_EQ(second[0].cell.kind, JsonKind::kUint64);
  EXPECT_EQ(second[0].cell.json_uint64, 18446744073709551615ULL);
  EXPECT_EQ(second[0].cell.int_value, -1);
  EXPECT_EQ(second[1].cell.kind, JsonKind::kDouble);
  EXPECT_FALSE(second[1].cell.present);
  EXPECT_EQ(second[1].cell.json_double, 1.5);
  EXPECT_EQ(second[2].cell.kind, JsonKind::kNull);
  EXPECT_EQ(second[3].cell.int_value, 2147483647);
  // The row ends before the last column.
  EXPECT_EQ(second[4].cell.kind, JsonKind::kNone);
  EXPECT_FALSE(second[4].cell.present);
  EXPECT_EQ(got.row_info[1].element_count, 4u);
  EXPECT_EQ(text[got.row_info[1].offset], '[');
  EXPECT_EQ(text.compare(got.row_info[1].offset, 5, "[1844"), 0);
  EXPECT_TRUE(logs.Take().empty());
}

TEST_F(RowsTest, ColumnsSayWhatTheSchemaLacksAndWhatRepeats) {
  LogCapture logs;
  RowReader reader;
  Delivered got;
  const RowsStatus status = read_all(
      reader, envelope(50001, R"(["currency_code","price",7,"currency_code"])", R"([[5,1,2,"B"]])"),
      &got);
  ASSERT_TRUE(status.ok());
  const std::vector<rpjson::Column>& columns = reader.envelope().columns;
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].type_name, "string");
  EXPECT_TRUE(columns[0].in_schema);
  EXPECT_FALSE(columns[0].duplicate);
  EXPECT_EQ(columns[1].name, "price");
  EXPECT_FALSE(columns[1].in_schema);
  EXPECT_EQ(columns[1].type, CellType::kNone);
  EXPECT_FALSE(columns[2].name_is_string);
  EXPECT_FALSE(columns[2].in_schema);
  EXPECT_TRUE(columns[3].duplicate);
  // The first currency_code is a number: the second one is stored.
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_FALSE(got.rows[0][0].cell.present);
  EXPECT_TRUE(got.rows[0][3].cell.present);
  EXPECT_EQ(got.rows[0][3].string_value, "B");
  const std::vector<std::string> records = logs.Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "main:type_now.empty();functionid:50001,price-->empty");
}

TEST_F(RowsTest, StatusSaysWhereTheEnvelopeBroke) {
  struct Case {
    const char* name;
    std::string text;
    RowsError error;
    std::size_t offset;
    EnvelopeMember member;
  };
  const std::string stock = envelope(50001, kStockFields, "[[1]]");
  const Case cases[] = {
      {"complete", stock, RowsError::kNone, 0, EnvelopeMember::kType},
      {"cut short", stock.substr(0, 20), RowsError::kSyntax, 20, EnvelopeMember::kType},
      {"too deep", "[" + std::string(600, '['), RowsError::kTooDeep, 512, EnvelopeMember::kType},
      {"exponent", "[1, 2e9999999999]", RowsError::kNumberTooLarge, 4, EnvelopeMember::kType},
      {"not an envelope", "[1]", RowsError::kNotEnvelope, 0, EnvelopeMember::kType},
      {"no head", message(R"("body":{})"), RowsError::kNoHead, 0, EnvelopeMember::kType},
      {"no count",
       message(R"("head":{"type":1,"functionid":1,"user":"u","timestamp":"t","index":0})"),
       RowsError::kHeadMember, 0, EnvelopeMember::kCount},
      {"no body", message(kHead), RowsError::kNoBody, 0, EnvelopeMember::kType},
      {"body not an object", message(std::string(kHead) + R"(,"body":1)"),
       RowsError::kBodyNotObject, 0, EnvelopeMember::kType},
      {"no data",
       message(std::string(kHead) + R"(,"body":{"error_no":1,"error_info":"","fields":[]})"),
       RowsError::kNoData, 0, EnvelopeMember::kType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowReader reader;
    const RowsStatus status = reader.Read(c.text, [](const Row&) {});
    EXPECT_EQ(status.error, c.error) << rpjson::RowsErrorText(status.error);
    EXPECT_EQ(status.offset, c.offset);
    if (c.error == RowsError::kHeadMember) {
      EXPECT_EQ(status.member, c.member);
    }
    if (c.error == RowsError::kSyntax) {
      EXPECT_EQ(status.parse_error, rapidjson::kParseErrorObjectMissName);
    }
  }
}

TEST_F(RowsTest, MemberStatesTellAbsentFromOtherKinds) {
  RowReader reader;
  reader.Read(message(R"("head":{"type":"1","functionid":50001,"user":"u"},"body":{})"),
              [](const Row&) {});
  const Envelope& e = reader.envelope();
  EXPECT_EQ(e.state(EnvelopeMember::kType), MemberState::kOtherKind);
  EXPECT_EQ(e.state(EnvelopeMember::kFunctionid), MemberState::kStored);
  EXPECT_EQ(e.state(EnvelopeMember::kTimestamp), MemberState::kAbsent);
  // ParseJson stores type, functionid and user before it misses timestamp.
  EXPECT_EQ(e.type, 0);
  EXPECT_EQ(e.functionid, 50001);
  EXPECT_EQ(e.user, "u");
  EXPECT_STREQ(rpjson::EnvelopeMemberName(EnvelopeMember::kErrorInfo), "error_info");
}

TEST_F(RowsTest, RowsComeInOrderWhateverTheOrderOfMembers) {
  const std::string rows = R"([[7,1.234567,"CNY"],5,[8]])";
  const std::string body = R"("body":{"error_no":0,"error_info":"","fields":)" +
                           std::string(kStockFields) + R"(,"data":)" + rows + "}";
  const std::string late_data = R"("body":{"data":)" + rows +
                                R"(,"error_no":0,"error_info":"","fields":)" +
                                std::string(kStockFields) + "}";
  const std::string texts[] = {message(std::string(kHead) + "," + body),
                               message(std::string(kHead) + "," + late_data),
                               message(body + "," + kHead), message(late_data + "," + kHead)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    RowReader reader;
    Delivered got;
    ASSERT_TRUE(read_all(reader, text, &got).ok());
    EXPECT_EQ(got.columns_calls, 1);
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[0][2].string_value, "CNY");
    EXPECT_EQ(got.rows[0][1].cell.double_value, 1.23457);
    EXPECT_EQ(got.row_info[1].data_index, 2u);
    EXPECT_EQ(got.rows[1][0].cell.int_value, 8);
    EXPECT_EQ(text.compare(got.row_info[1].offset, 3, "[8]"), 0);
  }
}

// The status counts every element of "data", rows or not, also those after
// the last row, so that a host can tell what gave no row; where the read
// broke off or stopped, those read until then.
TEST_F(RowsTest, StatusCountsTheElementsOfData) {
  struct Case {
    const char* name;
    std::string text;
    RowsError error;
    std::size_t rows;
    std::size_t data_elements;
  };
  const std::string late_data = message(
      std::string(kHead) + R"(,"body":{"data":[[1],5,[2],"x"],"error_no":0,"error_info":"",)"
                           R"("fields":["investunit_id"]})");
  const std::string broken = envelope(50001, kStockFields, "[[1],7,[2],[3]]");
  const Case cases[] = {
      {"rows only", envelope(50001, kStockFields, "[[1],[2]]"), RowsError::kNone, 2, 2},
      {"no element", envelope(50001, kStockFields, "[]"), RowsError::kNone, 0, 0},
      {"between rows", envelope(50001, kStockFields, "[[1],5,[2]]"), RowsError::kNone, 2, 3},
      {"after the last row", envelope(50001, kStockFields, R"([[1],5,{},"x",[[]],null])"),
       RowsError::kNone, 2, 6},
      {"no row at all", envelope(50001, kStockFields, R"([5,{"a":[1]},true])"), RowsError::kNone, 0,
       3},
      {"data before fields", late_data, RowsError::kNone, 2, 4},
      {"broken off in data", broken.substr(0, broken.find("[3]")), RowsError::kSyntax, 2, 3},
      {"no data",
       message(std::string(kHead) + R"(,"body":{"error_no":1,"error_info":"","fields":[]})"),
       RowsError::kNoData, 0, 0},
      {"data not an array",
       message(std::string(kHead) +
               R"(,"body":{"error_no":1,"error_info":"","fields":[],"data":{"a":5}})"),
       RowsError::kNoData, 0, 0},
  };
  RowReader reader;  // one for all: no count is carried over
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RowsStatus status = reader.Read(c.text, [](const Row&) {});
    EXPECT_EQ(status.error, c.error) << rpjson::RowsErrorText(status.error);
    EXPECT_EQ(status.rows, c.rows);
    EXPECT_EQ(status.data_elements, c.data_elements);
    if (c.error == RowsError::kNone) {
      EXPECT_EQ(rows_disagreement(c.text), "");
      RowTable table;
      EXPECT_EQ(table.Decode(c.text).data_elements, c.data_elements);
    }
  }
  // A stop at a row counts the elements up to it, that row included.
  const RowsStatus stopped = reader.Read(envelope(50001, kStockFields, "[5,6,[1],7,[2]]"),
                                         [](const Row&) { return false; });
  EXPECT_EQ(stopped.error, RowsError::kStopped);
  EXPECT_EQ(stopped.data_elements, 3u);
}

TEST_F(RowsTest, TheHandlerStopsTheRead) {
  const std::string text = envelope(50001, kStockFields, "[[1],[2],[3]]");
  RowReader reader;
  int seen = 0;
  RowsStatus status =
      reader.Read(text, [&seen](const Row& row) { return ++seen < 2 && row.index < 5; });
  EXPECT_EQ(status.error, RowsError::kStopped);
  EXPECT_EQ(status.rows, 2u);
  EXPECT_EQ(seen, 2);

  struct StopAtColumns : rpjson::RowHandler {
    bool OnColumns(const Envelope& envelope) override { return envelope.columns.size() != 3; }
    bool OnRow(const Row&) override {
      ADD_FAILURE() << "a row after the stop";
      return true;
    }
  } stop_at_columns;
  status = reader.Read(text, stop_at_columns);
  EXPECT_EQ(status.error, RowsError::kStopped);
  EXPECT_EQ(status.rows, 0u);
  // The same reader reads on afterwards.
  status = reader.Read(text, [](const Row&) {});
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.rows, 3u);
}

TEST_F(RowsTest, OneReaderReadsEnvelopeAfterEnvelope) {
  RowReader reader;
  Delivered wide;
  ASSERT_TRUE(
      read_all(reader, envelope(50001, kStockFields, R"([[1,2,"a long string value"]])"), &wide)
          .ok());
  Delivered narrow;
  ASSERT_TRUE(
      read_all(reader, envelope(50001, R"(["currency_code"])", "[[\"b\"],[]]"), &narrow).ok());
  ASSERT_EQ(narrow.rows.size(), 2u);
  ASSERT_EQ(narrow.rows[0].size(), 1u);
  EXPECT_EQ(narrow.rows[0][0].string_value, "b");
  EXPECT_EQ(narrow.rows[1][0].cell.kind, JsonKind::kNone);
  EXPECT_EQ(reader.envelope().columns.size(), 1u);
  // A failed read leaves the envelope of the failure, not of the last one.
  EXPECT_EQ(reader.Read("[1]", [](const Row&) {}).error, RowsError::kNotEnvelope);
  EXPECT_TRUE(reader.envelope().columns.empty());
  EXPECT_EQ(reader.envelope().functionid, -1);
}

TEST_F(RowsTest, TheTextEndsWhereTheViewEnds) {
  // A buffer of exactly the envelope's bytes, without a NUL after them: the
  // reader must not look past its end (ASan would see it).
  const std::string text = envelope(50001, kStockFields, R"([[1,2,"x"]])");
  std::vector<char> exact(text.begin(), text.end());
  RowReader reader;
  EXPECT_TRUE(reader.Read(std::string_view(exact.data(), exact.size()), [](const Row&) {}).ok());
  // A view of the front of a longer text sees only the front.
  const std::string longer = text + "{\"more\":1}";
  EXPECT_TRUE(reader.Read(std::string_view(longer).substr(0, text.size()), [](const Row&) {}).ok());
  EXPECT_EQ(reader.Read(longer, [](const Row&) {}).error, RowsError::kSyntax);
  // An empty view, even one without any data, is an empty text.
  EXPECT_EQ(reader.Read(std::string_view(), [](const Row&) {}).error, RowsError::kSyntax);
  RowTable table;
  EXPECT_EQ(table.Decode(std::string_view()).error, RowsError::kSyntax);
  EXPECT_EQ(table.Decode(static_cast<const char*>(nullptr)).error, RowsError::kSyntax);
  // The guard's full scan (an exponent of ten digits brings it on) stops at
  // the end of a view too, after a string, a bracket or a number.
  for (const char* tail : {"[\"1e0000000001\"", "[1e0000000001,2", "[[1e0000000001]"}) {
    const std::string front(tail);
    std::vector<char> bytes(front.begin(), front.end());
    EXPECT_EQ(reader.Read(std::string_view(bytes.data(), bytes.size()), [](const Row&) {}).error,
              RowsError::kSyntax);
  }
  // A guard violation past the view is not seen either.
  const std::string deep = text + std::string(600, '[');
  EXPECT_TRUE(reader.Read(std::string_view(deep).substr(0, text.size()), [](const Row&) {}).ok());
}

TEST_F(RowsTest, ARegistryOfItsOwn) {
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(
                R"({"functionid":[7],"struct_name":["s"],)"
                R"("s":{"fields":["a","b","c"],"type":["unsigned_long","Null","string"]}})"),
            0);
  RowReader reader(registry);
  Delivered got;
  ASSERT_TRUE(
      read_all(reader, envelope(7, R"(["a","b","c","investunit_id"])", "[[-1,2,\"s\",4]]"), &got)
          .ok());
  const std::vector<rpjson::Column>& columns = reader.envelope().columns;
  EXPECT_EQ(columns[0].type, CellType::kUnsigned);
  EXPECT_EQ(columns[1].type_name, "Null");
  EXPECT_TRUE(columns[1].in_schema);
  EXPECT_EQ(columns[1].type, CellType::kNone);
  EXPECT_FALSE(columns[3].in_schema);  // only in the process-wide registry's schema
  EXPECT_EQ(got.rows[0][0].cell.unsigned_value, 4294967295u);

  RowTable table(registry);
  ASSERT_TRUE(table.Decode(envelope(7, R"(["a","c"])", "[[5,\"s\"]]")).ok());
  EXPECT_EQ(boost::any_cast<unsigned int>(table.any_at(0, "a")), 5u);
}

// A reader remembers what "fields" resolved to; each case below must give
// what a new reader gives, right after a read that could leave a plan
// behind: the same fields (the plan reused, its log records written
// again), a schema load, another function id, fields that differ only in
// how their bytes split, and a read that failed.
TEST_F(RowsTest, AReaderReusesItsColumnPlanOnlyWhileSchemaIdAndFieldsStay) {
  ClassDataType registry;
  const std::string schema_a = R"({"functionid":[7,8],"struct_name":["s","t"],)"
                               R"("s":{"fields":["a","b","ab"],"type":["int","string","double"]},)"
                               R"("t":{"fields":["a"],"type":["string"]}})";
  const std::string schema_b =
      R"({"functionid":[7],"struct_name":["s"],"s":{"fields":["a"],"type":["double"]}})";
  ASSERT_EQ(registry.GetFromString(schema_a.c_str()), 0);
  RowReader warm(registry);
  const auto types_of = [](const RowReader& reader) {
    std::vector<std::pair<std::string, CellType>> types;
    for (const rpjson::Column& column : reader.envelope().columns) {
      types.emplace_back(column.name, column.type);
    }
    return types;
  };
  using Types = std::vector<std::pair<std::string, CellType>>;
  const auto expect_as_new = [&](const std::string& text, const char* step) -> Types {
    SCOPED_TRACE(step);
    LogCapture logs;
    Delivered warm_rows;
    const RowsStatus warm_status = read_all(warm, text, &warm_rows);
    const std::vector<std::string> warm_logs = logs.Take();
    RowReader fresh(registry);
    Delivered fresh_rows;
    const RowsStatus fresh_status = read_all(fresh, text, &fresh_rows);
    EXPECT_EQ(warm_status.error, fresh_status.error);
    EXPECT_EQ(types_of(warm), types_of(fresh));
    EXPECT_EQ(warm_logs, logs.Take());
    EXPECT_EQ(warm_rows.rows.size(), fresh_rows.rows.size());
    for (std::size_t r = 0; r < warm_rows.rows.size() && r < fresh_rows.rows.size(); ++r) {
      EXPECT_EQ(warm_rows.rows[r].size(), fresh_rows.rows[r].size());
      for (std::size_t j = 0; j < warm_rows.rows[r].size() && j < fresh_rows.rows[r].size(); ++j) {
        EXPECT_EQ(warm_rows.rows[r][j].cell.present, fresh_rows.rows[r][j].cell.present);
        EXPECT_EQ(warm_rows.rows[r][j].cell.ToAny().type(),
                  fresh_rows.rows[r][j].cell.ToAny().type());
      }
    }
    return types_of(warm);
  };
  const std::string text = envelope(7, R"(["a","b","zz"])", R"([[1,"x",2]])");
  const Types first = expect_as_new(text, "first read");
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].second, CellType::kInt);
  expect_as_new(text, "the same fields again");
  ASSERT_EQ(registry.GetFromString(schema_b.c_str()), 0);
  EXPECT_EQ(expect_as_new(text, "after a schema load")[0].second, CellType::kDouble);
  ASSERT_EQ(registry.GetFromString(schema_a.c_str()), 0);
  expect_as_new(text, "the first schema again");
  EXPECT_EQ(
      expect_as_new(envelope(8, R"(["a","b","zz"])", R"([["y","x",2]])"), "another id")[0].second,
      CellType::kString);
  expect_as_new(envelope(7, R"(["ab"])", "[[1.5]]"), "one name of the same bytes");
  expect_as_new(envelope(7, R"(["a","b"])", R"([[1,"x"]])"), "a name fewer");
  expect_as_new(envelope(7, R"(["a\u0000b","b"])", R"([[1,"x"]])"), "a name cut at its NUL");
  expect_as_new(envelope(7, R"([1,"a","b"])", R"([[0,1,"x"]])"), "an element that is no name");
  expect_as_new(envelope(7, R"(["a","b","zz"])", "[[1,"), "a read that fails in the rows");
  expect_as_new(text, "after the failure");
  expect_as_new("[1]", "not an envelope");
  expect_as_new(text, "after that");

  // Interleaved: more distinct "fields" than a reader keeps plans for, of
  // both ids, a body before its head (the function id unknown while
  // "fields" is read), the same fields under the other id, in a shuffled
  // order and across schema loads.
  std::vector<std::string> texts;
  for (int k = 0; k < 12; ++k) {
    const std::string extra = "\"x" + std::to_string(k) + "\"";
    texts.push_back(envelope(7, "[\"a\",\"b\"," + extra + "]", R"([[1,"x",2]])"));
    texts.push_back(envelope(8, "[" + extra + ",\"a\"]", R"([[3,"y"]])"));
    texts.push_back(envelope(8, "[\"a\",\"b\"," + extra + "]", R"([["z",1,2]])"));
  }
  texts.push_back(message(R"("body":{"error_no":0,"error_info":"","fields":["a","b","x1"],)"
                          R"("data":[[2,"w",3]]},)" +
                          head(7)));
  texts.push_back(message(R"("body":{"error_no":0,"error_info":"","fields":["a","b","x1"],)"
                          R"("data":[[2,"w",3]]},)" +
                          head(8)));
  std::uint32_t next = 12345;
  for (int step = 0; step < 400; ++step) {
    next = next * 1103515245u + 12345u;
    const std::size_t pick = (next >> 8) % texts.size();
    if (step == 150) {
      ASSERT_EQ(registry.GetFromString(schema_b.c_str()), 0);
    }
    if (step == 300) {
      ASSERT_EQ(registry.GetFromString(schema_a.c_str()), 0);
    }
    expect_as_new(texts[pick], ("interleaved, step " + std::to_string(step)).c_str());
  }
}

TEST_F(RowsTest, CellTypeOfTheSixTypeNames) {
  EXPECT_EQ(rpjson::CellTypeOf("int"), CellType::kInt);
  EXPECT_EQ(rpjson::CellTypeOf("long"), CellType::kInt);
  EXPECT_EQ(rpjson::CellTypeOf("unsigned_int"), CellType::kUnsigned);
  EXPECT_EQ(rpjson::CellTypeOf("unsigned_long"), CellType::kUnsigned);
  EXPECT_EQ(rpjson::CellTypeOf("double"), CellType::kDouble);
  EXPECT_EQ(rpjson::CellTypeOf("string"), CellType::kString);
  EXPECT_EQ(rpjson::CellTypeOf("String"), CellType::kNone);
  EXPECT_EQ(rpjson::CellTypeOf("Null"), CellType::kNone);
}

TEST_F(RowsTest, TableColumnsAndCells) {
  LogCapture logs;
  RowTable table;
  const RowsStatus status = table.Decode(envelope(
      50001, R"(["currency_code","investunit_id","price","currency_code","enable_balance_t0"])",
      R"([["",1,9,"x",2.5],[7,2,9,"second",1.234567],["third"],[],["a\u0000b",4]])"));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.rows, 5u);
  ASSERT_EQ(table.row_count(), 5u);
  EXPECT_EQ(table.column_count(), 5u);
  EXPECT_EQ(table.FindColumn("currency_code"), 0u);
  EXPECT_EQ(table.FindColumn("price"), 2u);
  EXPECT_EQ(table.FindColumn("nothing"), RowTable::npos);
  EXPECT_EQ(table.column(2).type, CellType::kNone);

  // Strings: empty, absent, after an absent one, cut at a NUL.
  EXPECT_TRUE(table.present(0, 0));
  EXPECT_EQ(table.string_at(0, 0), "");
  // The name comes twice: a later column is absent where the first is present.
  EXPECT_FALSE(table.present(0, 3));
  EXPECT_EQ(table.string_at(0, 3), "");
  EXPECT_FALSE(table.present(1, 0));
  EXPECT_EQ(table.string_at(1, 0), "");
  EXPECT_EQ(table.string_at(1, 3), "second");
  EXPECT_EQ(table.string_at(2, 0), "third");
  EXPECT_FALSE(table.present(3, 0));
  EXPECT_EQ(table.string_at(4, 0), "a");
  // The name given twice: ValueRow keeps the first stored.
  EXPECT_EQ(boost::any_cast<std::string>(table.any_at(0, "currency_code")), "");
  EXPECT_EQ(boost::any_cast<std::string>(table.any_at(1, "currency_code")), "second");
  EXPECT_TRUE(table.any_at(3, "currency_code").empty());
  EXPECT_TRUE(table.any_at(0, "price").empty());
  EXPECT_EQ(table.value_row(1).size(), 3u);
  // Typed getters: 0 for absent cells and for another type.
  EXPECT_EQ(table.int_at(1, 1), 2);
  EXPECT_EQ(table.int_at(2, 1), 0);
  EXPECT_EQ(table.int_at(1, 4), 0);
  EXPECT_EQ(table.double_at(1, 4), 1.23457);
  EXPECT_EQ(table.unsigned_at(1, 1), 0u);
  EXPECT_EQ(table.string_at(1, 1), "");
  EXPECT_FALSE(table.present(0, 2));
  ASSERT_EQ(logs.Take().size(), 1u);  // price
}

TEST_F(RowsTest, TableIsAllOrNothingAndAValue) {
  LogCapture logs;
  RowTable table;
  ASSERT_TRUE(table.Decode(envelope(50001, kStockFields, R"([[1,2,"a"],[3,4,"b"]])")).ok());
  const RowTable copy = table;
  // A failure after rows leaves the table as it was.
  EXPECT_EQ(table.Decode(envelope(50001, kStockFields, "[[5],[6]").c_str()).error,
            RowsError::kSyntax);
  EXPECT_EQ(table.Decode("{}").error, RowsError::kNotEnvelope);
  ASSERT_EQ(table.row_count(), 2u);
  EXPECT_EQ(table.string_at(1, 2), "b");

  // Copies and moves share nothing.
  RowTable moved = std::move(table);
  EXPECT_EQ(moved.string_at(0, 2), "a");
  RowTable assigned;
  assigned = copy;
  ASSERT_TRUE(moved.Decode(envelope(50001, R"(["investunit_id"])", "[[9]]")).ok());
  EXPECT_EQ(moved.row_count(), 1u);
  EXPECT_EQ(assigned.row_count(), 2u);
  EXPECT_EQ(assigned.string_at(1, 2), "b");
  EXPECT_EQ(copy.int_at(1, 0), 3);
  table = std::move(assigned);
  EXPECT_EQ(table.int_at(0, 0), 1);

  // An envelope without rows still gives its columns.
  RowTable empty;
  ASSERT_TRUE(empty.Decode(envelope(50001, kStockFields, "[5]")).ok());
  EXPECT_EQ(empty.row_count(), 0u);
  EXPECT_EQ(empty.column_count(), 3u);
}

// A table decodes into the buffers of its earlier contents (and of other
// tables on the thread): whatever came before, each decode gives what a new
// table gives, and a copy made before a later decode keeps its own cells.
// A table decoded again by the process-wide registry (whose reader keeps its
// column plan from table to table) follows a schema load: the columns, their
// types and the cells are those of the new schema.
TEST_F(RowsTest, AReusedTableFollowsASchemaLoad) {
  LogCapture logs;
  const std::string text = envelope(424242, R"(["p","q"])", R"([[1,"x"],[2,"y"]])");
  RowTable reused;
  ASSERT_TRUE(reused.Decode(text).ok());
  EXPECT_EQ(reused.column(0).type, CellType::kNone);  // an id the schema does not hold yet
  EXPECT_FALSE(reused.present(0, 0));
  ASSERT_EQ(GetCDT()->GetFromString(R"({"functionid":[424242],"struct_name":["probe"],)"
                                    R"("probe":{"fields":["p","q"],"type":["int","string"]}})"),
            0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(reused.Decode(text).ok());
    EXPECT_EQ(rows_disagreement(text), "");
    RowTable fresh;
    ASSERT_TRUE(fresh.Decode(text).ok());
    ASSERT_EQ(reused.row_count(), 2u);
    EXPECT_EQ(reused.column(0).type, CellType::kInt);
    EXPECT_EQ(reused.int_at(1, 0), 2);
    EXPECT_EQ(reused.string_at(1, 1), "y");
    for (std::size_t r = 0; r < reused.row_count(); ++r) {
      EXPECT_TRUE(rpjson::rows_equality::same_row(reused.value_row(r), fresh.value_row(r)));
    }
  }
  logs.Take();
}

TEST_F(RowsTest, ATableDecodedAgainGivesWhatANewOneGives) {
  LogCapture logs;
  // Strings, an int, strings, a double and a string; stock_code twice.
  const char kOrderFields[] =
      R"(["market_no","stock_code","entrust_no","revoke_cause","stock_code",)"
      R"("entrust_price","algo_ordid"])";
  std::string many = "[";
  for (int i = 0; i < 300; ++i) {
    many += (i ? ",[" : "[") + std::to_string(i) + ",1.5,\"name " + std::to_string(i) + "\"]";
  }
  many += "]";
  const std::string texts[] = {
      envelope(50001, kStockFields, many),
      envelope(50001, kStockFields, R"([[1,2,"a"]])"),
      envelope(30010, kMarketFields, "[[1,2,3,4,5.5],[6]]"),
      envelope(50001, kStockFields, "[[1,2,"),  // fails: the table stays
      envelope(50001, kStockFields, "[]"),
      envelope(50001, R"(["currency_code","investunit_id"])",
               R"([["x",1],[],["a long string value"]])"),
      envelope(50001, kStockFields, many),
      envelope(50001, kStockFields, R"([[1,2,"a"]])"),
      // Several string columns, each present or absent (of another kind,
      // past the row's end, escaped, a repeated name) in every order.
      envelope(50010, kOrderFields,
               R"([["1","600000",1,"r","x",2.5,"a"],[5,"s",null,"r2",7,"","\"q\""],)"
               R"([["n"],"",1.5,[],"t"],[],["only"],[1,2,3,4,5,6,"last"],)"
               R"(["e\u0041","\\",2,"c","d\n",1,"o"]])"),
      // The same columns with other rows: the columns' plan is kept.
      envelope(50010, kOrderFields, R"([["2","1",9,"x","y",0.5,"z"],[null,null]])"),
      envelope(50010, kOrderFields, R"([["2","1",9,"x","y",0.5,"z"],[null,null]]x)"),
      envelope(50010, kOrderFields, "[]"),
  };
  RowTable reused;
  std::vector<RowTable> copies;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 160));
    RowTable fresh;
    const RowsStatus fresh_status = fresh.Decode(text);
    const RowTable before = reused;
    const RowsStatus status = reused.Decode(text);
    EXPECT_EQ(status.error, fresh_status.error);
    const RowTable& expected = status.ok() ? fresh : before;
    ASSERT_EQ(reused.row_count(), expected.row_count());
    ASSERT_EQ(reused.column_count(), expected.column_count());
    for (std::size_t r = 0; r < reused.row_count(); ++r) {
      EXPECT_TRUE(rpjson::rows_equality::same_row(reused.value_row(r), expected.value_row(r)));
    }
    copies.push_back(reused);
  }
  // The copies still hold what the table held when each was made.
  ASSERT_EQ(copies.size(), 12u);
  EXPECT_EQ(copies[8].string_at(1, 6), "\"q\"");
  EXPECT_EQ(copies[8].string_at(2, 1), "");
  EXPECT_EQ(copies[8].string_at(4, 0), "only");
  EXPECT_EQ(copies[8].string_at(6, 1), "\\");
  EXPECT_EQ(copies[10].row_count(), 2u);  // the failure kept the rows before it
  EXPECT_EQ(copies[0].row_count(), 300u);
  EXPECT_EQ(copies[0].string_at(299, 2), "name 299");
  EXPECT_EQ(copies[1].string_at(0, 2), "a");
  EXPECT_EQ(copies[2].int_at(0, 0), 1);
  EXPECT_EQ(copies[3].row_count(), 2u);  // the failure kept 30010's rows
  EXPECT_EQ(copies[5].string_at(2, 0), "a long string value");
}

}  // namespace

namespace {

// Every view of every cell, read byte by byte during the call: under ASan a
// view into a buffer that a later string of the row (or of an earlier row)
// moved is a heap-use-after-free. Returns what the handler found wrong.
std::string read_every_view(const std::function<RowsStatus(RowHandler&)>& read) {
  struct Touch : RowHandler {
    std::string problem;
    bool OnRow(const Row& row) override {
      for (const Cell& cell : row) {
        unsigned sum = 0;
        for (const char c : cell.json_string) sum += static_cast<unsigned char>(c);
        for (const char c : cell.string_value) sum += static_cast<unsigned char>(c);
        sink += sum;
        if (cell.kind != JsonKind::kString && !cell.json_string.empty()) {
          problem = "row " + std::to_string(row.index) + ": a view in a cell that holds no string";
        }
        if (cell.type != CellType::kString && !cell.string_value.empty()) {
          problem = "row " + std::to_string(row.index) + ": string_value in a non-string column";
        }
      }
      return true;
    }
    unsigned sink = 0;
  } touch;
  read(touch);
  return touch.problem;
}

}  // namespace

// Escaped strings are staged in a buffer that grows as a row's strings come
// in; no view of a cell may point into an earlier state of it, in any row,
// whatever the cell holds now, for each form of text and a fresh reader.
TEST_F(RowsTest, EveryViewOfEveryCellIsValidDuringTheCall) {
  const std::string long_escaped = "\\u00e9" + std::string(40, 'x') + "\\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"escaped strings and an exponent pattern inside a string (the guard's scan runs)",
       message(std::string(kHead) +
               R"(,"body":{"error_info":"","error_no":7,"fields":["","","","","","","",""],)"
               R"("data":[["\u00e9 ",8,"\na","de00n\n","\u00e9","",0.0,"\u00e9"],)"
               R"(["","N1000000000\u0e0000",true,"",2,"",{},"\u4e2d1e1000000000"]]})")},
      {"a long escaped string, then a number in its column while the buffer grows",
       envelope(50001, R"(["investunit_id","currency_code","x"])",
                "[[\"" + long_escaped + "\",\"" + long_escaped + "\",\"" + long_escaped +
                    "\"],[7,\"" + long_escaped + long_escaped + "\",1],[8]]")},
      {"the same with \"data\" before \"fields\" (parsed a second time)",
       message(std::string(kHead) + R"(,"body":{"error_no":0,"error_info":"","data":[[")" +
               long_escaped + "\",\"" + long_escaped + "\"],[7,\"" + long_escaped + long_escaped +
               R"("],[]],"fields":["investunit_id","currency_code"]})")},
  };
  for (const auto& c : cases) {
    // A plain reference: C++17 lambdas cannot capture a structured binding.
    const std::string& text = c.second;
    SCOPED_TRACE(c.first);
    LogCapture logs;
    const std::string inside = "xx" + text + "yy";
    const std::vector<char> exact(text.begin(), text.end());
    const std::vector<std::function<RowsStatus(RowReader&, RowHandler&)>> forms = {
        [&](RowReader& r, RowHandler& h) { return r.Read(text, h); },
        [&](RowReader& r, RowHandler& h) { return r.Read(text.c_str(), h); },
        [&](RowReader& r, RowHandler& h) {
          return r.Read(std::string_view(exact.data(), exact.size()), h);
        },
        [&](RowReader& r, RowHandler& h) {
          return r.Read(std::string_view(inside).substr(2, text.size()), h);
        },
    };
    for (std::size_t f = 0; f < forms.size(); ++f) {
      SCOPED_TRACE("form " + std::to_string(f));
      RowReader reader;
      RowsStatus status;
      EXPECT_EQ(read_every_view([&](RowHandler& h) { return status = forms[f](reader, h); }), "");
      EXPECT_TRUE(status.ok()) << rpjson::RowsErrorText(status.error);
    }
    EXPECT_EQ(rows_disagreement(text), "");
  }
}

namespace {

// The fastest of three decodes of `text`, in seconds.
template <typename Decode>
double fastest_of_three(const Decode& decode) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    decode();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

// A row stores a repeated name once, from its first column that decodes;
// deciding that must not walk back over the earlier columns of the name.
// One row of 80,000 cells under 80,000 copies of one name, against 80,000
// distinct names: before, the first took time quadratic in the width
// (5 s, against a few milliseconds).
TEST_F(RowsTest, RepeatedNamesCostNoMoreThanDistinctOnes) {
  constexpr int kWidth = 80000;
  std::string schema = R"({"functionid":[7],"struct_name":["s"],"s":{"fields":[)";
  std::string types;
  std::string repeated = "[";
  std::string distinct = "[";
  std::string row = "[";
  for (int j = 0; j < kWidth; ++j) {
    const char* comma = j ? "," : "";
    schema += comma + ("\"f" + std::to_string(j) + "\"");
    types += comma + std::string("\"int\"");
    repeated += comma + std::string("\"f0\"");
    distinct += comma + ("\"f" + std::to_string(j) + "\"");
    row += comma + std::to_string(j);
  }
  schema += "],\"type\":[" + types + "]}}";
  row += "]";
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(schema.c_str()), 0);
  const std::string repeated_text = envelope(7, repeated + "]", "[" + row + "]");
  const std::string distinct_text = envelope(7, distinct + "]", "[" + row + "]");

  std::size_t present = 0;
  const auto count_present = [&present](const Row& r) {
    for (const Cell& cell : r) present += cell.present;
  };
  // A new reader each time: a warm one would reuse its column plan, and the
  // names would not be linked again at all.
  const double repeated_time = fastest_of_three([&] {
    RowReader reader(registry);
    reader.Read(repeated_text, count_present);
  });
  EXPECT_EQ(present, 3u) << "one present cell a read: the first column";
  const double distinct_time = fastest_of_three([&] {
    RowReader reader(registry);
    reader.Read(distinct_text, count_present);
  });
  EXPECT_EQ(present, 3u + 3u * kWidth);
  RowTable table(registry);
  const double table_time =
      fastest_of_three([&] { ASSERT_TRUE(table.Decode(repeated_text).ok()); });
  EXPECT_EQ(table.int_at(0, 0), 0);
  EXPECT_FALSE(table.present(0, 1));
  EXPECT_EQ(boost::any_cast<int>(table.any_at(0, "f0")), 0);
  // Generous: the distinct names cost more to compare and sort, and only a
  // quadratic walk makes the repeated ones slower by orders of magnitude.
  EXPECT_LT(repeated_time, 4 * distinct_time + 0.01);
  EXPECT_LT(table_time, 8 * distinct_time + 0.01);
}

// Short and empty rows under many columns are kept at their own width once
// full rows would take more than the text allows; the cells read back the
// same as GetValue's, whichever way the table keeps them.
TEST_F(RowsTest, TableOfShortRowsUnderManyColumnsGivesGetValuesRows) {
  // 1,320 typed columns (an int, a string and a double, 440 times), so that
  // full rows would take about 7 KB each.
  std::string schema_fields;
  std::string schema_types;
  std::string fields = "[";
  std::string full_row = "[";
  for (int copy = 0; copy < 440; ++copy) {
    const std::string n = std::to_string(copy);
    const std::string comma = copy ? "," : "";
    schema_fields += comma + "\"i" + n + "\",\"s" + n + "\",\"d" + n + "\"";
    schema_types += comma + R"("int","string","double")";
    fields += comma + "\"i" + n + "\",\"s" + n + "\",\"d" + n + "\"";
    full_row += comma + n + ",\"c" + n + "\"," + n + ".5";
  }
  fields += "]";
  full_row += "]";
  ClassDataType registry;
  ASSERT_EQ(
      registry.GetFromString((R"({"functionid":[912345],"struct_name":["s"],"s":{"fields":[)" +
                              schema_fields + "],\"type\":[" + schema_types + "]}}")
                                 .c_str()),
      0);
  std::string data = "[";
  for (int r = 0; r < 300; ++r) {
    if (r) data += ",";
    data += r % 50 == 7 ? full_row : r % 3 == 0 ? "[]" : r % 3 == 1 ? "[1]" : "[\"x\",\"y\",2]";
  }
  data += "]";
  const std::string text = envelope(912345, fields, data);
  RowTable table(registry);
  ASSERT_TRUE(table.Decode(text).ok());
  ASSERT_EQ(table.row_count(), 300u);
  ResponseField reference;
  ClassDataType* const process_wide = GetCDT();
  std::string copy_of_text = text;
  ASSERT_EQ(reference.ParseJson(copy_of_text), 0);
  // GetValue reads the process-wide registry: give it the same struct, under
  // a function id that no other test uses.
  ASSERT_EQ(
      process_wide->GetFromString((R"({"functionid":[912345],"struct_name":["s"],"s":{"fields":[)" +
                                   schema_fields + "],\"type\":[" + schema_types + "]}}")
                                      .c_str()),
      0);
  ASSERT_EQ(reference.GetValue(), 0);
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    EXPECT_TRUE(rpjson::rows_equality::same_row(table.value_row(r), *reference.rows[r])) << r;
  }
  EXPECT_EQ(table.int_at(7, 0), 0);
  EXPECT_EQ(table.string_at(7, 1), "c0");
  EXPECT_EQ(table.double_at(7, 2), 0.5);
  EXPECT_EQ(table.string_at(7, 3 * 439 + 1), "c439");
  EXPECT_EQ(table.int_at(250, 0), 1);
  EXPECT_FALSE(table.present(250, 1));  // past the row's end
  EXPECT_FALSE(table.present(251, 0));  // "x" is not an int
  EXPECT_EQ(table.string_at(251, 1), "y");
  EXPECT_EQ(table.double_at(251, 2), 2.0);
  EXPECT_FALSE(table.present(251, 3));  // past the row's end
  EXPECT_EQ(table.string_at(251, 4), "");
  EXPECT_EQ(table.string_at(257, 3 * 439 + 1), "c439");
  EXPECT_EQ(table.double_at(298, 3 * 439 + 2), 0.0);
  // A copy keeps the rows as they are kept.
  const RowTable copy = table;
  EXPECT_EQ(copy.string_at(257, 3 * 439 + 1), "c439");
  RowTable other;
  EXPECT_TRUE(other.Decode(envelope(50001, kStockFields, "[[1,2,\"A\"]]")).ok());
  table = other;
  EXPECT_EQ(table.string_at(0, 2), "A");
  EXPECT_EQ(copy.string_at(257, 3 * 439 + 1), "c439");
}
