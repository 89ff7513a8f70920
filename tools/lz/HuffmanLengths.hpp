#pragma once
// Code lengths of a length-limited canonical Huffman code.

#include <cstdint>

namespace voksfx::lz {

// Fills lengths[0..count) from the symbol frequencies: 0 for symbols that do
// not occur, otherwise 1..maxLength. A single used symbol gets length 1.
void BuildCodeLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths);

// Canonical codes for the lengths, in the order the decoder assigns them:
// by length, and within one length by symbol value.
void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace voksfx::lz
