// RPJsonResponse: parsing the envelope, the partial storing on failure, the
// integer and string rules, and copies. Nothing here reads the registry.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "rpjson/response.h"
#include "testing/hostile_texts.h"

namespace {

// The interface's classes have virtual functions but no virtual destructor,
// so one is never deleted through a pointer to its own type (clang's
// -Wdelete-non-abstract-non-virtual-dtor): the heap holds this final class.
struct OwnedRPJsonResponse final : RPJsonResponse {
  // The constructor below suppresses the implicit default one, which make_unique needs in
  // CopyOutlivesTheOriginal.
  OwnedRPJsonResponse() = default;
  explicit OwnedRPJsonResponse(const RPJsonResponse& other) : RPJsonResponse(other) {}
};

// The head values differ from those in kFullHead member by member, so a check can tell which of
// two parses a value came from.
const char kExample[] =
    R"({"message":{"head":{"type":1,"functionid":50001,"user":"u1","timestamp":"t1",)"
    R"("count":1,"index":0,"guid":"g1"},"body":{"error_no":0,"error_info":"",)"
    R"("fields":["investunit_id","currency_code"],"data":[[5,"abc"]]}}})";

// An envelope whose head is `head` (the text between the braces) and whose
// message ends with `rest` (",\"body\":..." or nothing).
std::string envelope(const std::string& head, const std::string& rest = R"(,"body":{"k":1})") {
  // `rest` follows the head's closing brace directly, so it has to bring its own leading comma. An
  // empty `rest` makes a message without a body.
  return R"({"message":{"head":{)" + head + "}" + rest + "}}";
}

// No value here is 0 or empty, so a member that was reset to 0 or "" stands out from one that was
// stored.
const char kFullHead[] =
    R"("type":2,"functionid":30010,"user":"u2","timestamp":"t2","count":3,"index":4,"guid":"g2")";

// A response that has parsed the example, so that every change shows.
class ResponseTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
  // example being in place.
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
  // The ASSERT checks leave only this helper, not the calling test. They stand before the indexing
  // because RapidJSON's operator[] must not be used on a value that is no object or lacks the
  // member.
  void ExpectExampleBody() const {
    ASSERT_TRUE(response_.body.IsObject());
    EXPECT_EQ(response_.body.MemberCount(), 4u);
    ASSERT_TRUE(response_.body.HasMember("data"));
    EXPECT_STREQ(response_.body["data"][0][1].GetString(), "abc");
  }
  // Takes the text by value so that literals and temporaries can be passed, while ParseJson gets a
  // named string.
  int Parse(std::string text) { return response_.ParseJson(text); }

  RPJsonResponse response_;
};

// Before any parse functionid and index are -1, but count and type are 0. A zero in those two
// therefore does not show whether anything was parsed.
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
  // The whole text has to be valid before anything is stored: a complete envelope followed by " x"
  // or "{}" is refused just like broken syntax. Comments and NaN, which some parsers accept as
  // extensions, are refused too.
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
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    // The shared list is split by its flag: refused texts are tried here, accepted ones in the
    // next test.
    if (!c.accepted) all.push_back({c.name, c.text});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // The response is not reset between cases, so each refused text has to leave the state intact
    // for the one after it.
    EXPECT_EQ(Parse(c.text), -1);
    ExpectExampleHead();
    ExpectExampleBody();
    // The document still holds the example's parse.
    EXPECT_TRUE(response_.document.IsObject());
    EXPECT_TRUE(response_.document.HasMember("message"));
  }
}

TEST_F(ResponseTest, ValidJsonThatIsNotAnEnvelopeGivesZeroAndChangesNothing) {
  // A return of 0 does not prove that an envelope was stored. If the root is no object, or
  // "message" is absent or no object, the old values stay and the call still succeeds. Only once
  // "message" is an object do missing parts give -1.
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
  // Deep nesting and extreme numbers within the bounds are valid JSON too.
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
    if (!c.accepted) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), 0);
    ExpectExampleHead();
    ExpectExampleBody();
  }
}

// White space after the closing brace is part of valid JSON, unlike the trailing "x" that makes
// the same envelope fail elsewhere.
TEST_F(ResponseTest, EnvelopeFollowedByWhiteSpaceParses) {
  EXPECT_EQ(Parse(envelope(kFullHead) + " \r\n\t"), 0);
  EXPECT_EQ(response_.functionid, 30010);
}

