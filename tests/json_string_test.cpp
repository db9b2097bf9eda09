// The library's string escaper against rapidjson's Writer::String: the same
// keys, arrays, nested objects and values, written once through each, give
// the same bytes. Code page 936 text is the one place where they differ on
// purpose (pairs and lone lead bytes), tested on its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "request/json_string.h"
#include "rpjson/common.h"

namespace {

using rpjson::detail::TextUnits;
using rpjson::detail::write_json_string;

// Writes one document through `text`, the way strings (keys and values)
// are written, with everything else through the writer itself.
using TextWriter = std::function<void(rpjson::Writer&, const std::string&)>;

std::string write_document(const std::vector<std::string>& strings, const TextWriter& text) {
  rpjson::StringBuffer buffer;
  rpjson::Writer writer(buffer);
  writer.StartObject();
  for (std::size_t i = 0; i < strings.size(); ++i) {
    text(writer, strings[i]);  // a key
    switch (i % 4) {
      case 0:
        text(writer, strings[i]);
        break;
      case 1:
        writer.StartArray();
        text(writer, strings[i]);
        writer.Int(static_cast<int>(i));
        text(writer, "");
        writer.StartArray();
        writer.EndArray();
        writer.EndArray();
        break;
      case 2:
        writer.StartObject();
        text(writer, "k");
        writer.StartObject();
        text(writer, strings[i]);
        writer.Double(1.5);
        text(writer, "n");
        writer.Null();
        writer.EndObject();
        text(writer, "v");
        text(writer, strings[i]);
        writer.EndObject();
        break;
      default:
        writer.StartArray();
        writer.Bool(true);
        text(writer, strings[i]);
        writer.StartObject();
        text(writer, strings[i]);
        text(writer, strings[i]);
        writer.EndObject();
        writer.EndArray();
        break;
    }
  }
  writer.EndObject();
  EXPECT_TRUE(writer.IsComplete());
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string through_rapidjson(const std::vector<std::string>& strings) {
  return write_document(strings, [](rpjson::Writer& writer, const std::string& s) {
    writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  });
}

std::string through_escaper(const std::vector<std::string>& strings, TextUnits units) {
  return write_document(strings, [units](rpjson::Writer& writer, const std::string& s) {
    write_json_string(writer, s.data(), s.size(), units);
  });
}

// Texts without NUL: every byte value 1 to 255 alone, in pairs and all
// together, short runs around the escaper's word steps, and texts longer
// than the chunk it reserves room for at a time.
std::vector<std::string> texts_of_every_byte() {
  std::vector<std::string> texts;
  std::string all;
  for (int c = 1; c < 256; ++c) {
    texts.emplace_back(1, static_cast<char>(c));
    texts.push_back(std::string("abcdefg") + static_cast<char>(c) + "hij");
    all += static_cast<char>(c);
  }
  texts.push_back(all);
  for (std::size_t length = 0; length <= 17; ++length) {
    texts.push_back(std::string(length, 'x'));
    texts.push_back(std::string(length, 'x') + "\"" + std::string(length, '\\'));
  }
  std::string long_text;
  while (long_text.size() < 10000) long_text += all;
  texts.push_back(long_text);
  texts.push_back(std::string(4095, 'a') + "\x01\"\\\x1F");
  return texts;
}

TEST(JsonString, BytesMatchWriterStringForEveryByteValue) {
  const std::vector<std::string> texts = texts_of_every_byte();
  const std::string expected = through_rapidjson(texts);
  EXPECT_EQ(through_escaper(texts, TextUnits::kBytes), expected);
  // One string at a time too, so that a difference is named.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(through_escaper({text}, TextUnits::kBytes), through_rapidjson({text}));
  }
}

// Code page 936 text without lead bytes (0x00-0x80 and 0xFF) is written as
// Writer::String writes it.
TEST(JsonString, CodePage936TextWithoutLeadBytesMatchesWriterString) {
  std::vector<std::string> texts;
  for (const std::string& text : texts_of_every_byte()) {
    std::string kept;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x80 || byte == 0xFF) kept += c;
    }
    texts.push_back(kept);
  }
  EXPECT_EQ(through_escaper(texts, TextUnits::kCodePage936), through_rapidjson(texts));
}

// Where the two differ on purpose: a lead byte and its trail byte are
// copied as one unit, so a trail byte 0x5C is not escaped, and a lead byte
// without a trail byte is followed by the mark that PackJson removes after
// the conversion.
TEST(JsonString, CodePage936PairsAndLoneLeadBytes) {
  const std::string mark(1, rpjson::detail::kLoneLeadMark);
  const struct Case {
    const char* name;
    std::string text;
    std::string escaped;  // quotes included
  } cases[] = {
      {"pair", "\xD6\xD0", "\"\xD6\xD0\""},
      {"trail byte 0x5C", "\x81\x5C", "\"\x81\x5C\""},
      {"trail byte 0x5C, then a quote", "\x81\x5C\"", "\"\x81\x5C\\\"\""},
      {"trail byte 0x40", "\xFE\x40", "\"\xFE\x40\""},
      {"lead byte as trail byte", "\x81\x81\x81", "\"\x81\x81\x81" + mark + "\""},
      {"lone at the end", "a\x81", "\"a\x81" + mark + "\""},
      {"lone before ASCII",
       "\x81"
       "1",
       "\"\x81" + mark + "1\""},
      {"lone before 0x7F", "\x81\x7F", "\"\x81" + mark + "\x7F\""},
      {"lone before 0xFF", "\x81\xFF", "\"\x81" + mark + "\xFF\""},
      {"lone before a quote", "\x81\"", "\"\x81" + mark + "\\\"\""},
      {"lone before a control byte", "\x81\x01", "\"\x81" + mark + "\\u0001\""},
      {"lone before a NUL", std::string("\x81\0\x5C", 3), "\"\x81" + mark + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rpjson::StringBuffer buffer;
    rpjson::Writer writer(buffer);
    write_json_string(writer, c.text.data(), c.text.size(), TextUnits::kCodePage936);
    EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), c.escaped);
    EXPECT_TRUE(writer.IsComplete());
  }
}

// A NUL ends the text, where Writer::String escapes it.
TEST(JsonString, TextEndsAtTheFirstNul) {
  for (const TextUnits units : {TextUnits::kBytes, TextUnits::kCodePage936}) {
    const std::string text("ab\0cd", 5);
    EXPECT_EQ(through_escaper({text}, units), through_rapidjson({"ab"}));
  }
}

}  // namespace
