// Request envelope: the exact bytes of the layout, escapes, the NUL cut, the
// conversion to UTF-8 (code page 936 trail bytes 0x5C above all), copies and
// moves, and overrides of the head and body writers.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "rpjson/functions.h"
#include "rpjson/request.h"

namespace {

// gb2312_to_utf8 of a byte it cannot map: U+FFFD, and of 0xFF, which
// Windows's code page 936 table maps to U+F8F5.
const std::string kReplacement = "\xEF\xBF\xBD";
#ifdef _WIN32
const std::string kFF = "\xEF\xA3\xB5";
#else
const std::string kFF = kReplacement;
#endif

const char kExample[] =
    R"({"message":{"head":{"user":"u1","timestamp":"t1","guid":"g1","type":1,"functionid":30011},)"
    R"("body":{"fields":["prod_code","market_no"],"data":[["s1","1"],["s2","2"]]}}})";

RPJsonRequest example_request() {
  RPJsonRequest request;
  request.user = "u1";
  request.timestamp = "t1";
  request.guid = "g1";
  request.type = 1;
  request.functionid = 30011;
  request.fields = {"prod_code", "market_no"};
  request.data = {{"s1", "1"}, {"s2", "2"}};
  return request;
}

// The envelope of a default request whose one field name is `json`, as
// written in the result.
std::string envelope_with_field(const std::string& json) {
  return R"({"message":{"head":{"user":"","timestamp":"","guid":"","type":0,"functionid":0},)"
         R"("body":{"fields":[)" +
         json + R"(],"data":[]}}})";
}

TEST(Request, PacksTheExampleExactly) {
  RPJsonRequest request = example_request();
  const std::string text = request.PackJson();
  EXPECT_EQ(text, kExample);
  EXPECT_EQ(text.size(), 166u);
  EXPECT_EQ(request.PackJson(), text) << "a second call gives the same text";
  EXPECT_EQ(request.user, "u1");
  EXPECT_EQ(request.data.size(), 2u);
}

TEST(Request, DefaultObjectPacksZeroesAndEmptyArrays) {
  RPJsonRequest request;
  EXPECT_EQ(request.type, 0);
  EXPECT_EQ(request.functionid, 0);
  EXPECT_EQ(request.PackJson(),
            R"({"message":{"head":{"user":"","timestamp":"","guid":"","type":0,"functionid":0},)"
            R"("body":{"fields":[],"data":[]}}})");
}

TEST(Request, IntegersRowsAndEmptyRows) {
  RPJsonRequest request;
  request.type = -1;
  request.functionid = INT_MIN;
  request.data = {{}, {"a"}, {"b", "c", "d"}, {}};
  EXPECT_EQ(
      request.PackJson(),
      R"({"message":{"head":{"user":"","timestamp":"","guid":"","type":-1,)"
      R"("functionid":-2147483648},"body":{"fields":[],"data":[[],["a"],["b","c","d"],[]]}}})");
  request.type = INT_MAX;
  EXPECT_NE(request.PackJson().find(R"("type":2147483647,)"), std::string::npos);
}

TEST(Request, StringValues) {
  const std::string& ff = kFF;
  const struct Case {
    const char* name;
    std::string value;
    std::string json;  // as it stands in the result, quotes included
  } cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote, backslash, line feed", "a\"b\\c\nd", R"("a\"b\\c\nd")"},
      {"short escapes", "\b\t\f\r", R"("\b\t\f\r")"},
      {"other control bytes", "\x01\x1F", R"("\u0001\u001F")"},
      {"slash and DEL unchanged", "/\x7F", "\"/\x7F\""},
      {"cut at the first NUL", std::string("ab\0cd", 5), R"("ab")"},
      {"GB2312 character", "\xD6\xD0", "\"\xE4\xB8\xAD\""},
      {"trail byte 0x5C", "\x81\x5C", "\"\xE4\xB9\x97\""},
      {"trail byte 0x5C before a quote", "\x81\x5C\"", "\"\xE4\xB9\x97\\\"\""},
      {"trail bytes 0x5C in a row", "\x81\x5C\x81\x5C", "\"\xE4\xB9\x97\xE4\xB9\x97\""},
      {"ASCII trail byte", "\x81\x41", "\"\xE4\xB8\x84\""},
      {"euro sign", "\x80", "\"\xE2\x82\xAC\""},
      {"0xFF", "\xFF", "\"" + ff + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPJsonRequest request;
    request.fields = {c.value};
    EXPECT_EQ(request.PackJson(), envelope_with_field(c.json));
  }
}

