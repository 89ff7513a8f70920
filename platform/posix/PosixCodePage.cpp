// Windows code pages on POSIX systems, through the C library's iconv.
#include <iconv.h>

#include <cstdio>

#include "platform/CodePage.hpp"

namespace voksfx {

int CharInCodePage(unsigned codePage, uint32_t codePoint, char out[4]) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  // One converter, kept for the code page asked for last (the packer asks
  // for one code page a file).
  static iconv_t converter = reinterpret_cast<iconv_t>(-1);
  static unsigned converterPage = 0;
  if (converterPage != codePage || converter == reinterpret_cast<iconv_t>(-1)) {
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    converter = iconv_open(name, "UTF-32LE");
    converterPage = codePage;
    if (converter == reinterpret_cast<iconv_t>(-1)) return -1;
  }
  char in[4] = {static_cast<char>(codePoint), static_cast<char>(codePoint >> 8),
                static_cast<char>(codePoint >> 16), static_cast<char>(codePoint >> 24)};
  char* inPos = in;
  size_t inLeft = sizeof in;
  char* outPos = out;
  size_t outLeft = 4;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &inPos, &inLeft, &outPos, &outLeft) == static_cast<size_t>(-1)) return 0;
  return static_cast<int>(4 - outLeft);
}

}  // namespace voksfx
