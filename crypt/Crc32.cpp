#include "crypt/Crc32.hpp"

#include "crypt/Crc32Fold.hpp"

namespace voksfx {
namespace {

// Sixteen 256-entry tables for slicing-by-16. Row 0 is the classic byte table:
// entry i is i shifted right eight times, XORed with the reflected polynomial
// whenever the bit shifted out was 1. Row k advances a byte that lies k
// positions before the end of a 16-byte group: row k entry i equals row 0
// applied to row k-1 entry i once more with a zero byte.
struct Crc32Tables {
  uint32_t row[16][256];
};

void BuildTables(Crc32Tables& t) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t.row[0][i] = c;
  }
  for (int k = 1; k < 16; k++)
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t prev = t.row[k - 1][i];
      t.row[k][i] = t.row[0][prev & 0xFF] ^ (prev >> 8);
    }
}

// Built on first use into zero-filled memory, which keeps 16 KB of tables out
// of the module file. The run has one thread, so no lock guards the flag.
Crc32Tables tables;
bool tablesBuilt = false;

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t Crc32TableUpdate(uint32_t crc, const void* data, size_t length) {
  if (!tablesBuilt) {
    BuildTables(tables);
    tablesBuilt = true;
  }
  const uint32_t(&t)[16][256] = tables.row;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Single bytes until the pointer is 8-aligned, so the group loads below
  // are aligned.
  while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
  // Sixteen bytes per step: the first word is folded into the register, and
  // every byte is looked up in the row that accounts for the bytes after it.
  while (length >= 16) {
    uint32_t w0 = LoadLe32(p) ^ crc;
    uint32_t w1 = LoadLe32(p + 4);
    uint32_t w2 = LoadLe32(p + 8);
    uint32_t w3 = LoadLe32(p + 12);
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    p += 16;
    length -= 16;
  }
  while (length > 0) {
    crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
  return crc;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  if (length >= crc32fold::kMinLength && crc32fold::Available())
    return crc32fold::Update(crc, static_cast<const uint8_t*>(data), length);
  return Crc32TableUpdate(crc, data, length);
}

}  // namespace voksfx
