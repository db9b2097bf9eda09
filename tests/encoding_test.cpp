// Code page 936 <-> UTF-8: exact conversions, the NUL cut, replacement of
// malformed input in both directions, round trips, and a cross-check of
// every two-byte code against iconv(3) called directly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#  include <windows.h>
#elif __has_include(<iconv.h>)
#  include <iconv.h>
#  define RPJSON_TEST_HAVE_ICONV 1
#endif

#include "rpjson/functions.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Where the platform's converters differ. Windows's code page 936 table
// gives 0xFF and the user-defined pairs private-use characters where iconv
// has none, and its UTF-8 decoder and UTF-16 step count replacements their
// own way: a character beyond the BMP is two UTF-16 units, two '?'.
#ifdef _WIN32
const std::string kNarrowFF = "\xEF\xA3\xB5";      // U+F8F5
const std::string kNarrowAAA1 = "\xEE\x80\x80";    // U+E000
const std::string kNarrowA140 = "\xEE\x93\x86";    // U+E4C6
const std::string kNoNarrowForm = "a??b?";         // U+1F600, U+FFFD
const std::string kSurrogateToNarrow = "??a";      // ED A0 80 a
const std::string kBeyondUnicodeToNarrow = "???";  // F4 90 80 80
const std::string kTagToNarrow = "a??b";           // a U+E0007 b
#else
const std::string kNarrowFF = kReplacement;
const std::string kNarrowAAA1 = kReplacement;
const std::string kNarrowA140 = kReplacement;
const std::string kNoNarrowForm = "a?b?";
const std::string kSurrogateToNarrow = "???a";
const std::string kBeyondUnicodeToNarrow = "????";
const std::string kTagToNarrow = "a?b";
#endif

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Encoding, NarrowToUtf8) {
  const std::string long_ascii(40, 'a');   // 'a' is also a trail byte
  const std::string long_digits(40, '1');  // '1' is not
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII unchanged", "{\"k\":\"v\\n\"} 0x7F:\x7F", "{\"k\":\"v\\n\"} 0x7F:\x7F"},
      {"a GB2312 character", "\xD6\xD0", "\xE4\xB8\xAD"},
      {"two characters, no terminator", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"trail byte 0x5C", "\x81\x5C", "\xE4\xB9\x97"},
      {"ASCII trail byte", "\x81\x41", "\xE4\xB8\x84"},
      {"0x80 is the euro sign", "\x80", "\xE2\x82\xAC"},
      {"cut at the first NUL", std::string("\xD6\xD0x\0\xCE\xC4", 6), "\xE4\xB8\xADx"},
      {"leading NUL", std::string("\0abc", 4), ""},
      {"long ASCII runs around characters",
       long_ascii + "\xD6\xD0" + long_ascii + "\xCE\xC4" + long_ascii,
       long_ascii + "\xE4\xB8\xAD" + long_ascii + "\xE6\x96\x87" + long_ascii},
      {"lone lead byte at the end", "ab\x81", "ab" + kReplacement},
      {"lone lead byte before a quote", "\x81\"x", kReplacement + "\"x"},
      {"lone lead byte before a long ASCII run", "\x81" + long_digits, kReplacement + long_digits},
      {"lead byte before 0x7F", "\x81\x7F", kReplacement + "\x7F"},
      {"0xFF",
       "\xFF"
       "a",
       kNarrowFF + "a"},
      {"unmapped pair is one unit",
       "\xAA\xA1"
       "a",
       kNarrowAAA1 + "a"},
      {"unmapped pair with an ASCII trail",
       "\xA1\x40"
       "a",
       kNarrowA140 + "a"},
      {"bad bytes between good ones", "\xD6\xD0\xFF\xCE\xC4",
       "\xE4\xB8\xAD" + kNarrowFF + "\xE6\x96\x87"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gb2312_to_utf8(c.input), c.expected);
  }
}

