// Code page 936 <-> Unicode as constant tables, which the Linux conversion
// reads instead of calling iconv. The tables are generated at build time by
// platform/linux/make_codepage_table.cpp, which asks the system's own
// converter (iconv's "CP936") about every byte, every pair and every code
// point, so that the conversion gives exactly the bytes iconv gives.
//
// What the generator checks before it writes the tables, and what the
// conversion relies on:
//  - bytes below 0x80 are ASCII in both directions;
//  - a lead byte (0x81-0xFE) followed by a trail byte (0x40-0xFE but 0x7F) is
//    one pair, mapped to one character of the Basic Multilingual Plane or not
//    at all; a lead byte followed by anything else, or by nothing, is not
//    converted on its own;
//  - any other byte (0x80, 0xFF) stands alone, mapped to one character or not;
//  - no character outside the Basic Multilingual Plane has a code page 936
//    form (iconv skips the tag characters U+E0000-U+E007F without an error;
//    the conversion replaces them like any other unmapped character).
#ifndef RPJSON_PLATFORM_LINUX_CODEPAGE_TABLE_H_
#define RPJSON_PLATFORM_LINUX_CODEPAGE_TABLE_H_

#include <cstddef>
#include <cstdint>

namespace rpjson::platform::cp936 {

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kLastTrail = 0xFE;
constexpr unsigned kNotTrail = 0x7F;  // inside the trail range, never a trail byte

constexpr std::size_t kLeadCount = kLastLead - kFirstLead + 1;     // 126
constexpr std::size_t kTrailCount = kLastTrail - kFirstTrail + 1;  // 191, 0x7F's column included
constexpr std::size_t kPairCount = kLeadCount * kTrailCount;
constexpr std::size_t kBmpSize = std::size_t{64} * 1024;

constexpr bool is_lead(unsigned char c) { return c >= kFirstLead && c <= kLastLead; }
constexpr bool is_trail(unsigned char c) {
  return c >= kFirstTrail && c <= kLastTrail && c != kNotTrail;
}

// The UTF-8 form of the pair (lead, trail) at
// (lead - kFirstLead) * kTrailCount + (trail - kFirstTrail): its 2 or 3
// bytes, the first in the lowest byte of the entry, and their count in the
// highest; U+FFFD's where iconv has no character for the pair (the entries
// of trail 0x7F are never read). Ready to store: a pair is the common case
// of Chinese text, and this spares its encoding.
extern const std::uint32_t kPairToUtf8[kPairCount];
// The character of the lone byte 0x80 + i; 0 where iconv has none (every
// lead byte among them).
extern const std::uint16_t kByteToUnicode[128];
// The code page 936 form of each character of the Basic Multilingual Plane:
// 0 where there is none (and for U+0000, which is ASCII), one byte when the
// value is below 0x100, otherwise the lead byte in the high half and the
// trail byte in the low half.
extern const std::uint16_t kUnicodeToCp936[kBmpSize];

}  // namespace rpjson::platform::cp936

#endif  // RPJSON_PLATFORM_LINUX_CODEPAGE_TABLE_H_
