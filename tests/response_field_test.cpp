// ResponseField: typed rows by the built-in schema, the diagnostic record,
// wrong kinds, the failure table and shared rows.
//
// Registry state: the suite loads the built-in schema document into the
// process-wide registry (GetCDT) once, and relies on it holding function ids
// 50001 (investunit_id "int", enable_balance_t0/_t1 "double", currency_code
// "string") and 30010 (amount "long", match_volume "unsigned_int",
// total_buy "unsigned_long", levels "int", prod_code "string", open_price
// "double"), and on it holding no function id 987654. Loading it again, as
// other suites may, changes none of that.
#include <gtest/gtest.h>

#include <boost/any.hpp>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "envelope.h"
#include "log_file.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"

namespace {

using rpjson_test::body;
using rpjson_test::envelope;

// Feeds JSON envelopes to ResponseField and checks the typed rows, return codes and log records
// that come out. A test builds its text with envelope and body, has ParseJson take in the head and
// body, then calls GetValue, which picks field types by the stored functionid. The schema must be
// in the shared registry before that, or known fields would count as unknown. Rows pile up in a
// response from call to call, so the table tests make a new response for each case. Values sit in
// boost::any, so Get checks presence and exact type.
class ResponseFieldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(GetCDT()->GetFromString(GetJsonDataFile().c_str()), 0); }

  // Parses the envelope and decodes it; the result of GetValue.
  int Decode(int functionid, const std::string& body_text) {
    std::string text = envelope(functionid, body_text);
    // A googletest ASSERT macro returns without a value, so it cannot stand in a function that
    // returns int. After a failed parse the failure is recorded and GetValue still runs on
    // whatever the response holds.
    EXPECT_EQ(response_.ParseJson(text), 0);
    return response_.GetValue();
  }

  // at() throws on an index past the end, so a test that asks for a missing row fails instead of
  // reading beyond the vector.
  const ValueRow& Row(std::size_t i) const { return *response_.rows.at(i); }

  ResponseField response_;
};

// Reads one field as exactly T. An absent field or another held type is recorded as a failure and
// gives T(), so the test goes on; it still fails even when T() happens to equal the expected
// value.
template <typename T>
T Get(const ValueRow& row, const std::string& name) {
  const auto it = row.find(name);
  if (it == row.end()) {
    ADD_FAILURE() << name << " is absent";
    return T();
  }
  // The pointer form of any_cast gives null on a type mismatch, where the value form used
  // elsewhere throws bad_any_cast. It converts nothing: asking for long when an int is held is a
  // mismatch.
  const T* value = boost::any_cast<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << name << " holds " << it->second.type().name();
    return T();
  }
  return *value;
}

// The -1 in error_no and functionid marks a response that took nothing in. It differs from the 0
// that is stored when a member is present but of the wrong kind.
TEST_F(ResponseFieldTest, StartsWithTheInitialValues) {
  EXPECT_EQ(response_.error_no, -1);
  EXPECT_EQ(response_.error_info, "");
  EXPECT_TRUE(response_.rows.empty());
  EXPECT_EQ(response_.functionid, -1);
  // No ParseJson yet: the body is null.
  EXPECT_EQ(response_.GetValue(), -1);
}

// The return value tells whether the body could be decoded, not what error_no says: 3 is stored
// and the call still gives 0. Element i of a data row belongs to the name at position i of
// "fields".
TEST_F(ResponseFieldTest, DecodesStockCapitalRows) {
  ASSERT_EQ(Decode(50001, R"({"error_no":3,"error_info":"warn","fields":)"
                          R"(["investunit_id","enable_balance_t0","currency_code"],)"
                          R"("data":[[7,1.234567,"CNY"],[8,3,"USD"]]})"),
            0);
  EXPECT_EQ(response_.error_no, 3);
  EXPECT_EQ(response_.error_info, "warn");
  ASSERT_EQ(response_.rows.size(), 2u);
  EXPECT_EQ(Row(0).size(), 3u);
  EXPECT_EQ(Get<int>(Row(0), "investunit_id"), 7);
  // Exact equality ties the decoder to Round; the next line checks the number itself, so a mistake
  // inside Round would not pass unseen.
  EXPECT_EQ(Get<double>(Row(0), "enable_balance_t0"), Round(1.234567, 5));
  EXPECT_NEAR(Get<double>(Row(0), "enable_balance_t0"), 1.23457, 1e-12);
  EXPECT_EQ(Get<std::string>(Row(0), "currency_code"), "CNY");
  // A "double" written as an integer.
  EXPECT_EQ(Get<double>(Row(1), "enable_balance_t0"), 3.0);
  // Only the held type casts.
  EXPECT_THROW(boost::any_cast<long>(Row(0).at("investunit_id")), boost::bad_any_cast);
}

