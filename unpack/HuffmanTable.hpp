#pragma once
// Canonical Huffman decode table built from 4-bit code lengths.

#include <cstdint>

#include "unpack/BitReader.hpp"

namespace voksfx {

class HuffmanTable {
 public:
  static constexpr int kMaxSymbols = 299;  // largest alphabet (the main table)
  static constexpr int kQuickBits = 10;

  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};       // exclusive left-aligned upper bound per length
  uint32_t firstIndex[16] = {};  // position in symbols of the first code of each length
  uint16_t symbols[kMaxSymbols] = {};

  // Fills the table from count lengths (0..15, 0 = no code). Never fails:
  // over-full and incomplete sets are taken as they are. count <= kMaxSymbols.
  void build(const uint8_t* lengths, int count);

  // Symbol for the 16 peeked bits v; *length receives the bits to skip.
  uint32_t decodeValue(uint32_t v, uint32_t* length) const {
    uint32_t e = quick[v >> (16 - kQuickBits)];
    if (e) {
      *length = e & 15;
      return e >> 4;
    }
    return slowDecode(v, length);
  }
  // Reads one code from the reader and returns its symbol.
  uint32_t decode(BitReader& reader) const {
    uint32_t length;
    uint32_t s = decodeValue(reader.peek16(), &length);
    reader.skipBits(static_cast<int>(length));
    return s;
  }

 private:
  uint32_t codeLength(uint32_t v) const;
  uint32_t symbolAt(uint32_t v, uint32_t length) const;
  uint32_t slowDecode(uint32_t v, uint32_t* length) const;

  // Quick lookup by the first kQuickBits bits: (symbol << 4) | length when
  // every value with that prefix decodes to the same code of at most
  // kQuickBits bits, 0 otherwise (then the limits are searched). It gives
  // exactly the result of the limit search.
  uint16_t quick[1 << kQuickBits] = {};
};

}  // namespace voksfx
