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

  // Entry p covers the values p * kSpan .. p * kSpan + kSpan - 1, which are
  // all of one length L exactly when limit[L - 1] <= p * kSpan and
  // p * kSpan + kSpan - 2 < limit[L] (the lowest bit is ignored); the limits
  // never decrease, so each length owns one run of entries. Filling the runs
  // gives what a limit search per entry gives, at a fraction of the work.
  constexpr uint32_t kSpan = 1u << (16 - kQuickBits);
  constexpr uint32_t kEntries = 1u << kQuickBits;
  std::memset(quick, 0, sizeof(quick));
  for (uint32_t len = 1; len <= static_cast<uint32_t>(kQuickBits); len++) {
    const uint32_t base = limit[len - 1];
    uint32_t first = (base + kSpan - 1) / kSpan;
    uint32_t end = limit[len] >= kSpan - 1 ? (limit[len] - (kSpan - 1)) / kSpan + 1 : 0;
    if (end > kEntries) end = kEntries;
    for (uint32_t p = first; p < end; p++) {
      uint32_t i = firstIndex[len] + ((p * kSpan - base) >> (16 - len));
      quick[p] = static_cast<uint16_t>(((i < symbolCount ? symbols[i] : 0u) << 4) | len);
    }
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