// Doubles too large to hold a fraction come back as parsed, never infinite;
// those that still hold one are rounded to 5 decimals.
TEST_F(ResponseFieldTest, DoublesBeyondRoundingComeBackAsParsed) {
  // Rounding to 5 decimals by scaling with 10^5 would overflow for the first cases: 1e305 becomes
  // 1e310, past the largest double of about 1.8e308. From 2^52 / 10^5 = 45035996273.70496 upwards
  // the scaled value has no fraction bits left, so there is nothing to round. The last case scales
  // to 123456789123.45 and comes back as 1234567.89123.
  const struct Case {
    const char* name;
    const char* json;
    double expected;
  } cases[] = {
      {"1e305", "1e305", 1e305},
      {"-DBL_MAX", "-1.7976931348623157e308", -1.7976931348623157e308},
      {"DBL_MAX", "1.7976931348623157e308", 1.7976931348623157e308},
      {"2^52 / 10^5 and more", "45035996273.70497", 45035996273.70497},
      {"2^53 + 2 as an integer", "9007199254740994", 9007199254740994.0},
      // Just below 2^52 / 10^5: the formula's result, not the text's value.
      {"still rounded", "45035996273.704", 45035996273.70401},
      {"rounded to 5 decimals", "1234567.8912345", 1234567.89123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A response shared by the cases would keep earlier rows, and rows[0] would go on showing the
    // first case's value.
    ResponseField response;
    std::string text =
        envelope(50001, body(R"(["enable_balance_t0"])", std::string("[[") + c.json + "]]"));
    ASSERT_EQ(response.ParseJson(text), 0);
    ASSERT_EQ(response.GetValue(), 0);
    ASSERT_EQ(response.rows.size(), 1u);
    const double value = Get<double>(*response.rows[0], "enable_balance_t0");
    // Compared exactly on purpose: a tolerance would hide a change in the last bits, which is what
    // these cases are about.
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(ResponseFieldTest, IntegerTypeNamesKeepTheLow32Bits) {
  // Worked values: 4294967303 is 2^32 + 7 and leaves 7; 4294967297 is 2^32 + 1 and leaves 1; -1
  // and 2^64 - 1 have all low bits set, giving 4294967295 unsigned or -1 signed; -2^63 has only
  // zeros in its low half and leaves 0.
  ASSERT_EQ(Decode(30010, body(R"(["amount","match_volume","total_buy","levels"])",
                               "[[4294967303,-1,2147483648,2147483648],"
                               "[-1,4294967297,18446744073709551615,-9223372036854775808]]")),
            0);
  ASSERT_EQ(response_.rows.size(), 2u);
  EXPECT_EQ(Get<int>(Row(0), "amount"), 7);  // "long" is an int
  EXPECT_EQ(Get<unsigned int>(Row(0), "match_volume"), 4294967295u);
  EXPECT_EQ(Get<unsigned int>(Row(0), "total_buy"), 2147483648u);  // "unsigned_long" too
  // 2147483648 has bit 31 set, which reads as the smallest int. That is written as -2147483647 - 1
  // because the literal 2147483648 does not fit an int before the minus sign applies.
  EXPECT_EQ(Get<int>(Row(0), "levels"), -2147483647 - 1);
  EXPECT_EQ(Get<int>(Row(1), "amount"), -1);
  EXPECT_EQ(Get<unsigned int>(Row(1), "match_volume"), 1u);
  EXPECT_EQ(Get<unsigned int>(Row(1), "total_buy"), 4294967295u);
  EXPECT_EQ(Get<int>(Row(1), "levels"), 0);
}

TEST_F(ResponseFieldTest, DoublesPassThroughRound) {
  const double values[] = {1.005,     2.675,         -0.123455, 0.000004,
                           -0.000005, 123456.789015, 1e300,     -7.0};
  std::string data = "[";
  for (double v : values) {
    char text[64];
    // The data text holds more than its opening bracket from the second value on, which is when a
    // comma is due. 17 significant digits are enough to name a double uniquely, and the longest
    // such text with its brackets stays well below 64 bytes. -7.0 prints as "-7", so an integer
    // spelling is covered too.
    std::snprintf(text, sizeof text, "%s[%.17g]", data.size() > 1 ? "," : "", v);
    data += text;
  }
  data += "]";
  ASSERT_EQ(Decode(30010, body(R"(["open_price"])", data)), 0);
  ASSERT_EQ(response_.rows.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    const double decoded = Get<double>(Row(i), "open_price");
    // NaN is unequal even to itself, so the second half accepts a row where both results are NaN.
    EXPECT_TRUE(decoded == Round(values[i], 5) ||
                (std::isnan(decoded) && std::isnan(Round(values[i], 5))));
  }
  EXPECT_EQ(Get<double>(Row(0), "open_price"), 1.00500);
  // Scaled, -0.123455 is about -12345.5 and comes out as -12346: a negative half moves away from
  // zero, not towards it.
  EXPECT_EQ(Get<double>(Row(2), "open_price"), -0.12346);
}

// The text carries the six characters of the JSON escape, not a NUL byte, so the parser sees the
// whole text and the NUL appears only in the decoded string. The bytes d6 d0 are not valid UTF-8
// and must pass unchanged. An empty string is stored as a value, not left out.
TEST_F(ResponseFieldTest, StringsEndAtTheFirstNulAndKeepTheirBytes) {
  ASSERT_EQ(Decode(30010, body(R"(["prod_code"])", "[[\"ab\\u0000cd\"],[\"\xd6\xd0\"],[\"\"]]")),
            0);
  ASSERT_EQ(response_.rows.size(), 3u);
  EXPECT_EQ(Get<std::string>(Row(0), "prod_code"), "ab");
  EXPECT_EQ(Get<std::string>(Row(1), "prod_code"), "\xd6\xd0");
  EXPECT_EQ(Get<std::string>(Row(2), "prod_code"), "");
}

TEST_F(ResponseFieldTest, UnknownFieldWritesTheDiagnosticRecord) {
  // The watch has to exist before Decode, because the record is written while GetValue runs.
  const rpjson_test::LogWatch log;
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id","price","currency_code"])",
                               R"([[1,9.5,"CNY"],[2,8.5,"USD"]])")),
            0);
  const std::string appended = log.Appended();
  // One record per call, however many rows.
  EXPECT_EQ(rpjson_test::count_records(appended, "type_now.empty();functionid:50001,price-->empty"),
            1u)
      << appended;
  ASSERT_EQ(response_.rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Row(i).count("price"), 0u);
    // The unknown column is skipped but keeps its place: "price" uses up element 1, so
    // currency_code still reads element 2 and each row ends with two fields.
    EXPECT_EQ(Row(i).size(), 2u);
  }
  EXPECT_EQ(Get<int>(Row(1), "investunit_id"), 2);
  EXPECT_EQ(Get<std::string>(Row(1), "currency_code"), "USD");
}

