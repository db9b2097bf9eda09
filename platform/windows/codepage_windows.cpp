// Windows side of code page conversion: the kernel's MultiByteToWideChar and
// WideCharToMultiByte, through UTF-16. The narrow page is the process's
// ANSI code page (CP_ACP), 936 on the systems the library is made for.
//
// Each call reads its source up to a NUL (length -1) with flags 0, so a
// sequence that cannot be decoded becomes a replacement character and a
// character that the target page cannot hold becomes the page's default
// character ('?'), or a best-fit neighbour: a conversion never fails on bad
// text. The replacements are the system's: U+FFFD for malformed UTF-8, and
// in code page 936 the code table's own choices (0xFF and the user-defined
// ranges map to private-use characters, a character beyond the BMP becomes
// one '?' per UTF-16 unit).
//
// Two things are done around the system calls:
// - The services stop at a NUL, so the text is converted piece by piece
//   between its NUL bytes, which are kept: all `length` bytes count.
// - A lead byte followed by a byte that can never be a trail byte (below
//   0x40, 0x7F, 0xFF, or the end of the text) would make the decoder take
//   that byte as the lead byte's partner and lose it: the closing quote of
//   a JSON string, say. Such a lone lead byte becomes U+FFFD on its own and
//   the byte after it is converted as it is.
#include <windows.h>

#include <array>
#include <vector>

#include "platform/platform.h"

namespace rpjson::platform {
namespace {

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

UINT windows_page(CodePage page) { return page == CodePage::kAnsi ? CP_ACP : CP_UTF8; }

// Which bytes lead a two-byte character in the ANSI code page. The page is
// fixed for the life of the process.
const std::array<bool, 256>& ansi_lead_bytes() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> leads{};
    CPINFO info;
    if (GetCPInfo(CP_ACP, &info) != 0) {
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1] && b < 256; ++b) {
          leads[static_cast<std::size_t>(b)] = true;
        }
      }
    }
    return leads;
  }();
  return table;
}

// Bytes that no double-byte code page takes as a trail byte.
bool never_trail(unsigned char c) { return c < 0x40 || c == 0x7F || c == 0xFF; }

// Converts the NUL-terminated `text`: a size query, then the conversion
// into a zeroed buffer one unit longer than the query asked for, for each
// of the two steps. The result ends before the terminating NUL.
std::string convert_terminated(const char* text, UINT from, UINT to) {
  const int wide_size = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(wide_size > 0 ? wide_size : 0) + 1, L'\0');
  if (wide_size > 0) MultiByteToWideChar(from, 0, text, -1, wide.data(), wide_size);

  const int narrow_size = WideCharToMultiByte(to, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> narrow(static_cast<std::size_t>(narrow_size > 0 ? narrow_size : 0) + 1, '\0');
  if (narrow_size > 0) {
    WideCharToMultiByte(to, 0, wide.data(), -1, narrow.data(), narrow_size, nullptr, nullptr);
  }
  return std::string(narrow.data());
}

}  // namespace

std::string convert_code_page(const char* text, std::size_t length, CodePage from, CodePage to) {
  if (from == to) return std::string(text, length);
  const UINT source = windows_page(from);
  const UINT target = windows_page(to);
  const std::array<bool, 256>* leads = from == CodePage::kAnsi ? &ansi_lead_bytes() : nullptr;

  std::string result;
  std::string piece;
  std::size_t start = 0;  // of the piece not yet converted
  auto convert_piece = [&](std::size_t end) {
    if (end == start) return;
    piece.assign(text + start, end - start);
    result += convert_terminated(piece.c_str(), source, target);
  };
  for (std::size_t i = 0; i < length;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) {
      convert_piece(i);
      result += '\0';
      start = ++i;
    } else if (leads != nullptr && (*leads)[c]) {
      if (i + 1 < length && !never_trail(static_cast<unsigned char>(text[i + 1]))) {
        i += 2;
        continue;
      }
      convert_piece(i);
      result += kUtf8Replacement;
      start = ++i;
    } else {
      ++i;
    }
  }
  convert_piece(length);
  return result;
}

}  // namespace rpjson::platform
