#pragma once
// Text in three forms: narrow strings in the system code page, narrow strings
// in the OEM code page (names from DOS-like archives) and 16-bit strings.

#include <cstddef>
#include <cstdint>

#include "platform/Platform.hpp"

namespace voksfx {

// --- Code-page conversions (true on success). On failure the destination
// holds an empty string (when its size is above 0).
bool ToNarrow(const WideChar* wide, char* narrow, int narrowSize);
bool ToWide(const char* narrow, WideChar* wide, int wideSize);
// The system code page's form of one Unicode character: its 1 to 4 bytes
// into out (not terminated) and their count, or 0 when the code page has no
// such character (no look-alike is taken instead).
int NarrowCharOf(uint32_t codePoint, char out[4]);
// OEM -> system code page and back; source and destination may be the same
// buffer. The destination holds destinationSize bytes (a name buffer by
// default); longer results are cut at a character boundary.
bool OemToAnsi(const char* source, char* destination, size_t destinationSize = NameSize);
bool AnsiToOem(const char* source, char* destination, size_t destinationSize = NameSize);
// OemToAnsi into one static 1024-byte buffer, overwritten by every call.
const char* OemToAnsiStatic(const char* source);
// Upper-cases one OEM character.
unsigned char OemUpperChar(unsigned char c);
// Upper-cases one character value of the system code page by itself.
unsigned char UpperChar(unsigned char c);

// --- Comparison and tests.
// Case-insensitive comparison of names: 0 when equal, the sign gives the order.
int CompareNoCase(const char* a, const char* b);
// The same on exactly n bytes of each.
int CompareNoCaseN(const char* a, const char* b, int n);
bool IsPrintableAscii(const char* text);
bool IsPrintableAscii(const WideChar* text);
// The first character of the user locale's thousands separator; 0 for none.
char LocaleThousandsSeparator();

// --- Byte forms of 16-bit text (two bytes per character, low byte first).
void WideToBytesLE(const WideChar* text, uint8_t* bytes, size_t maxChars);
void BytesLEToWide(const uint8_t* bytes, WideChar* text, size_t maxChars);

// --- UTF-8 names: decodes into size - 1 cells and always terminates.
void Utf8ToUtf16(const char* source, WideChar* destination, size_t size);

// --- Names of either width: copies at most NameSize - 1 characters and
// terminates; false when the name was longer (the copy is then cut).
template <typename Char>
bool CopyName(Char* to, const Char* from) {
  size_t n = 0;
  while (n < NameSize - 1 && from[n] != 0) {
    to[n] = from[n];
    n++;
  }
  to[n] = 0;
  return from[n] == 0;
}

// --- 16-bit string helpers.
size_t WideLength(const WideChar* s);
WideChar* WideCopy(WideChar* destination, const WideChar* source);
// Copies up to and including the terminator, at most n characters (at least
// one); adds no terminator of its own.
WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n);
WideChar* WideAppend(WideChar* destination, const WideChar* source);
const WideChar* WideFindFirst(const WideChar* s, WideChar c);
const WideChar* WideFindLast(const WideChar* s, WideChar c);
const WideChar* WideFindAny(const WideChar* s, const WideChar* set);
int WideDecimal(const WideChar* s);
// One more decimal digit onto value; stays at the largest int instead of
// overflowing on long digit runs.
inline int AddDecimalDigit(int value, int digit) {
  return value > (0x7FFFFFFF - digit) / 10 ? 0x7FFFFFFF : value * 10 + digit;
}
const WideChar* EmptyIfNull(const WideChar* s);

// --- Lead bytes of the system code page.
struct LeadByteInfo {
  // Entries 0..255: 1 for lead bytes of two-byte characters; entry 256: 1 when
  // the code page has characters longer than one byte.
  uint8_t entries[257];
  bool multiByte() const { return entries[256] != 0; }
};
// The process-wide table (filled by InitLeadByteTable at start-up).
LeadByteInfo& LeadByteTable();
void InitLeadByteTable();

// Position after the character starting at p; a lead byte right before the
// terminator counts as one byte.
const char* NextCharPos(const LeadByteInfo& table, const char* p);
inline char* NextCharPos(const LeadByteInfo& table, char* p) {
  return const_cast<char*>(NextCharPos(table, static_cast<const char*>(p)));
}
// First or last position of the single-byte character c, never a trail byte.
const char* FindCharMb(const LeadByteInfo& table, const char* text, char c);
const char* FindLastCharMb(const LeadByteInfo& table, const char* text, char c);

// Stepping rule of narrow strings: the next character position using the
// process-wide table when its code page is multi-byte, else the next byte.
inline const char* StepChar(const char* p) {
  const LeadByteInfo& table = LeadByteTable();
  return table.multiByte() ? NextCharPos(table, p) : p + 1;
}
inline char* StepChar(char* p) { return const_cast<char*>(StepChar(static_cast<const char*>(p))); }

}  // namespace voksfx