// An id without a schema is no failure: the call gives 0 and there is one row for each data array,
// only with nothing in it. The field names contain the id so that records of other tests in the
// same log do not match the count.
TEST_F(ResponseFieldTest, UnknownFunctionIdReportsEveryFieldAndGivesEmptyRows) {
  const rpjson_test::LogWatch log;
  ASSERT_EQ(Decode(987654, body(R"(["unknown_a_987654","unknown_b_987654"])", "[[1,2],[3]]")), 0);
  const std::string appended = log.Appended();
  EXPECT_EQ(rpjson_test::count_records(
                appended, "type_now.empty();functionid:987654,unknown_a_987654-->empty"),
            1u);
  EXPECT_EQ(rpjson_test::count_records(
                appended, "type_now.empty();functionid:987654,unknown_b_987654-->empty"),
            1u);
  ASSERT_EQ(response_.rows.size(), 2u);
  EXPECT_TRUE(Row(0).empty());
  EXPECT_TRUE(Row(1).empty());
}

TEST_F(ResponseFieldTest, NegativeFunctionIdIsRenderedWithItsSign) {
  const rpjson_test::LogWatch log;
  // With no rows in "data" the record is still written, so reporting depends on the "fields" list
  // and not on any value being decoded.
  ASSERT_EQ(Decode(-42, body(R"(["negative_id_field"])", "[]")), 0);
  EXPECT_EQ(rpjson_test::count_records(log.Appended(),
                                       "type_now.empty();functionid:-42,negative_id_field-->empty"),
            1u);
}

