#pragma once
// Writes the LZ bit stream symbol by symbol, in exactly the form the caller
// chooses, and keeps the same state the decoder keeps (recent distances, the
// last match, the low-distance repeat, the previous table set). The
// compressor emits through it; tests use it to build streams with chosen
// symbol forms.

#include <cstdint>
#include <vector>

#include "unpack/LzTables.hpp"

namespace voksfx::lz {

class BitWriter {
 public:
  // Appends the low n bits of value (n <= 32), most significant first.
  void put(uint32_t value, int n);
  // Pads with zero bits to the next byte boundary.
  void align();
  uint64_t bitCount() const { return bytes.size() * 8 + fill; }
  // Pads to a byte boundary and hands over the bytes; the writer is empty afterwards.
  std::vector<uint8_t> take();

 private:
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;  // pending bits, right-aligned
  int fill = 0;      // number of pending bits (< 8 between calls)
};

// State shared with the decoder: changes exactly as the decoder's does for
// each symbol written.
struct LzHistory {
  uint32_t recentDistances[4] = {};
  uint32_t lastMatchDistance = 0, lastMatchLength = 0;
  int32_t lowRepeatValue = 0, lowRepeatCount = 0;
  uint8_t oldLengths[kTableLengths] = {};
  bool tablesValid = false;
};

class LzStreamWriter {
 public:
  // Every symbol must have a code in the current table set; the forms below
  // return false (and write nothing) when it has not or when the values do
  // not fit the form.

  // A table set (the decoder's table read): aligns to a byte, writes the
  // header bits, the pre-code and the 404 lengths, delta-coded against the
  // previous set when deltaBase is true (else against zeros).
  void writeTables(const uint8_t* lengths, bool deltaBase);
  // Bits the table set would take, without writing it.
  static uint64_t tableBits(const uint8_t* lengths, const uint8_t* oldLengths, bool deltaBase);

  bool literal(uint8_t byte);
  // Symbol 258: repeats the last match (does nothing in the decoder when
  // there was none).
  bool lastMatch();
  // Symbols 259..262: recent distance index 0..3 with length 2..257.
  bool repeatMatch(int index, uint32_t length);
  // Symbols 263..270: two bytes from distance 1..256.
  bool shortMatch(uint32_t distance);
  // Symbols 271..298: length bytes (the copied count, including the
  // lengthening for distances from 0x2000 and 0x40000) from distance
  // 1..0x400000. With a low part due and none pending from a low-distance
  // repeat, startLowRepeat writes low symbol 16 (this distance and the next
  // 15 that need a low part reuse the last explicit low value) instead of the
  // value. A pending repeat supplies the low part whatever distance is given.
  bool longMatch(uint32_t length, uint32_t distance, bool startLowRepeat = false);
  // Symbol 256 followed by a 1 bit: a new table set follows (write it next).
  bool newTablesFollow();
  // Symbol 256 followed by 0 and newTablesNext: the file's data end here.
  // Pads to a byte; the next file of a solid stream starts in a new buffer.
  bool endOfFile(bool newTablesNext);
  // Any main-table symbol, and raw bits (for malformed streams in tests).
  bool symbol(uint32_t s);
  void rawBits(uint32_t value, int n) { bits.put(value, n); }

  // Length in bits of a symbol in the current tables (0 = no code).
  uint8_t mainLength(uint32_t s) const { return lengths[s]; }
  uint8_t distanceLength(uint32_t slot) const { return lengths[kDistanceOffset + slot]; }
  uint8_t lowLength(uint32_t s) const { return lengths[kLowDistanceOffset + s]; }
  uint8_t repeatLengthLength(uint32_t k) const { return lengths[kRepeatLengthOffset + k]; }
  const uint8_t* currentLengths() const { return lengths; }

  // Slot helpers shared with the compressor.
  static int LengthSlot(uint32_t codedLength);  // codedLength 0..255
  static int DistanceSlot(uint32_t distance);   // distance 1..0x400000
  static int ShortSlot(uint32_t distance);      // distance 1..256
  // Copied length minus the coded one for a long match at this distance.
  static uint32_t LengthBonus(uint32_t distance) {
    return (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
  }

  LzHistory history;
  BitWriter bits;

 private:
  bool put(int offset, uint32_t s);
  void pushDistance(uint32_t distance);

  uint8_t lengths[kTableLengths] = {};
  uint16_t codes[kTableLengths] = {};
};

}  // namespace voksfx::lz