TEST_F(ResponseTest, MissingHeadGivesMinusOneAndChangesNothing) {
  // An object as "message" commits the text to being an envelope, so a missing head is now an
  // error. In the second text the head is an array, which counts as missing, and the body beside
  // it is not taken either.
  EXPECT_EQ(Parse(R"({"message":{}})"), -1);
  EXPECT_EQ(Parse(R"({"message":{"head":[],"body":{}}})"), -1);
  ExpectExampleHead();
  ExpectExampleBody();
}

// Each case leaves out one head member: the members read before
// it take the new values, the later ones and the body keep the old.
TEST_F(ResponseTest, MissingHeadMemberStoresTheMembersBeforeIt) {
  // Members are read in a fixed order, and reading ends at the first absent one. With "user" left
  // out, type and functionid are already 2 and 30010, while timestamp, count, index and guid keep
  // the example's values although the text supplies them.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new response per case, because a partial store would otherwise leave the next case with
    // new values where it expects old ones.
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
    // No case gets as far as guid, the last member read, so it keeps the old value throughout.
    EXPECT_EQ(response.guid, "g1");
    // The body is the example's; the document holds the new text.
    ASSERT_TRUE(response.body.IsObject());
    // The document that this body was read from has been replaced by now, so the body must hold
    // values of its own and not refer to the document's memory.
    EXPECT_TRUE(response.body.HasMember("fields"));
    EXPECT_FALSE(response.document["message"]["body"].HasMember("fields"));
  }
}

// A head member that is present but of another JSON kind stores 0 (the
// integer members) or "" (the text members); the members after it and the
// body are taken in as usual.
TEST(Response, HeadMemberOfAnotherKindStoresZeroOrEmptyAndGoesOn) {
  // Numbers are judged by how they are held, not by value: 4.0 and 3e0 are doubles and store 0,
  // not 4 and 3. 18446744073709551616 is 2^64 and -9223372036854775809 is -2^63 - 1; neither fits
  // a 64-bit integer, so they store 0 as well. No string is turned into a number, nor a number
  // into a string.
  const struct Case {
    const char* name;
    const char* member;  // the member whose value is replaced
    const char* value;   // its JSON text
  } cases[] = {
      {"type a double", "type", "2.5"},
      {"type true", "type", "true"},
      {"type beyond 64 bits", "type", "18446744073709551616"},
      {"type below -2^63", "type", "-9223372036854775809"},
      {"functionid a string", "functionid", R"("60001")"},
      {"functionid an object", "functionid", R"({"a":1})"},
      {"count with exponent", "count", "3e0"},
      {"count an array", "count", "[1]"},
      {"index a double", "index", "4.0"},
      {"index null", "index", "null"},
      {"user a number", "user", "7"},
      {"user an object", "user", "{}"},
      {"timestamp an array", "timestamp", R"(["t2"])"},
      {"timestamp false", "timestamp", "false"},
      {"guid null", "guid", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPJsonResponse response;
    std::string example = kExample;
    ASSERT_EQ(response.ParseJson(example), 0);
    // kFullHead with the one member's value replaced.
    std::string head = kFullHead;
    // The quotes and the colon keep the search from matching the name inside some other text; `at`
    // is then the first character of the value.
    const std::string key = std::string("\"") + c.member + "\":";
    const std::size_t at = head.find(key) + key.size();
    // The value ends at the next comma, which works because no value in kFullHead contains one.
    // guid comes last and has no comma after it, so there the rest of the text is replaced.
    const std::size_t end = head.find(',', at);
    head.replace(at, end == std::string::npos ? std::string::npos : end - at, c.value);
    std::string text = envelope(head);
    ASSERT_EQ(response.ParseJson(text), 0) << text;
    const std::string member = c.member;
    EXPECT_EQ(response.type, member == "type" ? 0 : 2);
    EXPECT_EQ(response.functionid, member == "functionid" ? 0 : 30010);
    EXPECT_EQ(response.user, member == "user" ? "" : "u2");
    EXPECT_EQ(response.timestamp, member == "timestamp" ? "" : "t2");
    EXPECT_EQ(response.count, member == "count" ? 0 : 3);
    EXPECT_EQ(response.index, member == "index" ? 0 : 4);
    EXPECT_EQ(response.guid, member == "guid" ? "" : "g2");
    // The new body is kept.
    ASSERT_TRUE(response.body.IsObject());
    EXPECT_TRUE(response.body.HasMember("k"));
  }
}

// Wrong kinds do not add up to a failure: all seven members are reset and the call still gives 0.
// The body may be an array, and it is stored even so.
TEST(Response, EveryHeadMemberOfAnotherKindStillTakesTheBody) {
  RPJsonResponse response;
  std::string example = kExample;
  ASSERT_EQ(response.ParseJson(example), 0);
  std::string text = envelope(
      R"("type":1.5,"functionid":"1","user":3,"timestamp":null,"count":[],"index":{},"guid":true)",
      R"(,"body":[1,2])");
  ASSERT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.type, 0);
  EXPECT_EQ(response.functionid, 0);
  EXPECT_EQ(response.user, "");
  EXPECT_EQ(response.timestamp, "");
  EXPECT_EQ(response.count, 0);
  EXPECT_EQ(response.index, 0);
  EXPECT_EQ(response.guid, "");
  ASSERT_TRUE(response.body.IsArray());
  EXPECT_EQ(response.body.Size(), 2u);
}

