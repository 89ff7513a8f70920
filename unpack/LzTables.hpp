#pragma once
// Constant tables of the LZ symbol classes, shared by the decoder and the
// compressor.

#include <cstdint>

#include "platform/BuildLimits.hpp"

namespace voksfx::lz {

// The sliding window every packed stream of versions 29 and 36 refers to:
// matches reach back at most this far, filter blocks and positions wrap here.
inline constexpr uint32_t kWindowSize = build::kLzWindowSize;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;

// Length slots of long matches (symbols 271..298) and repeat matches (259..262).
inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                            12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                            64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Short distances of two-byte matches (symbols 263..270).
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The 60 distance slots: for each count of extra bits 0..18, how many slots
// have it; each slot's base follows the previous slot's range.
struct DistanceSlots {
  uint32_t base[60];
  uint8_t bits[60];
  constexpr DistanceSlots() : base(), bits() {
    constexpr int kSlotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t next = 0;
    int slot = 0;
    for (int b = 0; b < 19; b++)
      for (int k = 0; k < kSlotsPerBits[b]; k++, slot++) {
        base[slot] = next;
        bits[slot] = static_cast<uint8_t>(b);
        next += 1u << b;
      }
  }
};
inline constexpr DistanceSlots kDistance;
static_assert(kDistance.base[4] == 4 && kDistance.base[33] == 98304 && kDistance.bits[33] == 15);
static_assert(kDistance.base[34] == 131072 && kDistance.base[47] == 983040);
static_assert(kDistance.base[48] == 1048576 && kDistance.base[59] == 3932160);
static_assert(kDistance.bits[59] == 18);

// Symbols of the main table.
inline constexpr uint32_t kEndOfBlock = 256, kFilterRecord = 257, kLastMatch = 258,
                          kRepeatFirst = 259, kShortFirst = 263, kLongFirst = 271;

// Code lengths of one table set: main, distance, low-distance, repeat-length.
inline constexpr int kMainCount = 299, kDistanceCount = 60, kLowDistanceCount = 17,
                     kRepeatLengthCount = 28, kPreCodeCount = 20;
inline constexpr int kTableLengths =
    kMainCount + kDistanceCount + kLowDistanceCount + kRepeatLengthCount;
inline constexpr int kDistanceOffset = kMainCount;
inline constexpr int kLowDistanceOffset = kMainCount + kDistanceCount;
inline constexpr int kRepeatLengthOffset = kLowDistanceOffset + kLowDistanceCount;

// Low-distance symbol that reuses the last explicit low value for this
// distance and the next 15 that need one.
inline constexpr uint32_t kLowRepeatSymbol = 16;
inline constexpr int32_t kLowRepeatCount = 15;

}  // namespace voksfx::lz
