// The tool's test of whether a line is one array or object that closes at
// its end (tools/decode_framing.h), which decode asks of every line of JSON
// Lines and reads 64 bytes at a time where it can. Checked against a plain
// reading of the same rule on lines that put quotes, escapes and brackets
// at every offset around the blocks' edges.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "tools/decode_framing.h"

namespace {

// The rule, byte by byte: blanks (space, tab, CR) around the line left out,
// it must start with '{' or '[', a backslash in a string takes the byte
// after it, a backslash outside one is nothing, and the brackets outside
// strings (of either kind) must first come back to none at the last byte.
bool closes_at_end_plainly(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  if (line.empty() || (line[0] != '{' && line[0] != '[')) return false;
  bool in_string = false;
  long depth = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1 == line.size();
    }
  }
  return false;
}

TEST(ClosesAtEndTest, NamedLines) {
  const std::string row = "[1,\"600000\",2.5,\"\",\"x\\\"y\"],";
  std::string long_line = "{\"message\":{\"data\":[";
  for (int i = 0; i < 20; ++i) long_line += row;
  long_line.back() = ']';
  long_line += "}}";
  const struct {
    std::string line;
    bool closes;
  } cases[] = {
      {"{}", true},
      {"  [1,2]\t\r", true},
      {"", false},
      {"   ", false},
      {"1", false},
      {"\"{}\"", false},
      {"{} {}", false},
      {"{}}", false},
      {"{\"a\":\"}\"}", true},
      {"{\"a\":\"\\\"}\"}", true},
      {"{\"a\":\"\\\\\"}", true},
      {"{\"a\":\"\\\\\\\"}\"}", true},
      {"{\"a\":\"no end}", false},
      {"{\\\"a\":1}", true},
      {"{[}]", true},
      {"{[]]", true},
      {long_line, true},
      {long_line + "}", false},
      {long_line.substr(0, long_line.size() - 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rpjson::tool::closes_at_end(c.line), c.closes) << c.line;
    EXPECT_EQ(closes_at_end_plainly(c.line), c.closes) << c.line;
  }
}

// One escape, quote or bracket moved over every offset of the first three
// blocks: the cases where a block ends inside a run of backslashes, right
// after one, or on the byte that closes the line.
TEST(ClosesAtEndTest, EveryOffsetAroundTheBlocksEdges) {
  const char* const pieces[] = {"\\\"", "\\\\\"", "\\\\", "\"", "}", "]", "{", "\"}\"", "\\"};
  for (const char* piece : pieces) {
    for (std::size_t pad = 0; pad < 200; ++pad) {
      for (const char* shape : {"{\"k\":\"%\"}", "[\"%\"]", "[%]", "{\"k\":[1,\"%\"],\"z\":[%]}"}) {
        std::string line;
        for (const char* p = shape; *p != '\0'; ++p) {
          if (*p == '%') {
            line.append(pad, 'a');
            line += piece;
          } else {
            line += *p;
          }
        }
        ASSERT_EQ(rpjson::tool::closes_at_end(line), closes_at_end_plainly(line)) << line;
      }
    }
  }
}

// Random lines: JSON-like values of nested arrays, objects and strings with
// escapes, some with one byte changed, and random bytes of the characters
// that matter, at lengths over several blocks.
TEST(ClosesAtEndTest, RandomLinesAgreeWithThePlainReading) {
  std::mt19937 random(20261226);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string value;
  const auto add_value = [&](auto&& self, int depth) -> void {
    const std::size_t kind = depth > 4 ? 2 + pick(2) : pick(4);
    if (kind < 2) {
      value += kind == 0 ? '[' : '{';
      const std::size_t members = pick(6);
      for (std::size_t m = 0; m < members; ++m) {
        if (m > 0) value += ',';
        if (kind == 1) value += "\"k\":";
        self(self, depth + 1);
      }
      value += kind == 0 ? ']' : '}';
    } else if (kind == 2) {
      value += '"';
      const std::size_t length = pick(40);
      static const char kInString[] = "ab {}[]:,\\\\\\\"\"";
      for (std::size_t k = 0; k < length; ++k) {
        const char c = kInString[pick(sizeof kInString - 1)];
        value += c;
        if (c == '\\') value += "\\\"n"[pick(3)];
      }
      value += '"';
    } else {
      value += std::to_string(random() % 100000);
    }
  };
  const char kBytes[] = "\"\\{}[] a,";
  for (int round = 0; round < 20000; ++round) {
    value.clear();
    if (round % 4 == 3) {
      value += "{[\""[pick(3)];
      const std::size_t length = pick(300);
      for (std::size_t k = 0; k < length; ++k) value += kBytes[pick(sizeof kBytes - 1)];
    } else {
      value.append(pick(3), ' ');
      add_value(add_value, 0);
      value.append(pick(3), "\t \r"[pick(3)]);
      if (round % 4 == 2 && !value.empty())
        value[pick(value.size())] = kBytes[pick(sizeof kBytes - 1)];
    }
    ASSERT_EQ(rpjson::tool::closes_at_end(value), closes_at_end_plainly(value)) << value;
  }
}

}  // namespace
