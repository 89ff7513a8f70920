/*
 * Tells sub-blocks apart by type name and rebuilds a 16-bit name from its packed form. The decoder
 * reads one high byte for the whole name, then flag bytes of four two-bit codes, each saying how
 * the next characters are made. Input that ends early leaves the characters decoded so far.
 */
#include "archive/Format.hpp"

#include <cstring>

namespace voksfx {

bool FileHeader::isSubBlock(const char* typeName) const {
  // The type counts too, since an ordinary file may also be called "CMT".
  return blockType == SubBlockType && std::strcmp(name, typeName) == 0;
}

void UnicodeNameDecoder(const uint8_t* field, size_t fieldLength, const uint8_t* packed,
                        size_t packedCount, char16_t* output, size_t capacity) {
  if (capacity == 0) return;
  size_t outPos = 0;
  auto narrowAt = [&](size_t i) -> uint8_t { return i < fieldLength ? field[i] : 0; };
  if (packedCount > 0) {
    const unsigned high = packed[0];
    size_t readPos = 1;
    unsigned flagBits = 0;  // held flag byte, top two bits are the next code
    int heldBits = 0;
    while (readPos < packedCount && outPos < capacity) {
      if (heldBits == 0) {
        flagBits = packed[readPos++];
        heldBits = 8;
      }
      // Codes come from the top down: flag byte 0x1B gives 0, 1, 2, 3.
      const unsigned code = (flagBits >> 6) & 3;
      if (code == 0) {
        if (readPos >= packedCount) break;
        output[outPos++] = packed[readPos++];
      } else if (code == 1) {
        if (readPos >= packedCount) break;
        output[outPos++] = static_cast<char16_t>(high * 256 + packed[readPos++]);
      } else if (code == 2) {
        if (readPos + 1 >= packedCount) break;
        output[outPos++] = static_cast<char16_t>(packed[readPos] + packed[readPos + 1] * 256);
        readPos += 2;
      } else {
        if (readPos >= packedCount) break;
        const unsigned runByte = packed[readPos++];
        if (runByte & 0x80) {
          if (readPos >= packedCount) break;
          const unsigned correction = packed[readPos++];
          // Runs read the 8-bit name at the output's own index. Run byte 0x83 gives 5 characters;
          // the correction wraps at 256 without carrying into the high byte.
          for (unsigned n = (runByte & 0x7F) + 2; n > 0 && outPos < capacity; --n, ++outPos)
            output[outPos] =
                static_cast<char16_t>(((narrowAt(outPos) + correction) & 0xFF) + high * 256);
        } else {
          for (unsigned n = runByte + 2; n > 0 && outPos < capacity; --n, ++outPos)
            output[outPos] = narrowAt(outPos);
        }
      }
      flagBits = (flagBits << 2) & 0xFF;
      heldBits -= 2;
    }
  }
  // When the output is full, its last character gives way to the zero.
  output[outPos < capacity ? outPos : capacity - 1] = 0;
}

}  // namespace voksfx
