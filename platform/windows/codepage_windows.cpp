// Windows side of code page conversion: the kernel's MultiByteToWideChar and
// WideCharToMultiByte, through UTF-16. The narrow page is the process's
// ANSI code page (CP_ACP), 936 on the systems the library is made for.
//
// Each call reads its source up to a NUL (length -1) with flags 0, so a
// sequence that cannot be decoded becomes U+FFFD and a character that the
// target page cannot hold becomes the page's default character ('?'), or
// its best-fit neighbour: a conversion never fails on bad text.
#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace rpjson::platform {
namespace {

UINT windows_page(CodePage page) { return page == CodePage::kAnsi ? CP_ACP : CP_UTF8; }

// Converts the NUL-terminated `text`: a size query, then the conversion
// into a zeroed buffer one unit longer than the query asked for, for each
// of the two steps. The result ends before the terminating NUL.
std::string convert_terminated(const char* text, UINT from, UINT to) {
  const int wide_size = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(wide_size > 0 ? wide_size : 0) + 1, L'\0');
  if (wide_size > 0) MultiByteToWideChar(from, 0, text, -1, wide.data(), wide_size);

  const int narrow_size =
      WideCharToMultiByte(to, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> narrow(static_cast<std::size_t>(narrow_size > 0 ? narrow_size : 0) + 1, '\0');
  if (narrow_size > 0) {
    WideCharToMultiByte(to, 0, wide.data(), -1, narrow.data(), narrow_size, nullptr, nullptr);
  }
  return std::string(narrow.data());
}

}  // namespace

std::string convert_code_page(const char* text, std::size_t length, CodePage from, CodePage to) {
  if (from == to) return std::string(text, length);
  // The services stop at a NUL: the text is converted piece by piece
  // between its NUL bytes, which are kept, so all `length` bytes count.
  const std::string input(text, length);
  const UINT source = windows_page(from);
  const UINT target = windows_page(to);
  std::string result;
  std::size_t begin = 0;
  for (;;) {
    result += convert_terminated(input.c_str() + begin, source, target);
    const std::size_t nul = input.find('\0', begin);
    if (nul == std::string::npos) break;
    result += '\0';
    begin = nul + 1;
  }
  return result;
}

}  // namespace rpjson::platform
