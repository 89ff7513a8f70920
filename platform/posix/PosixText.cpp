// Text services of the POSIX backend: the system code page is UTF-8, the OEM
// code page is 437.
#include <clocale>
#include <cstring>

#include "platform/Text.hpp"

namespace voksfx {
namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr uint16_t Oem437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decodes one UTF-8 character at s (not the terminator). Bytes that do not
// form a character are taken one by one as code points 0xDC80 + byte, which
// no valid character uses. *length receives the bytes consumed.
uint32_t DecodeUtf8(const unsigned char* s, int* length) {
  const uint32_t c = s[0];
  int follow = 0;
  uint32_t value = c;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and bytes above 0xF4
  // because they would exceed 0x10FFFF; they fall to the single-byte case.
  if (c >= 0xC2 && c <= 0xDF) {
    follow = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    follow = 2;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    follow = 3;
    value = c & 0x07;
  } else if (c >= 0x80) {
    *length = 1;
    // Bytes 0x80 to 0xFF land on 0xDC80 to 0xDCFF, the range ToWide tests for. Real characters
    // cannot collide with it, since decoded surrogates are rejected below.
    return 0xDC00 + c;
  }
  for (int i = 1; i <= follow; i++) {
    // The terminator is not a continuation byte either, so a sequence cut off by the end of the
    // string stops here and nothing behind it is read.
    if ((s[i] & 0xC0) != 0x80) {
      *length = 1;
      return 0xDC00 + c;
    }
    value = value << 6 | (s[i] & 0x3F);
  }
  // Smallest value each length may carry, indexed by the number of following bytes. E0 80 80
  // decodes to 0, below 0x800, so it is refused and only its first byte is consumed.
  const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
  if (value < minimum[follow] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *length = 1;
    return 0xDC00 + c;
  }
  *length = 1 + follow;
  return value;
}

// Writes one to four bytes without a terminator and returns their number; out needs room for four.
// The code point is not checked, so callers sort out surrogates first. 0x20AC gives E2 82 AC.
int EncodeUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

uint32_t FoldCase(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign and has no small form. Letters beyond Latin-1 are not folded,
  // so they match only in the same case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1 capitals
  return c;
}

}  // namespace

bool ToNarrow(const WideChar* wide, char* narrow, int narrowSize) {
  if (narrowSize <= 0) return false;
  int out = 0;
  for (size_t i = 0; wide[i] != 0; i++) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Looking at i + 1 stays within
      // the string, as that cell is at worst the terminator.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = '?';  // an unpaired surrogate has no narrow form: the default character
    }
    char bytes[4];
    const int n = EncodeUtf8(c, bytes);
    // An equal count is also too much, because the terminator needs a byte. On overflow the result
    // is emptied, not shortened.
    if (out + n >= narrowSize) {
      narrow[0] = 0;
      return false;
    }
    std::memcpy(narrow + out, bytes, n);
    out += n;
  }
  narrow[out] = 0;
  return true;
}

int NarrowCharOf(uint32_t codePoint, char out[4]) {
  // 0 tells the caller that the value is no character and nothing was written; otherwise the
  // result is the byte count, with no terminator added.
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return EncodeUtf8(codePoint, out);
}

bool ToWide(const char* narrow, WideChar* wide, int wideSize) {
  if (wideSize <= 0) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(narrow);
  int out = 0;
  while (*s != 0) {
    int length = 1;
    uint32_t c = DecodeUtf8(s, &length);
    if (c >= 0xDC80 && c <= 0xDCFF) c = 0xFFFD;  // invalid byte: replacement character
    const int cells = c > 0xFFFF ? 2 : 1;
    // wideSize counts cells, not characters, and a code point above 0xFFFF takes two. One more
    // cell is kept for the terminator.
    if (out + cells >= wideSize) {
      wide[0] = 0;
      return false;
    }
    if (cells == 2) {
      wide[out++] = static_cast<WideChar>(0xD800 + ((c - 0x10000) >> 10));
      // The low ten bits are the same with or without the 0x10000 taken off: 0x1F600 gives D83D
      // and then DE00.
      wide[out++] = static_cast<WideChar>(0xDC00 + (c & 0x3FF));
    } else {
      wide[out++] = static_cast<WideChar>(c);
    }
    s += length;
  }
  wide[out] = 0;
  return true;
}

