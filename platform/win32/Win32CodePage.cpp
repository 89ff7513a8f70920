// Windows code pages through the system's own tables.
#include <windows.h>

#include "platform/CodePage.hpp"

namespace voksfx {

int CharInCodePage(unsigned codePage, uint32_t codePoint, char out[4]) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  if (codePage != CP_ACP && !IsValidCodePage(codePage)) return -1;
  wchar_t wide[2];
  int units = 1;
  if (codePoint >= 0x10000) {
    wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    wide[1] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
    units = 2;
  } else {
    wide[0] = static_cast<wchar_t>(codePoint);
  }
  // UTF-8 as the code page has every character and takes no default-character
  // arguments.
  const UINT page = codePage == CP_ACP ? GetACP() : codePage;
  if (page == CP_UTF8)
    return WideCharToMultiByte(CP_UTF8, 0, wide, units, out, 4, nullptr, nullptr);
  BOOL usedDefault = FALSE;
  const int n =
      WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, units, out, 4, nullptr, &usedDefault);
  return usedDefault ? 0 : n;
}

}  // namespace voksfx
