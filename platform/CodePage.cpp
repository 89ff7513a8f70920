/*
 * Carries UTF-8 text into a code page one character at a time: NextCodePoint decodes strictly,
 * CharInCodePage supplies the bytes, and these are appended to the output. The first failure ends
 * the conversion with a reason.
 */
#include "platform/CodePage.hpp"

#include <cstdio>

namespace voksfx {
namespace {

// The next character of UTF-8 text at i, advancing i; false when the bytes
// there are no valid UTF-8 (overlong forms and surrogates included).
bool NextCodePoint(const std::string& text, size_t& i, uint32_t& c) {
  const unsigned char first = static_cast<unsigned char>(text[i]);
  int follow = -1;
  if (first < 0x80)
    follow = 0;
  else if (first >= 0xC2 && first <= 0xDF)
    follow = 1;
  else if (first >= 0xE0 && first <= 0xEF)
    follow = 2;
  else if (first >= 0xF0 && first <= 0xF4)
    follow = 3;
  // The negative case must come first, as adding -1 to the unsigned index would wrap.
  if (follow < 0 || i + follow >= text.size()) return false;
  // Keeps the lead byte's payload bits. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
  c = follow == 0 ? first : first & (0x3F >> follow);
  for (int k = 1; k <= follow; k++) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = c << 6 | (b & 0x3F);
  }
  static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
  if (c < minimum[follow] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  // The index moves only on success; the caller's copy of the old one marks where the character
  // began.
  i += 1 + follow;
  return true;
}

}  // namespace

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out,
                    std::string& problem) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    const size_t at = i;
    uint32_t c = 0;
    if (!NextCodePoint(utf8, i, c)) {
      char text[64];
      std::snprintf(text, sizeof text, "byte %zu is no UTF-8", at);
      problem = text;
      return false;
    }
    char bytes[4];
    const int n = CharInCodePage(codePage, c, bytes);
    if (n <= 0) {
      char text[96];
      if (n < 0)
        std::snprintf(text, sizeof text, "code page %u is not known", codePage);
      else
        std::snprintf(text, sizeof text, "code page %u has no \"%s\" (U+%04X)", codePage,
                      utf8.substr(at, i - at).c_str(), static_cast<unsigned>(c));
      problem = text;
      return false;
    }
    out.append(bytes, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace voksfx
