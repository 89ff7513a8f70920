/*
 * Handles text mostly with plain loops: tests for printable text, conversions between 16-bit
 * characters and bytes or UTF-8, small 16-bit string functions, and searches in multi-byte narrow
 * text. The copying and appending functions rely on the terminator and check no buffer size, so
 * the caller provides the room. The narrow searches step through NextCharPos with a lead-byte
 * table, whose process-wide copy is all zero until start-up code fills it.
 */
#include "platform/Text.hpp"

namespace voksfx {

const char* OemToAnsiStatic(const char* source) {
  static char buffer[NameSize];
  if (!OemToAnsi(source, buffer, sizeof buffer)) buffer[0] = 0;
  return buffer;
}

bool IsPrintableAscii(const char* text) {
  for (; *text != 0; text++) {
    // The cast keeps bytes from 128 up positive where plain char is signed, so that they fail the
    // upper bound.
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c < 32 || c > 127) return false;
  }
  return true;
}

bool IsPrintableAscii(const WideChar* text) {
  for (; *text != 0; text++) {
    if (*text < 32 || *text > 127) return false;
  }
  return true;
}

void WideToBytesLE(const WideChar* text, uint8_t* bytes, size_t maxChars) {
  for (size_t i = 0; i < maxChars; i++) {
    // 0x20AC becomes AC 20. The loop ends after writing a terminator, so bytes beyond it stay
    // untouched.
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    if (text[i] == 0) break;
  }
}

void BytesLEToWide(const uint8_t* bytes, WideChar* text, size_t maxChars) {
  for (size_t i = 0; i < maxChars; i++) {
    text[i] = static_cast<WideChar>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (text[i] == 0) break;
  }
}

void Utf8ToUtf16(const char* source, WideChar* destination, size_t size) {
  if (size == 0) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
  size_t cells = size - 1;
  size_t out = 0;
  while (*s != 0) {
    uint32_t c = *s;
    int follow;
    if (c < 0x80) {
      follow = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      follow = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      follow = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      follow = 3;
    } else {
      break;  // a stray continuation byte or 11111xxx
    }
    bool complete = true;
    for (int i = 1; i <= follow; i++) {
      if ((s[i] & 0xC0) != 0x80) {  // also stops at the terminator
        complete = false;
        break;
      }
      // Each byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
      c = c << 6 | (s[i] & 0x3F);
    }
    // Malformed input ends the decoding and keeps what came before it. Four-byte forms reach up to
    // 0x1FFFFF, hence the upper bound.
    if (!complete || c > 0x10FFFF) break;
    if (c > 0xFFFF) {
      // A surrogate pair goes in whole or not at all. 0x1F600 leaves 0xF600 after the subtraction,
      // which gives D83D and then DE00.
      if (cells - out < 2) break;
      destination[out++] = static_cast<WideChar>(0xD800 + ((c - 0x10000) >> 10));
      destination[out++] = static_cast<WideChar>(0xDC00 + (c & 0x3FF));
    } else {
      if (cells - out < 1) break;
      destination[out++] = static_cast<WideChar>(c);
    }
    s += 1 + follow;
  }
  destination[out] = 0;
}

size_t WideLength(const WideChar* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

WideChar* WideCopy(WideChar* destination, const WideChar* source) {
  WideChar* d = destination;
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n) {
  size_t i = 0;
  do {
    destination[i] = source[i];
  } while (source[i++] != 0 && i < n);
  return destination;
}

WideChar* WideAppend(WideChar* destination, const WideChar* source) {
  WideCopy(destination + WideLength(destination), source);
  return destination;
}

const WideChar* WideFindFirst(const WideChar* s, WideChar c) {
  // Asking for the terminator finds nothing, unlike strchr.
  if (c == 0) return nullptr;
  for (; *s != 0; s++) {
    if (*s == c) return s;
  }
  return nullptr;
}

const WideChar* WideFindLast(const WideChar* s, WideChar c) {
  const WideChar* found = nullptr;
  if (c == 0) return nullptr;
  for (; *s != 0; s++) {
    if (*s == c) found = s;
  }
  return found;
}

const WideChar* WideFindAny(const WideChar* s, const WideChar* set) {
  for (; *s != 0; s++) {
    if (WideFindFirst(set, *s) != nullptr) return s;
  }
  return nullptr;
}

int WideDecimal(const WideChar* s) {
  int value = 0;
  for (; *s >= '0' && *s <= '9'; s++) value = AddDecimalDigit(value, *s - '0');
  return value;
}

const WideChar* EmptyIfNull(const WideChar* s) {
  static const WideChar empty[1] = {0};
  return s != nullptr ? s : empty;
}

LeadByteInfo& LeadByteTable() {
  static LeadByteInfo table = {};
  return table;
}

const char* NextCharPos(const LeadByteInfo& table, const char* p) {
  if (table.entries[static_cast<unsigned char>(*p)] != 0 && p[1] != 0) return p + 2;
  return p + 1;
}

const char* FindCharMb(const LeadByteInfo& table, const char* text, char c) {
  // Comparing only at character starts matters: in code page 932 the pair 83 5C ends in the byte
  // of a backslash.
  for (const char* p = text; *p != 0; p = NextCharPos(table, p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* FindLastCharMb(const LeadByteInfo& table, const char* text, char c) {
  const char* found = nullptr;
  // Scans forward from the start, since a byte met from the end could be a trail byte.
  for (const char* p = text; *p != 0; p = NextCharPos(table, p)) {
    if (*p == c) found = p;
  }
  return found;
}

}  // namespace voksfx
