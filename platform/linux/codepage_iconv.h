// The reference for the Linux code page conversion: the same conversion as
// convert_code_page (platform/platform.h) done by the system's iconv, unit by
// unit, with the same replacements. It is not part of the library; the tests
// compile it in to compare the table converter with it byte for byte.
#ifndef RPJSON_PLATFORM_LINUX_CODEPAGE_ICONV_H_
#define RPJSON_PLATFORM_LINUX_CODEPAGE_ICONV_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace rpjson::platform {

// convert_code_page's contract, through iconv ("CP936" <-> "UTF-8"); without
// that converter, every non-ASCII unit is replaced. Reentrant: each thread
// opens descriptors of its own.
std::string convert_code_page_iconv(const char* text, std::size_t length, CodePage from,
                                    CodePage to);

}  // namespace rpjson::platform

#endif  // RPJSON_PLATFORM_LINUX_CODEPAGE_ICONV_H_
