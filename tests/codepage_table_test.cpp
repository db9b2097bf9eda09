// The Linux code page conversion (platform::convert_code_page, table-driven)
// against the system's iconv doing the same conversion unit by unit
// (platform::convert_code_page_iconv, compiled into this test only): the two
// must give the same bytes for every input of each family below, valid or
// not. The families cover every byte and every pair of bytes on their own and
// in each context that changes how a pair is read (a byte after it that may
// be a trail byte or a lead byte, ASCII, NUL, the end of the text), every
// code point in UTF-8, cut short or not, the malformed UTF-8 forms, and long
// texts that make the output grow.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/codepage_iconv.h"
#include "platform/platform.h"

namespace {

namespace platform = rpjson::platform;
using platform::CodePage;

using Visit = std::function<void(const std::string&)>;

std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (const unsigned v : values) out += static_cast<char>(v);
  return out;
}

// The UTF-8 form of c by the encoding rule alone: surrogates too.
std::string utf8(std::uint32_t c) {
  if (c < 0x80) return bytes({c});
  if (c < 0x800) return bytes({0xC0 | (c >> 6), 0x80 | (c & 0x3F)});
  if (c < 0x10000) return bytes({0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)});
  return bytes(
      {0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)});
}

void every_pair(const std::function<void(unsigned, unsigned)>& visit) {
  for (unsigned first = 0; first < 0x100; ++first)
    for (unsigned second = 0; second < 0x100; ++second) visit(first, second);
}

// Every two bytes, one after the other.
std::string all_pairs() {
  std::string text;
  every_pair([&](unsigned a, unsigned b) { text += bytes({a, b}); });
  return text;
}

void every_code_point(const std::function<void(const std::string&)>& visit) {
  for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) visit(utf8(c));
}

std::string hex(const std::string& text) {
  std::string out;
  char byte[4];
  for (const char c : text) {
    std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
    out += byte;
  }
  return out.empty() ? "(empty)" : out.substr(0, 3 * 40);
}

struct Family {
  const char* name;
  CodePage from;
  std::function<void(const Visit&)> inputs;
};