TEST(Encoding, Utf8ToNarrow) {
  const std::string long_ascii(40, 'a');
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII unchanged", "{\"k\":\"v\\n\"}\x01\x7F", "{\"k\":\"v\\n\"}\x01\x7F"},
      {"a character", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"trail byte 0x5C", "\xE4\xB9\x97", "\x81\x5C"},
      {"euro sign", "\xE2\x82\xAC", "\x80"},
      {"two-byte UTF-8", "\xC3\xA9", "\xA8\xA6"},
      {"cut at the first NUL", std::string("\xE4\xB8\xAD\0\xE4\xB8\xAD", 7), "\xD6\xD0"},
      {"long ASCII runs around characters", long_ascii + "\xE4\xB8\xAD" + long_ascii,
       long_ascii + "\xD6\xD0" + long_ascii},
      {"no narrow form: one ? per character",
       "a\xF0\x9F\x98\x80"
       "b\xEF\xBF\xBD",
       kNoNarrowForm},
      {"lone continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"truncated at the end", "a\xE4\xB8", "a?"},
      {"truncated before ASCII",
       "\xE4\xB8"
       "a",
       "?a"},
      {"truncated before a character", "\xE4\xB8\xE4\xB8\xAD", "?\xD6\xD0"},
      {"overlong",
       "\xC0\xAF"
       "a",
       "??a"},
      {"surrogate",
       "\xED\xA0\x80"
       "a",
       kSurrogateToNarrow},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kBeyondUnicodeToNarrow},
      {"0xFF", "\xFF\xFE", "??"},
      // iconv skips tag characters silently; they must be replaced instead.
      {"a tag character",
       "a\xF3\xA0\x80\x87"
       "b",
       kTagToNarrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_gb2312(c.input), c.expected);
  }
}

// Both bytes from 0xA1 to 0xFE, and the rest of the two-byte range.
std::vector<std::string> all_two_byte_codes() {
  std::vector<std::string> codes;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return codes;
}

#ifdef RPJSON_TEST_HAVE_ICONV
// One conversion by iconv(3) alone; false if it stops short.
bool raw_iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = &buffer[0];
  std::size_t out_left = buffer.size();
  const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  buffer.resize(buffer.size() - out_left);
  *out = buffer;
  return ok;
}

TEST(Encoding, EveryTwoByteCodeMatchesIconvAndRoundTrips) {
  int mapped = 0;
  for (const std::string& code : all_two_byte_codes()) {
    SCOPED_TRACE(testing::PrintToString(code));
    std::string expected;
    if (raw_iconv("UTF-8", "CP936", code, &expected)) {
      ++mapped;
      const std::string utf8 = gb2312_to_utf8(code);
      ASSERT_EQ(utf8, expected);
      std::string narrow;
      if (raw_iconv("CP936", "UTF-8", utf8, &narrow) && narrow == code) {
        EXPECT_EQ(utf8_to_gb2312(utf8), code);
      }
    } else {
      ASSERT_EQ(gb2312_to_utf8(code), kReplacement);
    }
  }
  // GBK assigns 21886 two-byte codes.
  EXPECT_GT(mapped, 21000);
}

// The same text converted in one piece and one character at a time: the ASCII
// runs copied beside iconv must not shift a single byte.
TEST(Encoding, MixedTextsMatchIconvInOnePiece) {
  std::mt19937 random(936);
  const std::vector<std::string> codes = all_two_byte_codes();
  for (int round = 0; round < 200; ++round) {
    std::string narrow;
    const int pieces = static_cast<int>(random() % 400);
    for (int i = 0; i < pieces; ++i) {
      const unsigned kind = random() % 3;
      if (kind == 0) {
        narrow.append(random() % 40, static_cast<char>('a' + random() % 26));
      } else {
        std::string utf8;
        const std::string& code = codes[random() % codes.size()];
        if (raw_iconv("UTF-8", "CP936", code, &utf8)) narrow += code;
      }
    }
    std::string expected;
    ASSERT_TRUE(raw_iconv("UTF-8", "CP936", narrow, &expected));
    const std::string utf8 = gb2312_to_utf8(narrow);
    ASSERT_EQ(utf8, expected);
    std::string back;
    ASSERT_TRUE(raw_iconv("CP936", "UTF-8", utf8, &back));
    ASSERT_EQ(utf8_to_gb2312(utf8), back);
  }
}

// Random bytes convert as if each unit (a lead byte with its trail byte, or
// one byte) were converted alone, U+FFFD for a unit iconv refuses.
TEST(Encoding, RandomBytesConvertUnitByUnit) {
  std::mt19937 random(20);
  for (int round = 0; round < 300; ++round) {
    std::string narrow(random() % 300, '\0');
    for (char& c : narrow) {
      // Mostly high bytes, some ASCII (0x22, 0x5C and 0x7F among them).
      c = static_cast<char>(random() % 4 == 0 ? 0x20 + random() % 0x60 : 0x80 + random() % 0x80);
    }
    std::string expected;
    for (std::size_t i = 0; i < narrow.size();) {
      const auto lead = static_cast<unsigned char>(narrow[i]);
      const auto trail = i + 1 < narrow.size() ? static_cast<unsigned char>(narrow[i + 1]) : 0;
      const std::size_t n =
          lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
      std::string unit;
      expected += raw_iconv("UTF-8", "CP936", narrow.substr(i, n), &unit) ? unit : kReplacement;
      i += n;
    }
    ASSERT_EQ(gb2312_to_utf8(narrow), expected) << testing::PrintToString(narrow);
  }
}
#endif  // RPJSON_TEST_HAVE_ICONV