TEST_F(ResponseFieldTest, RowShapes) {
  // Only array elements of "data" become rows, and an empty array counts: [[1],5,[]] skips the 5
  // and gives two rows, the second one empty. A row's length is bounded by both lists, so extra
  // names or extra elements are dropped without an error.
  const struct Case {
    const char* name;
    const char* fields;
    const char* data;
    std::size_t rows;
    std::size_t first_row_size;
  } cases[] = {
      {"one field, mixed elements", R"(["investunit_id"])", "[[1],5,[]]", 2, 1},
      {"short row lacks trailing fields", R"(["investunit_id","currency_code"])", "[[1]]", 1, 1},
      {"extra elements are ignored", R"(["investunit_id"])", R"([[1,"x",[2],{}]])", 1, 1},
      {"no fields, elements ignored", "[]", "[[1,2,3]]", 1, 0},
      {"data of non-arrays", R"(["investunit_id"])", R"([1,"a",null,{}])", 0, 0},
      {"empty data", R"(["investunit_id"])", "[]", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseField response;
    std::string text = envelope(50001, body(c.fields, c.data));
    ASSERT_EQ(response.ParseJson(text), 0);
    ASSERT_EQ(response.GetValue(), 0);
    ASSERT_EQ(response.rows.size(), c.rows);
    // Cases that expect no rows have no rows[0] to look at.
    if (c.rows > 0) {
      EXPECT_EQ(response.rows[0]->size(), c.first_row_size);
    }
  }
}

TEST_F(ResponseFieldTest, WrongKindsLeaveTheFieldOut) {
  // Each element is of the wrong JSON kind for its type name; the last
  // "fields" element is not a string and keeps its position.
  ASSERT_EQ(
      Decode(50001,
             body(R"(["investunit_id","enable_balance_t0","currency_code",7,"enable_balance_t1"])",
                  R"([["1",true,5,"x",2.5],)"
                  R"([1.5,null,{},1,"2"],)"
                  R"([[1],"3.0",["s"],2,-1],)"
                  R"([4294967296.0,[],null,3,1e2]])")),
      0);
  // A row of bad elements is still added. Row 1 has a string for its last double and ends empty.
  // In row 3, 4294967296.0 is written with a fraction, so it is a JSON double and no integer,
  // whatever its value. Integers do pass for a double (-1), as does an exponent form (1e2).
  ASSERT_EQ(response_.rows.size(), 4u);
  EXPECT_TRUE(Row(0).count("investunit_id") == 0 && Row(0).count("enable_balance_t0") == 0 &&
              Row(0).count("currency_code") == 0);
  EXPECT_EQ(Get<double>(Row(0), "enable_balance_t1"), 2.5);
  EXPECT_EQ(Row(0).size(), 1u);
  EXPECT_EQ(Row(1).size(), 0u);
  EXPECT_EQ(Row(2).size(), 1u);
  EXPECT_EQ(Get<double>(Row(2), "enable_balance_t1"), -1.0);
  EXPECT_EQ(Row(3).size(), 1u);
  EXPECT_EQ(Get<double>(Row(3), "enable_balance_t1"), 100.0);
}

// A value is stored only while its name is not yet in the row. [1,2] keeps 1; in ["x",3] the
// string does not decode and leaves the name free for 3; [4] has no second column to try.
TEST_F(ResponseFieldTest, RepeatedFieldKeepsTheFirstStoredValue) {
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id","investunit_id"])", R"([[1,2],["x",3],[4]])")),
            0);
  ASSERT_EQ(response_.rows.size(), 3u);
  EXPECT_EQ(Get<int>(Row(0), "investunit_id"), 1);
  // The first element is of the wrong kind, so the second is stored.
  EXPECT_EQ(Get<int>(Row(1), "investunit_id"), 3);
  EXPECT_EQ(Get<int>(Row(2), "investunit_id"), 4);
}