const Family kFamilies[] = {
    // ---- code page 936 -> UTF-8 ----
    {"every byte", CodePage::kAnsi,
     [](const Visit& visit) {
       for (unsigned b = 0; b < 0x100; ++b) visit(bytes({b}));
     }},
    {"every two bytes", CodePage::kAnsi,
     [](const Visit& visit) { every_pair([&](unsigned a, unsigned b) {
                                visit(bytes({a, b}));
                              }); }},
    {"every two bytes before ASCII, a trail byte or not", CodePage::kAnsi,
     [](const Visit& visit) {
       every_pair([&](unsigned a, unsigned b) {
         visit(bytes({a, b, '0'}));
         visit(bytes({a, b, 'A'}));
       });
     }},
    {"every two bytes before each lead byte", CodePage::kAnsi,
     [](const Visit& visit) {
       every_pair([&](unsigned a, unsigned b) {
         for (unsigned lead = 0x81; lead <= 0xFE; ++lead) visit(bytes({a, b, lead}));
       });
     }},
    {"every two bytes around NUL", CodePage::kAnsi,
     [](const Visit& visit) {
       every_pair([&](unsigned a, unsigned b) {
         visit(bytes({a, 0, b}));
         visit(bytes({0, a, b, 0}));
       });
     }},
    {"lead bytes at every offset of ASCII runs", CodePage::kAnsi,
     [](const Visit& visit) {
       const unsigned seconds[] = {0x30, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0xA1, 0xFE, 0xFF};
       for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
         for (const unsigned second : seconds)
           for (std::size_t before = 0; before <= 17; ++before)
             for (const std::size_t after : {0, 1, 15, 16, 17, 40})
               visit(std::string(before, 'a') + bytes({lead, second}) + std::string(after, 'z'));
     }},
    {"long texts", CodePage::kAnsi,
     [](const Visit& visit) {
       const std::string pairs = all_pairs();
       visit(pairs);
       visit(pairs.substr(1));
       visit(std::string(5000, '\x80'));                           // 1 byte -> 3 bytes each
       visit(std::string(3000, 'x') + std::string(3000, '\xFF'));  // growth after ASCII
       std::string pairs_then_lone;
       for (int i = 0; i < 2000; ++i) pairs_then_lone += "\xD6\xD0";
       visit(pairs_then_lone + std::string(2000, '\x80') + "\xB9\xFA");
     }},

    // ---- UTF-8 -> code page 936 ----
    {"every code point", CodePage::kUtf8, every_code_point},
    // Each proper prefix once (there are some 22,000).
    {"every code point cut short, at the end and before ASCII", CodePage::kUtf8,
     [](const Visit& visit) {
       std::set<std::string> prefixes;
       every_code_point([&](const std::string& character) {
         for (std::size_t size = 1; size < character.size(); ++size)
           prefixes.insert(character.substr(0, size));
       });
       for (const std::string& prefix : prefixes) {
         visit(prefix);
         visit(prefix + "A");
       }
     }},
    {"every code point between characters", CodePage::kUtf8,
     [](const Visit& visit) {
       every_code_point(
           [&](const std::string& character) { visit("\xE4\xB8\xAD" + character + "x"); });
     }},
    {"every two bytes", CodePage::kUtf8,
     [](const Visit& visit) { every_pair([&](unsigned a, unsigned b) {
                                visit(bytes({a, b}));
                              }); }},
    // Overlong forms, surrogates, code points above U+10FFFF, bytes
    // 0xF5-0xFF and sequences broken at each byte.
    {"malformed three- and four-byte sequences", CodePage::kUtf8,
     [](const Visit& visit) {
       const unsigned lasts[] = {0x00, 0x41, 0x80, 0x8F, 0x90, 0xA0, 0xBF, 0xC0, 0xE4, 0xFF};
       for (unsigned lead = 0xC0; lead <= 0xFF; ++lead)
         for (unsigned second = 0; second < 0x100; ++second)
           for (const unsigned third : lasts) {
             visit(bytes({lead, second, third}));
             if (lead >= 0xF0 && lead <= 0xF7)
               for (const unsigned fourth : {0x41, 0x80, 0xBF, 0xC0})
                 visit(bytes({lead, second, third, fourth}));
           }
     }},
    // iconv takes long over each character it cannot convert in a long text,
    // so these are mostly characters it can.
    {"long texts", CodePage::kUtf8,
     [](const Visit& visit) {
       const std::string pairs = all_pairs();
       std::string text = platform::convert_code_page_iconv(pairs.data(), pairs.size(),
                                                            CodePage::kAnsi, CodePage::kUtf8);
       for (std::uint32_t c = 0; c < 0x800; c += 3) text += std::string(c % 40, 'a') + utf8(c);
       text += "\xF0\x9F\x98\x80\xF3\xA0\x80\x81\xED\xA0\x80\xC0\x80\xFF";
       visit(text);
       visit(text.substr(1));
     }},
};

TEST(CodePageTable, SameBytesAsIconvForEveryInput) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    const CodePage to = family.from == CodePage::kAnsi ? CodePage::kUtf8 : CodePage::kAnsi;
    std::size_t inputs = 0;
    std::size_t differences = 0;
    family.inputs([&](const std::string& input) {
      ++inputs;
      const std::string table =
          platform::convert_code_page(input.data(), input.size(), family.from, to);
      const std::string reference =
          platform::convert_code_page_iconv(input.data(), input.size(), family.from, to);
      if (table == reference) return;
      if (++differences <= 5) {
        ADD_FAILURE() << "input " << hex(input) << "\n table " << hex(table) << "\n iconv "
                      << hex(reference);
      }
    });
    EXPECT_GT(inputs, 0u);
    EXPECT_EQ(differences, 0u) << "of " << inputs << " inputs";
  }
}

// The reference is a real converter: the tables are not compared with a
// conversion that replaces everything.
TEST(CodePageTable, ReferenceConvertsThroughIconv) {
  const std::string narrow = "\xD6\xD0\xB9\xFA\x80";  // two Chinese characters, the euro sign
  const std::string utf8 = "\xE4\xB8\xAD\xE5\x9B\xBD\xE2\x82\xAC";
  EXPECT_EQ(platform::convert_code_page_iconv(narrow.data(), narrow.size(), CodePage::kAnsi,
                                              CodePage::kUtf8),
            utf8);
  EXPECT_EQ(
      platform::convert_code_page_iconv(utf8.data(), utf8.size(), CodePage::kUtf8, CodePage::kAnsi),
      narrow);
}

}  // namespace