bool OemToAnsi(const char* source, char* destination, size_t destinationSize) {
  if (destinationSize == 0) return false;
  // Plain ASCII (most names) reads the same in both: it is only copied, and
  // nothing at all is done when the name is converted in place.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source);
  size_t ascii = 0;
  while (bytes[ascii] != 0 && bytes[ascii] < 0x80) ascii++;
  if (bytes[ascii] == 0 && ascii < destinationSize) {
    if (destination != source) std::memmove(destination, source, ascii + 1);
    return true;
  }
  // Built aside because one OEM byte can become up to three UTF-8 bytes; when converting in place,
  // direct writing would overrun source bytes not read yet.
  char result[4 * NameSize];
  size_t out = 0;
  bool complete = true;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(source); *s != 0; s++) {
    const uint32_t c = *s < 0x80 ? *s : Oem437High[*s - 0x80];
    char bytes[4];
    const int n = EncodeUtf8(c, bytes);
    // Stops before a character that does not fit whole, so a shortened result still ends on a
    // character boundary. Unlike ToNarrow, the part converted so far is kept and false is
    // returned.
    if (out + n >= destinationSize || out + n >= sizeof result) {
      complete = false;
      break;
    }
    std::memcpy(result + out, bytes, n);
    out += n;
  }
  std::memcpy(destination, result, out);
  destination[out] = 0;
  return complete;
}

bool AnsiToOem(const char* source, char* destination, size_t destinationSize) {
  if (destinationSize == 0) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
  size_t out = 0;
  // Each character becomes one byte, so writing over the source is safe.
  while (*s != 0 && out + 1 < destinationSize) {
    int length = 1;
    const uint32_t c = DecodeUtf8(s, &length);
    char oem = '?';
    if (c < 0x80) {
      oem = static_cast<char>(c);
    } else {
      for (int i = 0; i < 128; i++) {
        if (Oem437High[i] == c) {
          oem = static_cast<char>(0x80 + i);
          break;
        }
      }
    }
    s += length;
    destination[out++] = oem;
  }
  const bool complete = *s == 0;
  destination[out] = 0;
  return complete;
}

unsigned char UpperChar(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

unsigned char OemUpperChar(unsigned char c) { return UpperChar(c); }

namespace {

// Compares character by character after FoldCase and returns -1, 0 or 1. Each side ends at its
// terminator or its end pointer, whichever comes first, and a text that is the beginning of the
// other sorts before it.
int CompareFolded(const char* a, const char* b, const char* endA, const char* endB) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  const unsigned char* pe = reinterpret_cast<const unsigned char*>(endA);
  const unsigned char* qe = reinterpret_cast<const unsigned char*>(endB);
  for (;;) {
    // CompareNoCase passes null ends, which p and q do not reach, so there the terminator alone
    // decides.
    const bool atEndA = p == pe || *p == 0;
    const bool atEndB = q == qe || *q == 0;
    if (atEndA || atEndB) return atEndA == atEndB ? 0 : (atEndA ? -1 : 1);
    // ASCII bytes are whole characters: they fold without decoding.
    if (*p < 0x80 && *q < 0x80) {
      const uint32_t ca = FoldCase(*p);
      const uint32_t cb = FoldCase(*q);
      if (ca != cb) return ca < cb ? -1 : 1;
      p++;
      q++;
      continue;
    }
    int la = 1;
    int lb = 1;
    const uint32_t ca = FoldCase(DecodeUtf8(p, &la));
    const uint32_t cb = FoldCase(DecodeUtf8(q, &lb));
    if (ca != cb) return ca < cb ? -1 : 1;
    p += la;
    q += lb;
  }
}

}  // namespace

int CompareNoCase(const char* a, const char* b) { return CompareFolded(a, b, nullptr, nullptr); }

int CompareNoCaseN(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  // n counts bytes, not characters. The end pointers are only compared against, so strings shorter
  // than n stop at their terminators.
  return CompareFolded(a, b, a + n, b + n);
}

void InitLeadByteTable() {
  // UTF-8 needs no stepping: its continuation bytes never equal an ASCII
  // character, so byte-wise walks stay on character boundaries for the
  // separators and wildcards they look for.
  LeadByteInfo& table = LeadByteTable();
  std::memset(table.entries, 0, sizeof table.entries);
}

char LocaleThousandsSeparator() {
  const std::lconv* conventions = std::localeconv();
  // Only the first byte is returned; a locale without grouping, such as the default C locale, has
  // an empty separator and gives 0.
  return conventions != nullptr && conventions->thousands_sep != nullptr
             ? conventions->thousands_sep[0]
             : 0;
}

}  // namespace voksfx