// A lead byte without a trail byte comes out as the bytes gb2312_to_utf8
// gives for it, EF BF BD, and takes neither the closing quote nor the
// backslash of an escape after it. (A backslash right after a lead byte in
// the member text is its trail byte: "trail byte 0x5C" above.)
TEST(Request, LoneLeadBytesComeOutAsGb2312ToUtf8GivesThem) {
  const std::string& fffd = kReplacement;
  const std::string& ff = kFF;
  const struct Case {
    const char* name;
    std::string value;
    std::string json;  // as it stands in the result, quotes included
  } cases[] = {
      {"at the end", "a\x81", "\"a" + fffd + "\""},
      {"0xFE at the end", "\xFE", "\"" + fffd + "\""},
      {"before an ASCII character",
       "a\x81"
       "1",
       "\"a" + fffd + "1\""},
      {"before 0x7F", "\x81\x7F", "\"" + fffd + "\x7F\""},
      {"before 0xFF", "\x81\xFF", "\"" + fffd + ff + "\""},
      {"before a quote", "\x81\"", "\"" + fffd + "\\\"\""},
      {"before a line feed", "\x81\n", "\"" + fffd + "\\n\""},
      {"before a control byte", "\x81\x01", "\"" + fffd + "\\u0001\""},
      {"before a NUL", std::string("\x81\0\x5C", 3), "\"" + fffd + "\""},
      {"several",
       "\x81"
       "1\x82\"\xD6\xD0\xFE",
       "\"" + fffd + "1" + fffd + "\\\"\xE4\xB8\xAD" + fffd + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPJsonRequest request;
    request.user = c.value;
    request.fields = {c.value};
    const std::string text = request.PackJson();
    EXPECT_EQ(text, "{\"message\":{\"head\":{\"user\":" + c.json +
                        ",\"timestamp\":\"\",\"guid\":\"\",\"type\":0,\"functionid\":0},"
                        "\"body\":{\"fields\":[" +
                        c.json + "],\"data\":[]}}}");
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The value decodes to the member's text converted on its own.
    rapidjson::Document parsed;
    parsed.Parse(text.c_str());
    ASSERT_FALSE(parsed.HasParseError());
    EXPECT_EQ(std::string(parsed["message"]["head"]["user"].GetString()), gb2312_to_utf8(c.value));
  }
}

TEST(Request, EveryTextMemberIsWrittenTheSameWay) {
  RPJsonRequest request;
  request.user = "\x81\x5C";
  request.timestamp = std::string("t\0x", 3);
  request.guid = "\"";
  request.fields = {"\n"};
  request.data = {{"\xD6\xD0"}};
  EXPECT_EQ(request.PackJson(),
            "{\"message\":{\"head\":{\"user\":\"\xE4\xB9\x97\",\"timestamp\":\"t\","
            "\"guid\":\"\\\"\",\"type\":0,\"functionid\":0},"
            "\"body\":{\"fields\":[\"\\n\"],\"data\":[[\"\xE4\xB8\xAD\"]]}}}");
}

TEST(Request, ResultHoldsNoWhitespaceOutsideStringsAndNoNul) {
  RPJsonRequest request = example_request();
  request.data.push_back({"a b", std::string(3, ' ')});
  const std::string text = request.PackJson();
  EXPECT_EQ(text.find('\0'), std::string::npos);
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (in_string && text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      in_string = !in_string;
    } else if (!in_string) {
      EXPECT_EQ(std::string(" \t\r\n").find(text[i]), std::string::npos) << "at " << i;
    }
  }
}

