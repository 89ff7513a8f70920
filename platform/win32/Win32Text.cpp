#include <windows.h>
// The system headers define these names as macros for their own calls.
#undef OemToAnsi
#undef AnsiToOem

#include <cstring>

#include "platform/CodePage.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

wchar_t* W(WideChar* s) { return reinterpret_cast<wchar_t*>(s); }
const wchar_t* W(const WideChar* s) { return reinterpret_cast<const wchar_t*>(s); }

}  // namespace

bool ToNarrow(const WideChar* wide, char* narrow, int narrowSize) {
  if (narrowSize <= 0) return false;
  if (WideCharToMultiByte(CP_ACP, 0, W(wide), -1, narrow, narrowSize, nullptr, nullptr) == 0) {
    narrow[0] = 0;
    return false;
  }
  return true;
}

bool ToWide(const char* narrow, WideChar* wide, int wideSize) {
  if (wideSize <= 0) return false;
  if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, W(wide), wideSize) == 0) {
    wide[0] = 0;
    return false;
  }
  return true;
}

int NarrowCharOf(uint32_t codePoint, char out[4]) {
  const int n = CharInCodePage(CP_ACP, codePoint, out);
  return n > 0 ? n : 0;
}

namespace {

// OEM and ANSI forms of a character have the same length, so the system
// calls may convert in place; longer sources are cut to the destination.
bool ConvertSameLength(BOOL(WINAPI* convert)(LPCSTR, LPSTR, DWORD), const char* source,
                       char* destination, size_t destinationSize) {
  if (destinationSize == 0) return false;
  const size_t length = std::strlen(source);
  const bool fits = length < destinationSize;
  const DWORD n = static_cast<DWORD>(fits ? length : destinationSize - 1);
  convert(source, destination, n);
  destination[n] = 0;
  return fits;
}

}  // namespace

bool OemToAnsi(const char* source, char* destination, size_t destinationSize) {
  return ConvertSameLength(OemToCharBuffA, source, destination, destinationSize);
}

bool AnsiToOem(const char* source, char* destination, size_t destinationSize) {
  return ConvertSameLength(CharToOemBuffA, source, destination, destinationSize);
}

unsigned char UpperChar(unsigned char c) {
  return static_cast<unsigned char>(
      reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c)))));
}

unsigned char OemUpperChar(unsigned char c) {
  char one = static_cast<char>(c);
  OemToCharBuffA(&one, &one, 1);
  one = static_cast<char>(UpperChar(static_cast<unsigned char>(one)));
  CharToOemBuffA(&one, &one, 1);
  return static_cast<unsigned char>(one);
}

int CompareNoCase(const char* a, const char* b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareNoCaseN(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  // The system call reads exactly the counts given, terminator or not: a
  // string shorter than n is compared by its own length instead.
  const int lengthA = static_cast<int>(strnlen(a, static_cast<size_t>(n)));
  const int lengthB = static_cast<int>(strnlen(b, static_cast<size_t>(n)));
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b,
                        lengthB) -
         2;
}

void InitLeadByteTable() {
  LeadByteInfo& table = LeadByteTable();
  CPINFO info;
  table.entries[256] = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1 ? 1 : 0;
  for (int c = 0; c < 256; c++) table.entries[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) ? 1 : 0;
}

char LocaleThousandsSeparator() {
  char value[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, value, sizeof value) <= 0) return 0;
  return value[0];
}

}  // namespace voksfx
