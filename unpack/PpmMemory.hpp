#pragma once
// The arena of the PPM model. One block of memory, sized by the compressed
// stream, holds a text area that grows upward from the bottom and a units
// area of 12-byte units handed out in blocks of 1..128 units through 38 size
// classes with free lists. Encoder and decoder use the same rules, so where
// the arena runs out (and the model restarts) is part of the stream format.
//
// Every address is a 32-bit offset from the start of the block; 0 is "none"
// (nothing the model refers to ever starts at offset 0).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/BuildLimits.hpp"

namespace voksfx {

constexpr uint32_t kPpmUnitSize = 12;
constexpr int kPpmClassCount = 38;

class PpmMemory {
 public:
  PpmMemory();
  ~PpmMemory();
  PpmMemory(const PpmMemory&) = delete;
  PpmMemory& operator=(const PpmMemory&) = delete;

  // Makes the arena megabytes (1..256) large; keeps the memory when the size
  // is unchanged. False when the allocation fails (the caller reports it).
  bool reserve(uint32_t megabytes);
  void release();
  // Empties the arena; called by every model restart.
  void reset();

  uint32_t allocContext();
  uint32_t allocUnits(int n);
  uint32_t expandUnits(uint32_t block, int n);
  uint32_t shrinkUnits(uint32_t block, int n, int m);
  void freeUnits(uint32_t block, int n);

  bool hasMemory() const { return heap != nullptr; }
  // Usable as a context or state array: above the text and not above the
  // last unit. Without memory nothing is usable (lastUnit is 0).
  bool isUnitAddress(uint32_t a) const { return a > textPos && a <= lastUnit; }

  uint8_t* at(uint32_t a) const {
    if constexpr (build::kCheckPpmArenaAccesses) checkRange(a, kPpmUnitSize);
    return heap + a;
  }
  // For prefetches: an address the model has not checked yet.
  const uint8_t* peek(uint32_t a) const { return heap + a; }
  // With kCheckPpmArenaAccesses: an access must lie inside the arena (tail
  // padding included). A record is at most a unit long; the merge pass
  // reads a header in the padding.
  void checkRange(uint64_t a, uint64_t bytes) const {
    if (a + bytes > uint64_t{lastUnit} + kPpmUnitSize + 16) __builtin_trap();
  }

  // Size tables (fixed; filled by the constructor).
  uint8_t unitsOfClass[kPpmClassCount];
  uint8_t classOfUnits[128];

  uint32_t arenaSize = 0;
  uint8_t glueCountdown = 0;
  uint8_t* heap = nullptr;
  size_t heapBytes = 0;  // what was allocated, tail padding included
  // With kKeepBuffersAcrossRuns: the block of a released arena, kept for the
  // next one.
  uint8_t* spare = nullptr;
  size_t spareBytes = 0;
  uint32_t loUnit = 0, hiUnit = 0;
  uint32_t freeLists[kPpmClassCount] = {};
  uint32_t textPos = 0;
  uint32_t unitsStart = 0;
  uint32_t lastUnit = 0;
  uint32_t unitsFloor = 0;

 private:
  uint32_t load32(uint32_t a) const {
    uint32_t v;
    std::memcpy(&v, at(a), 4);
    return v;
  }
  void store32(uint32_t a, uint32_t v) { std::memcpy(at(a), &v, 4); }
  uint16_t load16(uint32_t a) const {
    uint16_t v;
    std::memcpy(&v, at(a), 2);
    return v;
  }
  void store16(uint32_t a, uint16_t v) { std::memcpy(at(a), &v, 2); }

  void insertNode(uint32_t block, int cls);
  uint32_t removeNode(int cls);
  void splitBlock(uint32_t block, int oldClass, int newClass);
  void glueFreeBlocks();
  uint32_t allocUnitsRare(int cls);
  bool takeKeptBlock(uint32_t size, uint32_t allocated, size_t bytes);
  void unmapSpare();
};

}  // namespace voksfx