// Two names repeated, interleaved: each takes the first of its own columns
// that decodes, and a short row leaves the later ones out.
TEST_F(ResponseFieldTest, InterleavedRepeatedFieldsEachKeepTheirFirstStoredValue) {
  // Row 0 rejects "x" as an int and 1 as a string, then takes 2 and "c". Row 1 ends after its
  // first pair. In row 2 only the 7 fits its column, so currency_code stays out altogether.
  ASSERT_EQ(
      Decode(50001, body(R"(["investunit_id","currency_code","investunit_id","currency_code"])",
                         R"([["x",1,2,"c"],[5,"d"],[[],[],7]])")),
      0);
  ASSERT_EQ(response_.rows.size(), 3u);
  EXPECT_EQ(Row(0).size(), 2u);
  EXPECT_EQ(Get<int>(Row(0), "investunit_id"), 2);
  EXPECT_EQ(Get<std::string>(Row(0), "currency_code"), "c");
  EXPECT_EQ(Get<int>(Row(1), "investunit_id"), 5);
  EXPECT_EQ(Get<std::string>(Row(1), "currency_code"), "d");
  EXPECT_EQ(Row(2).size(), 1u);
  EXPECT_EQ(Get<int>(Row(2), "investunit_id"), 7);
}

TEST_F(ResponseFieldTest, FailureTable) {
  // Members are needed in the order error_no, error_info, "fields", "data", and the call stops at
  // the first that fails. Without error_no even a present error_info stays unread; without
  // error_info the 5 is already stored. A caller can therefore find new error values next to a -1.
  const struct Case {
    const char* name;
    const char* body;
    int error_no;            // after the call
    const char* error_info;  // after the call
  } cases[] = {
      {"body an array", "[1]", -1, ""},
      {"body a string", R"("x")", -1, ""},
      {"no error_no", R"({"error_info":"e","fields":[],"data":[]})", -1, ""},
      {"no error_info", R"({"error_no":5,"fields":[],"data":[]})", 5, ""},
      {"no fields", R"({"error_no":5,"error_info":"e","data":[[1]]})", 5, "e"},
      {"fields an object", R"({"error_no":5,"error_info":"e","fields":{},"data":[[1]]})", 5, "e"},
      {"no data", R"({"error_no":5,"error_info":"e","fields":["investunit_id"]})", 5, "e"},
      {"data an object", R"({"error_no":5,"error_info":"e","fields":["investunit_id"],"data":{}})",
       5, "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseField response;
    std::string text = envelope(50001, c.body);
    // The envelope is valid in every case, so ParseJson gives 0 even for a body that is an array
    // or string; the fault shows only in GetValue.
    ASSERT_EQ(response.ParseJson(text), 0);
    EXPECT_EQ(response.GetValue(), -1);
    EXPECT_EQ(response.error_no, c.error_no);
    EXPECT_EQ(response.error_info, c.error_info);
    EXPECT_TRUE(response.rows.empty());
  }
}

// "error_no" or "error_info" present but of another kind stores 0 or "" and
// does not stop the rows.
TEST_F(ResponseFieldTest, ErrorMembersOfAnotherKindStoreZeroOrEmptyAndRowsDecode) {
  // A wrong kind is treated unlike a missing member, which ends the call with -1. Nothing is
  // converted: 5.5 gives 0, not 5, and "5" gives 0 as well. 18446744073709551616 is 2^64, one more
  // than a 64-bit integer can hold.
  const struct Case {
    const char* name;
    const char* error_no;    // JSON text
    const char* error_info;  // JSON text
    int stored_no;
    const char* stored_info;
  } cases[] = {
      {"error_no a string", R"("5")", R"("e")", 0, "e"},
      {"error_no a double", "5.5", R"("e")", 0, "e"},
      {"error_no beyond 64 bits", "18446744073709551616", R"("e")", 0, "e"},
      {"error_no null", "null", R"("e")", 0, "e"},
      {"error_info a number", "5", "1", 5, ""},
      {"error_info an object", "5", R"({"a":"b"})", 5, ""},
      {"error_info an array", "5", R"(["e"])", 5, ""},
      {"both of another kind", "[]", "true", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseField response;
    // Values left by an earlier call show that these are overwritten.
    std::string first =
        envelope(50001, R"({"error_no":9,"error_info":"old","fields":[],"data":[]})");
    ASSERT_EQ(response.ParseJson(first), 0);
    ASSERT_EQ(response.GetValue(), 0);
    std::string text =
        envelope(50001, std::string(R"({"error_no":)") + c.error_no + R"(,"error_info":)" +
                            c.error_info + R"(,"fields":["investunit_id"],"data":[[7],[8]]})");
    ASSERT_EQ(response.ParseJson(text), 0);
    EXPECT_EQ(response.GetValue(), 0);
    EXPECT_EQ(response.error_no, c.stored_no);
    EXPECT_EQ(response.error_info, c.stored_info);
    // The first call had no data and so added no rows; these two come from the second call alone.
    ASSERT_EQ(response.rows.size(), 2u);
    EXPECT_EQ(Get<int>(*response.rows[0], "investunit_id"), 7);
    EXPECT_EQ(Get<int>(*response.rows[1], "investunit_id"), 8);
  }
}

// A functionid that is not an integer stores 0: the schema holds nothing
// for it, so every field is reported and each row comes out empty, and the
// body of the earlier call is not decoded again.
TEST_F(ResponseFieldTest, FunctionIdOfAnotherKindDecodesAsAnUnknownId) {
  // Precondition: were a struct registered for id 0, the field could be found and the rows below
  // would not be empty.
  ASSERT_EQ(GetCDT()->GetOMS(0).size(), 0u);
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id"])", "[[1]]")), 0);
  const rpjson_test::LogWatch log;
  // Written out by hand because the envelope helper takes the id as an int and cannot give it in
  // quotes.
  std::string text =
      R"({"message":{"head":{"type":1,"functionid":"50001","user":"u","timestamp":"t",)"
      R"("count":1,"index":0,"guid":"g"},"body":)" +
      body(R"(["investunit_id"])", "[[2],[3]]") + "}}";
  ASSERT_EQ(response_.ParseJson(text), 0);
  EXPECT_EQ(response_.functionid, 0);
  ASSERT_EQ(response_.GetValue(), 0);
  // Row 0 is left from the first Decode; the two new data arrays add rows 1 and 2.
  ASSERT_EQ(response_.rows.size(), 3u);
  EXPECT_EQ(Get<int>(Row(0), "investunit_id"), 1);
  EXPECT_TRUE(Row(1).empty());
  EXPECT_TRUE(Row(2).empty());
  EXPECT_EQ(rpjson_test::count_records(log.Appended(),
                                       "type_now.empty();functionid:0,investunit_id-->empty"),
            1u);
}