// Parses a packed envelope back and checks that every string decodes to
// gb2312_to_utf8 of the member it came from.
class RoundTrip : public testing::Test {
 protected:
  void expect_decodes_to_members(const RPJsonRequest& request, const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    ASSERT_FALSE(document.HasParseError()) << testing::PrintToString(text);
    ASSERT_TRUE(document.IsObject());
    const rapidjson::Value& message = document["message"];
    ASSERT_TRUE(message.IsObject());
    ASSERT_TRUE(message["head"].IsObject() && message["body"].IsObject());
    const rapidjson::Value& head = message["head"];
    expect_string(head["user"], request.user);
    expect_string(head["timestamp"], request.timestamp);
    expect_string(head["guid"], request.guid);
    ASSERT_TRUE(message["body"]["fields"].IsArray() && message["body"]["data"].IsArray());
    const rapidjson::Value& fields = message["body"]["fields"];
    ASSERT_EQ(fields.Size(), request.fields.size());
    for (rapidjson::SizeType i = 0; i < fields.Size(); ++i)
      expect_string(fields[i], request.fields[i]);
    const rapidjson::Value& data = message["body"]["data"];
    ASSERT_EQ(data.Size(), request.data.size());
    for (rapidjson::SizeType r = 0; r < data.Size(); ++r) {
      ASSERT_TRUE(data[r].IsArray());
      ASSERT_EQ(data[r].Size(), request.data[r].size());
      for (rapidjson::SizeType i = 0; i < data[r].Size(); ++i) {
        expect_string(data[r][i], request.data[r][i]);
      }
    }
  }

  void expect_string(const rapidjson::Value& value, const std::string& member) {
    ASSERT_TRUE(value.IsString());
    const std::string decoded(value.GetString(), value.GetStringLength());
    EXPECT_EQ(decoded, gb2312_to_utf8(member)) << testing::PrintToString(member);
    ++strings_;
    if (valid_cp936_) {
      EXPECT_EQ(utf8_to_gb2312(decoded), member.substr(0, member.find('\0')));
    }
  }

  std::string random_text(bool valid) {
    std::string text;
    const unsigned length = random_() % 12;
    for (unsigned i = 0; i < length; ++i) {
      const unsigned kind = random_() % 6;
      if (kind == 0) {
        // The bytes that need escapes, and plain ASCII.
        const char specials[] =
            "\"\\/\b\f\n\r\t\x01\x1F\x7F"
            "aZ ";
        text += specials[random_() % (sizeof(specials) - 1)];
      } else if (kind <= 3) {
        // GBK/3: every lead 0x81-0xA0 with every trail is assigned, the 0x5C
        // and the other ASCII trails included.
        const unsigned trail = 0x40 + random_() % 0xBE;
        text += static_cast<char>(0x81 + random_() % 0x20);
        text += static_cast<char>(trail >= 0x7F ? trail + 1 : trail);
      } else if (kind == 4) {
        text += static_cast<char>(0xB0 + random_() % 0x27);  // GB2312 hanzi
        text += static_cast<char>(0xA1 + random_() % 0x5E);
      } else if (valid) {
        text += "\x80";
      } else {
        text += static_cast<char>(random_() % 256);  // anything, NUL included
      }
    }
    return text;
  }

  std::mt19937 random_{5};
  bool valid_cp936_ = false;
  int strings_ = 0;
};

