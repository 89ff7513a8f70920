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
  // never decrease, so each length owns one run of entries. Within that run
  // one code covers 2^(kQuickBits - L) entries in a row, so each code's
  // entry is worked out once and stored over its stretch. Entries between the
  // runs (covering codes of two lengths) and behind the last run are 0.
  // Tables are built once per file, so this is a cost of every small file.
  constexpr uint32_t kSpan = 1u << (16 - kQuickBits);
  constexpr uint32_t kEntries = 1u << kQuickBits;
  uint32_t filled = 0;  // entries below this are set
  for (uint32_t len = 1; len <= static_cast<uint32_t>(kQuickBits); len++) {
    const uint32_t base = limit[len - 1];
    uint32_t p = (base + kSpan - 1) / kSpan;
    uint32_t end = limit[len] >= kSpan - 1 ? (limit[len] - (kSpan - 1)) / kSpan + 1 : 0;
    if (end > kEntries) end = kEntries;
    if (p >= end) continue;
    for (; filled < p; filled++) quick[filled] = 0;
    const uint32_t shift = 16 - len;
    while (p < end) {
      const uint32_t k = (p * kSpan - base) >> shift;
      // First entry whose values lie in the next code of this length.
      uint32_t stop = (((k + 1) << shift) + base + kSpan - 1) / kSpan;
      if (stop > end) stop = end;
      const uint32_t i = firstIndex[len] + k;
      const uint16_t entry =
          static_cast<uint16_t>(((i < symbolCount ? symbols[i] : 0u) << 4) | len);
      for (; p < stop; p++) quick[p] = entry;
    }
    filled = end;
  }
  for (; filled < kEntries; filled++) quick[filled] = 0;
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