// Field types are looked up before "data" is required, so the diagnostic record is written
// although the call then gives -1.
TEST_F(ResponseFieldTest, MissingDataStillReportsUnknownFields) {
  const rpjson_test::LogWatch log;
  std::string text = envelope(
      50001, R"({"error_no":1,"error_info":"x","fields":["investunit_id","no_data_field"]})");
  ASSERT_EQ(response_.ParseJson(text), 0);
  EXPECT_EQ(response_.GetValue(), -1);
  EXPECT_EQ(response_.error_no, 1);
  EXPECT_EQ(response_.error_info, "x");
  EXPECT_TRUE(response_.rows.empty());
  EXPECT_EQ(rpjson_test::count_records(log.Appended(),
                                       "type_now.empty();functionid:50001,no_data_field-->empty"),
            1u);
}

// Empty lists count as a complete body, unlike absent ones, and a negative error_no is kept with
// its sign.
TEST_F(ResponseFieldTest, EmptyFieldsAndDataGiveZero) {
  ASSERT_EQ(Decode(50001, R"({"error_no":-5,"error_info":"x","fields":[],"data":[]})"), 0);
  EXPECT_EQ(response_.error_no, -5);
  EXPECT_EQ(response_.error_info, "x");
  EXPECT_TRUE(response_.rows.empty());
}

