// Build-time program: writes the code page 936 tables of
// platform/linux/codepage_table.h as a C++ source, from what the system's
// iconv ("CP936" <-> "UTF-8") does with every lone byte, every two-byte
// sequence that starts with a lead byte, and every code point.
//
//   make_codepage_table <output.cpp>
//
// It refuses (exit status 1, with the reason) to write tables when iconv does
// something the tables cannot express (see the header's list), so that a
// build never gets a conversion that differs from iconv's.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/linux/codepage_table.h"

namespace {

namespace cp936 = rpjson::platform::cp936;

[[noreturn]] void fail(const std::string& reason) {
  std::fprintf(stderr, "make_codepage_table: %s\n", reason.c_str());
  std::exit(1);
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// What one iconv call made of a whole input.
struct Outcome {
  bool converted = false;    // no error
  std::size_t consumed = 0;  // input bytes taken, on error too
  std::string output;        // bytes written
};

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      fail(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  Outcome convert(const std::string& input) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(cd_, &in, &in_left, &out, &out_left);
    Outcome outcome;
    outcome.converted = result != static_cast<std::size_t>(-1);
    outcome.consumed = input.size() - in_left;
    outcome.output.assign(buffer, sizeof buffer - out_left);
    return outcome;
  }

 private:
  iconv_t cd_;
};

std::string utf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The one character of the Basic Multilingual Plane that `bytes` encode in
// UTF-8, as utf8() writes it; fails otherwise.
std::uint16_t single_bmp_character(const std::string& bytes, const std::string& what) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::uint32_t c = 0;
  if (bytes.size() == 1) {
    c = byte(0);
  } else if (bytes.size() == 2) {
    c = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
  } else if (bytes.size() == 3) {
    c = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
  }
  if (c == 0 || c >= cp936::kBmpSize || utf8(c) != bytes)
    fail(what + " does not give one character of the Basic Multilingual Plane");
  return static_cast<std::uint16_t>(c);
}

std::string bytes_of(std::initializer_list<unsigned> values) {
  std::string out;
  for (const unsigned v : values) out += static_cast<char>(v);
  return out;
}

// The character of a lone byte 0x80-0xFF, 0 if iconv has none.
std::uint16_t lone_byte(const Converter& to_utf8, unsigned b) {
  const std::string name = "byte " + hex(b);
  const Outcome alone = to_utf8.convert(bytes_of({b}));
  if (!alone.converted) {
    if (alone.consumed != 0) fail(name + " is converted in part");
    return 0;
  }
  if (cp936::is_lead(static_cast<unsigned char>(b)))
    fail(name + ", a lead byte, is converted on its own");
  if (alone.consumed != 1) fail(name + " is not converted as one byte");
  return single_bmp_character(alone.output, name);
}

// The character of the pair (lead, second), 0 if iconv has none; fails if
// iconv reads the two bytes otherwise than as one pair of a lead and a trail
// byte, or as a lead byte it cannot convert.
std::uint16_t pair(const Converter& to_utf8, unsigned lead, unsigned second) {
  const std::string name = "pair " + hex(lead << 8 | second);
  const Outcome outcome = to_utf8.convert(bytes_of({lead, second}));
  if (!outcome.converted) {
    if (outcome.consumed != 0) fail(name + " is converted in part");
    return 0;
  }
  if (!cp936::is_trail(static_cast<unsigned char>(second)))
    fail(name + " is converted, though its second byte is no trail byte");
  if (outcome.consumed != 2) fail(name + " is not converted as one pair");
  return single_bmp_character(outcome.output, name);
}

// The table entry of code point c of the Basic Multilingual Plane.
std::uint16_t code_page_form(const Converter& to_cp936, std::uint32_t c) {
  const std::string name = "U+" + hex(c);
  const Outcome outcome = to_cp936.convert(utf8(c));
  if (!outcome.converted) {
    if (outcome.consumed != 0) fail(name + " is converted in part");
    return 0;
  }
  const std::string& out = outcome.output;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(out[i]); };
  if (c < 0x80) {
    if (out.size() != 1 || byte(0) != c) fail(name + " is not ASCII in code page 936");
    return static_cast<std::uint16_t>(c);
  }
  if (out.size() == 1 && byte(0) >= 0x80) return byte(0);
  if (out.size() == 2 && cp936::is_lead(byte(0)) && cp936::is_trail(byte(1)))
    return static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
  fail(name + " does not become one code page 936 byte or pair");
}

