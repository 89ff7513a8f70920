#include "unpack/HuffmanTable.hpp"

#include <cstring>

namespace voksfx {

void HuffmanTable::build(const uint8_t* lengths, int count) {
  uint32_t lengthCount[16] = {};
  for (int i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;
  std::memset(symbols, 0, sizeof(symbols[0]) * count);

  limit[0] = 0;
  firstIndex[0] = 0;
  uint32_t code = 0;
  for (int len = 1; len < 16; len++) {
    code = 2 * (code + lengthCount[len]);
    uint32_t l = code << (15 - len);
    limit[len] = l > 0xFFFF ? 0xFFFF : l;
    firstIndex[len] = firstIndex[len - 1] + lengthCount[len - 1];
  }

  uint32_t next[16];
  std::memcpy(next, firstIndex, sizeof(next));
  for (int i = 0; i < count; i++) {
    int len = lengths[i] & 15;
    if (len != 0) symbols[next[len]++] = static_cast<uint16_t>(i);
  }
  symbolCount = static_cast<uint32_t>(count);

  // The lowest and highest value of each prefix grow with the prefix, and the
  // limits never decrease, so their code lengths are found by two cursors
  // that only move forward: the same lengths codeLength gives, without a
  // search per entry.
  constexpr uint32_t kSpan = 1u << (16 - kQuickBits);
  uint32_t lowLength = 1, highLength = 1;
  for (uint32_t p = 0; p < (1u << kQuickBits); p++) {
    uint32_t low = p * kSpan;
    uint32_t high = (low + kSpan - 1) & 0xFFFE;
    while (lowLength < 15 && low >= limit[lowLength]) lowLength++;
    while (highLength < 15 && high >= limit[highLength]) highLength++;
    if (lowLength <= static_cast<uint32_t>(kQuickBits) && highLength == lowLength)
      quick[p] = static_cast<uint16_t>((symbolAt(low, lowLength) << 4) | lowLength);
    else
      quick[p] = 0;
  }
}

// Smallest length whose limit lies above v (v with its lowest bit cleared);
// 15 when v is at or above limit[14]. The limits never decrease.
uint32_t HuffmanTable::codeLength(uint32_t v) const {
  v &= 0xFFFE;
  for (uint32_t len = 1; len < 15; len++)
    if (v < limit[len]) return len;
  return 15;
}

uint32_t HuffmanTable::symbolAt(uint32_t v, uint32_t length) const {
  v &= 0xFFFE;
  uint32_t i = firstIndex[length] + ((v - limit[length - 1]) >> (16 - length));
  if (i >= symbolCount) i = 0;
  return symbols[i];
}

uint32_t HuffmanTable::slowDecode(uint32_t v, uint32_t* length) const {
  uint32_t len = codeLength(v);
  *length = len;
  return symbolAt(v, len);
}

}  // namespace voksfx