#ifdef _WIN32
// The system's converters called directly on one piece, with flags 0: the
// reference on Windows. Code page 936 is the process's ANSI page here.
std::string system_convert(UINT from, UINT to, const std::string& in) {
  wchar_t wide[16] = {};
  const int n = MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), wide, 16);
  char out[64] = {};
  const int m = WideCharToMultiByte(to, 0, wide, n, out, sizeof out, nullptr, nullptr);
  return std::string(out, m > 0 ? static_cast<std::size_t>(m) : 0);
}

TEST(Encoding, EveryTwoByteCodeMatchesTheSystemAndRoundTrips) {
  ASSERT_EQ(GetACP(), 936u);
  int mapped = 0;
  for (const std::string& code : all_two_byte_codes()) {
    SCOPED_TRACE(testing::PrintToString(code));
    wchar_t wide[4] = {};
    if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, code.data(), 2, wide, 4) == 1) ++mapped;
    const std::string utf8 = gb2312_to_utf8(code);
    ASSERT_EQ(utf8, system_convert(936, CP_UTF8, code));
    // Every pair is one character, the user-defined ones private-use
    // characters, and comes back as it was.
    ASSERT_GE(utf8.size(), 2u);
    ASSERT_LE(utf8.size(), 3u);
    EXPECT_EQ(utf8_to_gb2312(utf8), code);
  }
  EXPECT_GT(mapped, 21000);
}

// Random bytes convert as if each unit (a lead byte with its trail byte, or
// one byte) were converted alone by the system, and a lead byte without a
// trail byte is U+FFFD: it never takes the byte after it along.
TEST(Encoding, RandomBytesConvertUnitByUnit) {
  std::mt19937 random(20);
  for (int round = 0; round < 300; ++round) {
    std::string narrow(random() % 300, '\0');
    for (char& c : narrow) {
      c = static_cast<char>(random() % 4 == 0 ? 0x20 + random() % 0x60 : 0x80 + random() % 0x80);
    }
    std::string expected;
    for (std::size_t i = 0; i < narrow.size();) {
      const auto lead = static_cast<unsigned char>(narrow[i]);
      const auto trail = i + 1 < narrow.size() ? static_cast<unsigned char>(narrow[i + 1]) : 0;
      const bool is_lead = lead >= 0x81 && lead <= 0xFE;
      const std::size_t n = is_lead && trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
      expected +=
          is_lead && n == 1 ? kReplacement : system_convert(CP_ACP, CP_UTF8, narrow.substr(i, n));
      i += n;
    }
    ASSERT_EQ(gb2312_to_utf8(narrow), expected) << testing::PrintToString(narrow);
  }
}
#endif  // _WIN32

TEST(Encoding, ResultLengthCountsNoTerminator) {
  std::string narrow;
  std::string utf8;
  for (int k = 0; k < 1000; ++k) {
    narrow += "\xD6\xD0";
    utf8 += "\xE4\xB8\xAD";
  }
  const std::string converted = gb2312_to_utf8(narrow);
  EXPECT_EQ(converted.size(), 3000u);
  EXPECT_EQ(converted, utf8);
  EXPECT_EQ(utf8_to_gb2312(utf8), narrow);
}

TEST(Encoding, OutputGrowsPastItsFirstEstimate) {
  // Each 0x80 byte becomes three: three times the input.
  const std::string euros(100000, '\x80');
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(gb2312_to_utf8(euros), expected);
  EXPECT_EQ(gb2312_to_utf8(std::string(100000, '\xFF')).size(), 300000u);
}

TEST(Encoding, RandomUtf8NeverFailsAndNeverGrows) {
  std::mt19937 random(8);
  for (int round = 0; round < 300; ++round) {
    std::string utf8(random() % 300, '\0');
    for (char& c : utf8) c = static_cast<char>(0x20 + random() % 0xE0);
    const std::string narrow = utf8_to_gb2312(utf8);
    EXPECT_LE(narrow.size(), utf8.size());
    EXPECT_EQ(narrow.find('\0'), std::string::npos);
  }
}

TEST(Encoding, ThreadsConvertAtOnce) {
  std::string narrow;
  std::string utf8;
  for (int k = 0; k < 50; ++k) {
    narrow += "ab\xD6\xD0\x81\x5C";
    utf8 += "ab\xE4\xB8\xAD\xE4\xB9\x97";
  }
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (gb2312_to_utf8(narrow) != utf8 || utf8_to_gb2312(utf8) != narrow) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
