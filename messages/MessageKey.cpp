/*
 * Hashes the parts of a key in sequence and writes the checksum as fixed-width hexadecimal text.
 */
#include "messages/MessageKey.hpp"

#include <cstring>

#include "crypt/Crc32.hpp"

namespace voksfx {

uint32_t MessageKeyValue(char kind, const char* context, const char* text) {
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context) crc = Crc32Update(crc, context, std::strlen(context));
  if (text) crc = Crc32Update(crc, text, std::strlen(text));
  return crc ^ 0xFFFFFFFFu;
}

void MessageKeyText(char kind, const char* context, const char* text, char out[9]) {
  static const char kHex[] = "0123456789abcdef";
  uint32_t key = MessageKeyValue(kind, context, text);
  // Fills from the right, lowest four bits first, so leading zeros stay: 0x1f becomes "0000001f".
  for (int i = 7; i >= 0; --i) {
    out[i] = kHex[key & 15];
    key >>= 4;
  }
  out[8] = 0;
}

}  // namespace voksfx