TEST_F(RoundTrip, ValidCodePage936TextComesBackExactly) {
  valid_cp936_ = true;
  for (int round = 0; round < 500; ++round) {
    RPJsonRequest request;
    request.user = random_text(true);
    request.timestamp = random_text(true);
    request.guid = random_text(true);
    for (unsigned i = random_() % 4; i > 0; --i) request.fields.push_back(random_text(true));
    for (unsigned r = random_() % 3; r > 0; --r) {
      request.data.emplace_back();
      for (unsigned i = random_() % 4; i > 0; --i) request.data.back().push_back(random_text(true));
    }
    expect_decodes_to_members(request, request.PackJson());
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(strings_, 2000);
}

TEST_F(RoundTrip, AnyBytesGiveValidJson) {
  for (int round = 0; round < 500; ++round) {
    RPJsonRequest request;
    request.user = random_text(false);
    request.timestamp = random_text(false);
    request.guid = random_text(false);
    for (unsigned i = random_() % 4; i > 0; --i) request.fields.push_back(random_text(false));
    request.data.push_back({random_text(false), random_text(false)});
    expect_decodes_to_members(request, request.PackJson());
    if (HasFatalFailure()) return;
  }
}

// Long texts are escaped a few kilobytes at a time: pairs, escapes and lone
// lead bytes land on every side of those boundaries.
TEST_F(RoundTrip, LongTextsComeBackExactly) {
  const std::string pieces[] = {"\x81\x5C", "\"", "\n", "\xD6\xD0", "abcdefghij", "\x01"};
  RPJsonRequest request;
  for (int shift = 0; shift < 7; ++shift) {
    std::string text(static_cast<std::size_t>(shift), 'a');
    for (int i = 0; text.size() < 20000; ++i) text += pieces[(i * 7 + shift) % 6];
    request.data.push_back({text});
  }
  valid_cp936_ = true;
  expect_decodes_to_members(request, request.PackJson());

  valid_cp936_ = false;
  std::string lone_leads(9000, '1');  // '1' is not a trail byte
  for (std::size_t i = 4000; i < 4200; i += 3) lone_leads[i] = '\x81';
  lone_leads[4095] = '\x81';
  lone_leads[4096] = '"';
  request.data = {{lone_leads, lone_leads + std::string(1, '\0') + "tail"}};
  expect_decodes_to_members(request, request.PackJson());
}

TEST(Request, CopiesAreDeep) {
  RPJsonRequest original = example_request();
  RPJsonRequest copy(original);
  copy.data[0][0] = "changed";
  copy.fields.clear();
  EXPECT_EQ(original.PackJson(), kExample);

  RPJsonRequest assigned;
  assigned = original;
  EXPECT_EQ(assigned.PackJson(), kExample);
  assigned.user = "x";
  EXPECT_EQ(original.user, "u1");
}

TEST(Request, MovesEmptyTheSourceAndCopyTheIntegers) {
  RPJsonRequest source = example_request();
  source.user = std::string(100, 'u');  // beyond any small-string buffer
  RPJsonRequest moved(std::move(source));
  EXPECT_EQ(moved.user, std::string(100, 'u'));
  EXPECT_EQ(moved.functionid, 30011);
  EXPECT_EQ(moved.data.size(), 2u);

  RPJsonRequest assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.fields.size(), 2u);

  for (const RPJsonRequest* emptied : {&source, &moved}) {
    EXPECT_TRUE(emptied->user.empty() && emptied->timestamp.empty() && emptied->guid.empty());
    EXPECT_TRUE(emptied->fields.empty() && emptied->data.empty());
    EXPECT_EQ(emptied->type, 1);
    EXPECT_EQ(emptied->functionid, 30011);
  }
}

TEST(Request, SelfAssignmentChangesNothing) {
  RPJsonRequest request = example_request();
  RPJsonRequest& alias = request;
  request = alias;
  EXPECT_EQ(request.PackJson(), kExample);
  request = std::move(alias);
  EXPECT_EQ(request.PackJson(), kExample);
}

// Overrides replace the head and body while PackJson keeps the envelope.
class CustomRequest : public RPJsonRequest {
 protected:
  void AddHead(Writer& writer) override {
    writer.Key("id");
    writer.Int(7);
  }
  void AddBody(Writer&) override {}
};

TEST(Request, OverridesWriteInsideTheMessageObject) {
  CustomRequest request;
  RPJsonRequest& base = request;
  EXPECT_EQ(base.PackJson(), R"({"message":{"id":7}})");
}

// The members' text is converted from code page 936 unless it is all ASCII;
// what an override writes is converted whatever it is.
class NoteRequest : public RPJsonRequest {
 protected:
  void AddBody(Writer& writer) override {
    writer.Key("note");
    writer.String("\xD6\xD0");
  }
};

TEST(Request, TextThatAnOverrideWritesIsConverted) {
  NoteRequest request;
  request.user = "u";
  EXPECT_EQ(request.PackJson(),
            "{\"message\":{\"head\":{\"user\":\"u\",\"timestamp\":\"\",\"guid\":\"\","
            "\"type\":0,\"functionid\":0},\"note\":\"\xE4\xB8\xAD\"}}");
}

}  // namespace