// The head is stored before the body is looked for, so a -1 here leaves the new head beside the
// old body. After a failure the two need not belong to the same message.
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
  // Worked values: 2^32 + 1 leaves 1; 2^32 - 1 has all 32 bits set and reads as -1; 2^31 has only
  // the sign bit set and gives the smallest int; -2^63 has zeros in its low half and gives 0; 2^63
  // + 5 leaves 5. Large values wrap and are neither clamped nor refused, as long as they fit 64
  // bits.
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
    // The same number goes into functionid and count, so both members are held to one rule.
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
  // In the raw literal the escapes stay as typed, and the JSON parser resolves them. The user
  // value decodes to five characters, "ab", NUL and "cd", of which two are kept.
  std::string text = envelope(
      R"("type":1,"functionid":1,"user":"ab\u0000cd","timestamp":"\u00e9\u4e2d","count":1,"index":0,"guid":"\"\\")");
  ASSERT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.user, "ab");
  // \u escapes become UTF-8; no code page conversion.
  EXPECT_EQ(response.timestamp, "\xc3\xa9\xe4\xb8\xad");
  // Escaped quote and backslash come out as the two plain characters.
  EXPECT_EQ(response.guid, "\"\\");
}

TEST(Response, RawBytesInStringsAreKeptAsTheyStand) {
  RPJsonResponse response;
  // An ordinary literal is used so that \xd6 and the others become single bytes in the text. These
  // sequences are not valid UTF-8, and ff never occurs in it, so the test fails if the parser
  // starts to validate the encoding.
  std::string text = envelope(
      "\"type\":1,\"functionid\":1,\"user\":\"\xd6\xd0\xce\xc4\",\"timestamp\":\"\xff\","
      "\"count\":1,\"index\":0,\"guid\":\"g\"");
  ASSERT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.user, "\xd6\xd0\xce\xc4");
  EXPECT_EQ(response.timestamp, "\xff");
}

TEST(Response, FirstOccurrenceOfARepeatedNameCounts) {
  RPJsonResponse response;
  // RapidJSON keeps both members of a repeated name, and a lookup finds the earlier one. The rule
  // holds for the body as well as for the head members.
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
  // The NUL is added with push_back because appending a C string stops at its NUL and would add
  // nothing.
  text.push_back('\0');
  text += "this is not JSON";
  // The parse succeeds although the string goes on with text that is not JSON, so its size() does
  // not decide where the input ends.
  EXPECT_EQ(response.ParseJson(text), 0);
  EXPECT_EQ(response.guid, "g2");
  // The text is only read.
  EXPECT_EQ(text.substr(text.size() - 4), "JSON");
}

TEST(Response, BodyOfAnyKindIsKeptButCopiedOnlyWhenAnObject) {
  // Copying loses such a body: the copy has the head members but a null body. Code that needs an
  // array or a plain value as body has to read it from the response that parsed it.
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
  // Held by pointer so that the original can be destroyed while the copy is still in use.
  auto original = std::make_unique<OwnedRPJsonResponse>();
  std::string text = kExample;
  ASSERT_EQ(original->ParseJson(text), 0);
  // A constant string reference is copied too, not shared.
  std::string outside = "outside text";
  // StringRef stores only the pointer, so this member depends on `outside` staying alive and
  // unchanged.
  original->body.AddMember("ref", rapidjson::StringRef(outside.c_str()),
                           original->document.GetAllocator());
  const RPJsonResponse copy(*original);
  original.reset();
  // Overwritten at the same length, so the bytes that the reference pointed to become 'x'. A copy
  // that had taken over the pointer would no longer read "outside text".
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
  // The second body takes the place of the first and is not merged into it.
  ASSERT_EQ(response.ParseJson(second), 0);
  EXPECT_EQ(response.body["n"].GetInt(), 2);
  // A later failure after the head keeps the last body valid.
  std::string third = envelope(kFullHead, "");
  EXPECT_EQ(response.ParseJson(third), -1);
  EXPECT_EQ(response.body["n"].GetInt(), 2);
}

