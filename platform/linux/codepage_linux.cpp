// Linux side of code page conversion. Placeholder until the iconv-based
// converter lands: copies the bytes unchanged.
#include "platform/platform.h"

namespace rpjson::platform {

std::string convert_code_page(const char* text, std::size_t length, CodePage, CodePage) {
  return std::string(text, length);
}

}  // namespace rpjson::platform
