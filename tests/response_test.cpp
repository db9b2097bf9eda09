// RPJsonResponse: parsing the envelope, the partial storing on failure, the
// integer and string rules, and copies. Nothing here reads the registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rpjson/response.h"

namespace {

const char kExample[] =
    R"({"message":{"head":{"type":1,"functionid":50001,"user":"u1","timestamp":"t1",)"
    R"("count":1,"index":0,"guid":"g1"},"body":{"error_no":0,"error_info":"",)"
    R"("fields":["investunit_id","currency_code"],"data":[[5,"abc"]]}}})";

// An envelope whose head is `head` (the text between the braces) and whose
// message ends with `rest` (",\"body\":..." or nothing).
std::string envelope(const std::string& head, const std::string& rest = R"(,"body":{"k":1})") {
  return R"({"message":{"head":{)" + head + "}" + rest + "}}";
}

const char kFullHead[] =
    R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4,"guid":"g2")";

// A response that has parsed the example, so that every change shows.
class ResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = kExample;
    ASSERT_EQ(response_.ParseJson(text), 0);
  }
  void ExpectExampleHead() const {
    EXPECT_EQ(response_.type, 1);
    EXPECT_EQ(response_.functionid, 50001);
    EXPECT_EQ(response_.user, "u1");
    EXPECT_EQ(response_.timestamp, "t1");
    EXPECT_EQ(response_.count, 1);
    EXPECT_EQ(response_.index, 0);
    EXPECT_EQ(response_.guid, "g1");
  }
  void ExpectExampleBody() const {
    ASSERT_TRUE(response_.body.IsObject());
    EXPECT_EQ(response_.body.MemberCount(), 4u);
    ASSERT_TRUE(response_.body.HasMember("data"));
    EXPECT_STREQ(response_.body["data"][0][1].GetString(), "abc");
  }
  int Parse(std::string text) { return response_.ParseJson(text); }

  RPJsonResponse response_;
};

TEST(Response, StartsWithTheInitialValues) {
  RPJsonResponse response;
  EXPECT_EQ(response.user, "");
  EXPECT_EQ(response.timestamp, "");
  EXPECT_EQ(response.guid, "");
  EXPECT_EQ(response.index, -1);
  EXPECT_EQ(response.count, 0);
  EXPECT_EQ(response.functionid, -1);
  EXPECT_EQ(response.type, 0);
  EXPECT_TRUE(response.document.IsNull());
  EXPECT_TRUE(response.body.IsNull());
}

TEST_F(ResponseTest, ParsesTheExample) {
  ExpectExampleHead();
  ExpectExampleBody();
  EXPECT_TRUE(response_.document.IsObject());
}

TEST_F(ResponseTest, TextThatIsNotJsonChangesNothing) {
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"white space only", " \t\r\n"},
      {"character after the envelope", std::string(kExample) + " x"},
      {"second value", std::string(kExample) + "{}"},
      {"syntax error", R"({"message":)"},
      {"trailing comma", R"({"message":{},})"},
      {"comment", "/* c */ {}"},
      {"NaN", "[NaN]"},
      {"too deep", std::string(100000, '[') + std::string(100000, ']')},
      {"a million brackets", std::string(1000000, '[')},
      {"huge exponent", "[1e99999999999]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), -1);
    ExpectExampleHead();
    ExpectExampleBody();
    // The document still holds the example's parse.
    EXPECT_TRUE(response_.document.IsObject());
    EXPECT_TRUE(response_.document.HasMember("message"));
  }
}

TEST_F(ResponseTest, ValidJsonThatIsNotAnEnvelopeGivesZeroAndChangesNothing) {
  const struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"array root", "[1,2]"},
      {"empty object", "{}"},
      {"message is a number", R"({"message":5})"},
      {"message is an array", R"({"message":[{"head":{}}]})"},
      {"string root", R"("message")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), 0);
    ExpectExampleHead();
    ExpectExampleBody();
  }
}

TEST_F(ResponseTest, EnvelopeFollowedByWhiteSpaceParses) {
  EXPECT_EQ(Parse(envelope(kFullHead) + " \r\n\t"), 0);
  EXPECT_EQ(response_.functionid, 30010);
}

TEST_F(ResponseTest, MissingHeadGivesMinusOneAndChangesNothing) {
  EXPECT_EQ(Parse(R"({"message":{}})"), -1);
  EXPECT_EQ(Parse(R"({"message":{"head":[],"body":{}}})"), -1);
  ExpectExampleHead();
  ExpectExampleBody();
}