// Whether `copy` holds what `original` holds, kind for kind (number kinds
// included) and byte for byte, with every string in memory of its own.
::testing::AssertionResult SameAndIndependent(const rpjson::Value& original,
                                              const rpjson::Value& copy) {
  // RapidJSON has separate types for true and false, so this check alone settles both of them and
  // null; the branches below handle what has content.
  if (original.GetType() != copy.GetType()) return ::testing::AssertionFailure() << "kind";
  if (original.IsNumber()) {
    // Comparing with != is not enough, since RapidJSON treats an integer and a double of equal
    // value as equal. The Is... checks also tell apart the integer widths.
    if (original.IsInt() != copy.IsInt() || original.IsUint() != copy.IsUint() ||
        original.IsInt64() != copy.IsInt64() || original.IsUint64() != copy.IsUint64() ||
        original.IsDouble() != copy.IsDouble() || original != copy) {
      return ::testing::AssertionFailure() << "number";
    }
  } else if (original.IsString()) {
    // Both strings are built with their lengths, so text after an embedded NUL is compared too.
    // Equal bytes at the same address mean that the copy shares memory with the original, which
    // also counts as a failure.
    if (std::string(original.GetString(), original.GetStringLength()) !=
            std::string(copy.GetString(), copy.GetStringLength()) ||
        original.GetString() == copy.GetString()) {
      return ::testing::AssertionFailure() << "string " << original.GetString();
    }
  } else if (original.IsArray()) {
    if (original.Size() != copy.Size()) return ::testing::AssertionFailure() << "size";
    for (rapidjson::SizeType i = 0; i < original.Size(); ++i) {
      ::testing::AssertionResult element = SameAndIndependent(original[i], copy[i]);
      // Each level adds its position on the way out, so the message reads from the innermost
      // element outwards.
      if (!element) return element << " at [" << i << "]";
    }
  } else if (original.IsObject()) {
    // Equal counts are needed before the loop below, which tests only the copy's iterator against
    // its end.
    if (original.MemberCount() != copy.MemberCount()) {
      return ::testing::AssertionFailure() << "members";
    }
    // Both iterators move in step, so members must also come in the same order, not just exist.
    auto m = original.MemberBegin();
    for (auto n = copy.MemberBegin(); n != copy.MemberEnd(); ++m, ++n) {
      ::testing::AssertionResult name = SameAndIndependent(m->name, n->name);
      if (!name) return name;
      ::testing::AssertionResult value = SameAndIndependent(m->value, n->value);
      if (!value) return value << " in " << m->name.GetString();
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Response, BodyIsAFaithfulCopyOfEveryKind) {
  // Short strings (kept inside their value) and long ones, an embedded NUL,
  // numbers of every width and sign, literals, empty and nested containers.
  std::string text = envelope(
      kFullHead, R"(,"body":{"data":[[1,-1,4294967296,18446744073709551615,-9223372036854775808,)"
                 R"(0.5,-1e300,"ab","a string far too long to be kept in a value","x\u0000y",)"
                 R"(true,false,null,[],{},[["s",{"k":["deep",2.25]}]]],[],)"
                 R"([{"an object with a long member name":"and a long value of its own"}]],)"
                 R"("fields":[],"error_no":0})");
  RPJsonResponse response;
  ASSERT_EQ(response.ParseJson(text), 0);
  // Compared twice: here the stored body against the parsed document, and below a copied
  // response's body against the stored one. Either step could lose a number kind or share a
  // string.
  EXPECT_TRUE(SameAndIndependent(response.document["message"]["body"], response.body));
  const RPJsonResponse copy(response);
  EXPECT_TRUE(SameAndIndependent(response.body, copy.body));
}

}  // namespace