// Fails unless no character above the Basic Multilingual Plane has a code
// page 936 form: iconv refuses each of them, or skips a tag character.
void check_supplementary(const Converter& to_cp936) {
  for (std::uint32_t c = 0x10000; c <= 0x10FFFF; ++c) {
    const Outcome outcome = to_cp936.convert(utf8(c));
    const bool refused = !outcome.converted && outcome.consumed == 0;
    const bool skipped_tag =
        outcome.converted && outcome.output.empty() && c >= 0xE0000 && c <= 0xE007F;
    if (!refused && !skipped_tag) fail("U+" + hex(c) + " has a code page 936 form");
  }
}

void write_array(std::FILE* file, const char* declaration, const std::vector<std::uint16_t>& v) {
  std::fprintf(file, "\n%s = {", declaration);
  for (std::size_t i = 0; i < v.size(); ++i)
    std::fprintf(file, "%s0x%04X,", i % 12 == 0 ? "\n    " : " ", static_cast<unsigned>(v[i]));
  std::fprintf(file, "\n};\n");
}

void write_array(std::FILE* file, const char* declaration, const std::vector<std::uint32_t>& v) {
  std::fprintf(file, "\n%s = {", declaration);
  for (std::size_t i = 0; i < v.size(); ++i)
    std::fprintf(file, "%s0x%08X,", i % 8 == 0 ? "\n    " : " ", static_cast<unsigned>(v[i]));
  std::fprintf(file, "\n};\n");
}

// A pair's entry of kPairToUtf8: the UTF-8 bytes of its character (U+FFFD
// where it has none), the first in the lowest byte, and their count in the
// highest.
std::uint32_t utf8_entry(std::uint16_t character) {
  const std::string bytes = utf8(character != 0 ? character : 0xFFFD);
  if (bytes.size() < 2 || bytes.size() > 3) fail("pair character U+" + hex(character));
  std::uint32_t entry = static_cast<std::uint32_t>(bytes.size()) << 24;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    entry |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: make_codepage_table <output.cpp>");
  const Converter to_utf8("UTF-8", "CP936");
  const Converter to_cp936("CP936", "UTF-8");

  for (unsigned b = 0; b < 0x80; ++b) {
    const Outcome outcome = to_utf8.convert(bytes_of({b}));
    if (!outcome.converted || outcome.output != bytes_of({b}))
      fail("byte " + hex(b) + " is not ASCII in code page 936");
  }
  std::vector<std::uint16_t> bytes(128);
  for (unsigned b = 0x80; b <= 0xFF; ++b) bytes[b - 0x80] = lone_byte(to_utf8, b);

  std::vector<std::uint16_t> pairs(cp936::kPairCount);
  for (unsigned lead = cp936::kFirstLead; lead <= cp936::kLastLead; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      const std::uint16_t c = pair(to_utf8, lead, second);
      if (cp936::is_trail(static_cast<unsigned char>(second)))
        pairs[(lead - cp936::kFirstLead) * cp936::kTrailCount + (second - cp936::kFirstTrail)] = c;
    }
  }

  std::vector<std::uint16_t> reverse(cp936::kBmpSize);
  for (std::uint32_t c = 1; c < cp936::kBmpSize; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates: no characters
    reverse[c] = code_page_form(to_cp936, c);
  }
  check_supplementary(to_cp936);

  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) fail(std::string("cannot write ") + argv[1]);
  std::fprintf(file,
               "// Generated at build time by platform/linux/make_codepage_table.cpp from the\n"
               "// system's code page 936 converter; do not edit.\n"
               "#include \"platform/linux/codepage_table.h\"\n\n"
               "namespace rpjson::platform::cp936 {\n");
  std::vector<std::uint32_t> pair_utf8(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) pair_utf8[i] = utf8_entry(pairs[i]);
  write_array(file, "const std::uint32_t kPairToUtf8[kPairCount]", pair_utf8);
  write_array(file, "const std::uint16_t kByteToUnicode[128]", bytes);
  write_array(file, "const std::uint16_t kUnicodeToCp936[kBmpSize]", reverse);
  std::fprintf(file, "\n}  // namespace rpjson::platform::cp936\n");
  if (std::fclose(file) != 0) fail(std::string("cannot write ") + argv[1]);
  return 0;
}