// Each case leaves out (or spoils) one head member: the members read before
// it take the new values, the later ones and the body keep the old.
TEST_F(ResponseTest, MissingHeadMemberStoresTheMembersBeforeIt) {
  const struct Case {
    const char* name;
    const char* head;
    int stored;  // how many of type, functionid, user, timestamp, count,
                 // index, guid (in that order) take the new values
  } cases[] = {
      {"no type",
       R"("functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4,"guid":"g2")", 0},
      {"no user", R"("type":2,"functionid":30010,"timestamp":"t2","count":3,"index":4,"guid":"g2")",
       2},
      {"no count",
       R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","index":4,"guid":"g2")", 4},
      {"no guid", R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4)",
       6},
      // A member of the wrong kind is treated as missing.
      {"functionid a string",
       R"("type":2,"functionid":"30010","user":"u2","timestamp":"t2","count":3,"index":4,"guid":"g2")",
       1},
      {"timestamp a number",
       R"("type":2,"functionid":30010,"user":"u2","timestamp":7,"count":3,"index":4,"guid":"g2")",
       3},
      {"index a double",
       R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4.0,"guid":"g2")",
       5},
      {"count with exponent",
       R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","count":3e0,"index":4,"guid":"g2")",
       4},
      {"type beyond 64 bits",
       R"("type":18446744073709551616,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4,"guid":"g2")",
       0},
      {"guid null",
       R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4,"guid":null)",
       6},
      {"user an object",
       R"("type":2,"functionid":30010,"user":{},"timestamp":"t2","count":3,"index":4,"guid":"g2")",
       2},
      {"type true",
       R"("type":true,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4,"guid":"g2")",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPJsonResponse response;
    std::string example = kExample;
    ASSERT_EQ(response.ParseJson(example), 0);
    std::string text = envelope(c.head);
    EXPECT_EQ(response.ParseJson(text), -1);
    EXPECT_EQ(response.type, c.stored > 0 ? 2 : 1);
    EXPECT_EQ(response.functionid, c.stored > 1 ? 30010 : 50001);
    EXPECT_EQ(response.user, c.stored > 2 ? "u2" : "u1");
    EXPECT_EQ(response.timestamp, c.stored > 3 ? "t2" : "t1");
    EXPECT_EQ(response.count, c.stored > 4 ? 3 : 1);
    EXPECT_EQ(response.index, c.stored > 5 ? 4 : 0);
    EXPECT_EQ(response.guid, "g1");
    // The body is the example's; the document holds the new text.
    ASSERT_TRUE(response.body.IsObject());
    EXPECT_TRUE(response.body.HasMember("fields"));
    EXPECT_FALSE(response.document["message"]["body"].HasMember("fields"));
  }
}

TEST_F(ResponseTest, MissingBodyStoresTheWholeHead) {
  EXPECT_EQ(Parse(envelope(kFullHead, "")), -1);
  EXPECT_EQ(response_.type, 2);
  EXPECT_EQ(response_.functionid, 30010);
  EXPECT_EQ(response_.user, "u2");
  EXPECT_EQ(response_.timestamp, "t2");
  EXPECT_EQ(response_.count, 3);
  EXPECT_EQ(response_.index, 4);
  EXPECT_EQ(response_.guid, "g2");
  ExpectExampleBody();
}

TEST(Response, IntegerMembersKeepTheirLow32Bits) {
  const struct Case {
    const char* name;
    const char* json;
    int expected;
  } cases[] = {
      {"2^32 + 1", "4294967297", 1},
      {"2^32 - 1", "4294967295", -1},
      {"negative", "-5", -5},
      {"int32 max", "2147483647", 2147483647},
      {"int32 min", "-2147483648", -2147483647 - 1},
      {"2^31", "2147483648", -2147483647 - 1},
      {"int64 min", "-9223372036854775808", 0},
      {"uint64 max", "18446744073709551615", -1},
      {"2^63 + 5", "9223372036854775813", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPJsonResponse response;
    std::string text =
        envelope(std::string(R"("type":1,"functionid":)") + c.json +
                 R"(,"user":"u","timestamp":"t","count":)" + c.json + R"(,"index":0,"guid":"g")");
    ASSERT_EQ(response.ParseJson(text), 0);
    EXPECT_EQ(response.functionid, c.expected);
    EXPECT_EQ(response.count, c.expected);
  }
}

TEST(Response, StringsEndAtTheirFirstNul) {
  RPJsonResponse response;
  std::string text = envelope(
      R"("type":1,"functionid":1,"user":"ab\u0000cd","timestamp":"\u00e9\u4e2d","count":1,"index":0,"guid":"\"\\")");
  ASSERT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.user, "ab");
  // \u escapes become UTF-8; no code page conversion.
  EXPECT_EQ(response.timestamp, "\xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(response.guid, "\"\\");
}