TEST_F(ResponseFieldTest, RowsAccumulateAcrossCalls) {
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id"])", "[[1],[2]]")), 0);
  // GetValue neither clears the rows nor uses up the body: this repeat adds 1 and 2 again, and the
  // next Decode adds 3, which makes 2 + 2 + 1 = 5 rows.
  ASSERT_EQ(response_.GetValue(), 0);
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id"])", "[[3]]")), 0);
  ASSERT_EQ(response_.rows.size(), 5u);
  const int expected[] = {1, 2, 1, 2, 3};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(Get<int>(Row(i), "investunit_id"), expected[i]);
}

// A caller that ignores a -1 from ParseJson gets a mixture: the old body is decoded under the new
// function id. The call itself reports success, and only the empty row and the log record show
// that the two do not belong together.
TEST_F(ResponseFieldTest, GetValueAfterAFailedParseUsesTheKeptBody) {
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id"])", "[[1]]")), 0);
  // No "guid": functionid is already the new one, the body the old.
  std::string text =
      R"({"message":{"head":{"type":1,"functionid":30010,"user":"u","timestamp":"t",)"
      R"("count":1,"index":0},"body":{}}})";
  ASSERT_EQ(response_.ParseJson(text), -1);
  const rpjson_test::LogWatch log;
  ASSERT_EQ(response_.GetValue(), 0);
  ASSERT_EQ(response_.rows.size(), 2u);
  // investunit_id is not a field of 30010's struct.
  EXPECT_TRUE(Row(1).empty());
  EXPECT_EQ(rpjson_test::count_records(log.Appended(),
                                       "type_now.empty();functionid:30010,investunit_id-->empty"),
            1u);
}

// The rows vector holds shared pointers, so copying a response copies pointers and not rows. A
// change made through either response shows in both, while each vector grows by itself.
TEST_F(ResponseFieldTest, CopiesShareRows) {
  ASSERT_EQ(Decode(50001, body(R"(["investunit_id","currency_code"])", R"([[1,"CNY"]])")), 0);
  ResponseField copy(response_);
  EXPECT_EQ(copy.error_no, 0);
  EXPECT_EQ(copy.functionid, 50001);
  ASSERT_EQ(copy.rows.size(), 1u);
  EXPECT_EQ(copy.rows[0].get(), response_.rows[0].get());
  // One owner is the original's vector, the other the copy's.
  EXPECT_EQ(response_.rows[0].use_count(), 2);
  (*copy.rows[0])["added"] = 42;
  EXPECT_EQ(Get<int>(Row(0), "added"), 42);
  // The copy decodes its own copy of the body, appending to its own rows.
  ASSERT_EQ(copy.GetValue(), 0);
  // The copy now has the shared row and one of its own; the original still has one.
  EXPECT_EQ(copy.rows.size(), 2u);
  EXPECT_EQ(response_.rows.size(), 1u);
  EXPECT_EQ(Get<std::string>(*copy.rows[1], "currency_code"), "CNY");
}

TEST_F(ResponseFieldTest, RowsOutliveTheirResponse) {
  boost::shared_ptr<ValueRow> kept;
  {
    ResponseField response;
    std::string text = envelope(50001, body(R"(["currency_code"])", R"([["HKD"]])"));
    ASSERT_EQ(response.ParseJson(text), 0);
    ASSERT_EQ(response.GetValue(), 0);
    kept = response.rows.at(0);
  }
  // The response is gone and held the only other reference. The string is read after its document
  // was destroyed, so a row must own its text and not point into the parsed body.
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(Get<std::string>(*kept, "currency_code"), "HKD");
}

}  // namespace