TEST(Response, RawBytesInStringsAreKeptAsTheyStand) {
  RPJsonResponse response;
  std::string text = envelope(
      "\"type\":1,\"functionid\":1,\"user\":\"\xd6\xd0\xce\xc4\",\"timestamp\":\"\xff\","
      "\"count\":1,\"index\":0,\"guid\":\"g\"");
  ASSERT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.user, "\xd6\xd0\xce\xc4");
  EXPECT_EQ(response.timestamp, "\xff");
}

TEST(Response, FirstOccurrenceOfARepeatedNameCounts) {
  RPJsonResponse response;
  std::string text =
      R"({"message":{"head":{"type":7,"type":8,"functionid":1,"user":"a","user":"b",)"
      R"("timestamp":"t","count":1,"index":0,"guid":"g"},"body":{"n":1},"body":{"n":2}}})";
  ASSERT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.type, 7);
  EXPECT_EQ(response.user, "a");
  EXPECT_EQ(response.body["n"].GetInt(), 1);
}

TEST(Response, TextEndsAtItsFirstNulByte) {
  RPJsonResponse response;
  std::string text = envelope(kFullHead);
  text.push_back('\0');
  text += "this is not JSON";
  EXPECT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.guid, "g2");
  // The text is only read.
  EXPECT_EQ(text.substr(text.size() - 4), "JSON");
}

TEST(Response, BodyOfAnyKindIsKeptButCopiedOnlyWhenAnObject) {
  const struct Case {
    const char* name;
    const char* body;
    rapidjson::Type kind;
  } cases[] = {
      {"array", "[1,[2]]", rapidjson::kArrayType}, {"string", R"("text")", rapidjson::kStringType},
      {"number", "12", rapidjson::kNumberType},    {"null", "null", rapidjson::kNullType},
      {"true", "true", rapidjson::kTrueType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPJsonResponse response;
    std::string text = envelope(kFullHead, std::string(R"(,"body":)") + c.body);
    ASSERT_EQ(response.ParseJson(text), 0);
    EXPECT_EQ(response.body.GetType(), c.kind);
    const RPJsonResponse copy(response);
    EXPECT_TRUE(copy.body.IsNull());
    EXPECT_EQ(copy.guid, "g2");
  }
}

TEST(Response, CopyOutlivesTheOriginal) {
  auto original = std::make_unique<RPJsonResponse>();
  std::string text = kExample;
  ASSERT_EQ(original->ParseJson(text), 0);
  // A constant string reference is copied too, not shared.
  std::string outside = "outside text";
  original->body.AddMember("ref", rapidjson::StringRef(outside.c_str()),
                           original->document.GetAllocator());
  const RPJsonResponse copy(*original);
  original.reset();
  outside.assign(outside.size(), 'x');

  EXPECT_EQ(copy.type, 1);
  EXPECT_EQ(copy.functionid, 50001);
  EXPECT_EQ(copy.user, "u1");
  EXPECT_EQ(copy.timestamp, "t1");
  EXPECT_EQ(copy.count, 1);
  EXPECT_EQ(copy.index, 0);
  EXPECT_EQ(copy.guid, "g1");
  // The parsed text is not copied.
  EXPECT_TRUE(copy.document.IsNull());
  ASSERT_TRUE(copy.body.IsObject());
  EXPECT_STREQ(copy.body["fields"][1].GetString(), "currency_code");
  EXPECT_STREQ(copy.body["data"][0][1].GetString(), "abc");
  EXPECT_EQ(copy.body["data"][0][0].GetInt(), 5);
  EXPECT_STREQ(copy.body["ref"].GetString(), "outside text");
}

TEST(Response, LaterBodiesReplaceEarlierOnes) {
  RPJsonResponse response;
  std::string first = envelope(kFullHead, R"(,"body":{"n":1})");
  std::string second = envelope(kFullHead, R"(,"body":{"n":2})");
  ASSERT_EQ(response.ParseJson(first), 0);
  ASSERT_EQ(response.ParseJson(second), 0);
  EXPECT_EQ(response.body["n"].GetInt(), 2);
  // A later failure after the head keeps the last body valid.
  std::string third = envelope(kFullHead, "");
  EXPECT_EQ(response.ParseJson(third), -1);
  EXPECT_EQ(response.body["n"].GetInt(), 2);
}

}  // namespace
