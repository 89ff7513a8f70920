#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unpack/PpmMemory.hpp"

namespace voksfx {
namespace {

constexpr uint32_t U = kPpmUnitSize;

TEST(PpmMemory, SizeClasses) {
  PpmMemory m;
  const int expected[kPpmClassCount] = {1,  2,  3,  4,  6,   8,   10,  12,  15,  18,  21,  24, 28,
                                        32, 36, 40, 44, 48,  52,  56,  60,  64,  68,  72,  76, 80,
                                        84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (int i = 0; i < kPpmClassCount; i++) EXPECT_EQ(m.unitsOfClass[i], expected[i]) << i;
  struct {
    int units, cls;
  } cases[] = {{1, 0}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {13, 8}, {25, 12}, {127, 37}, {128, 37}};
  for (auto c : cases) EXPECT_EQ(m.classOfUnits[c.units - 1], c.cls) << c.units;
  // Every count maps to the smallest class that holds it.
  for (int n = 1; n <= 128; n++) {
    int cls = m.classOfUnits[n - 1];
    EXPECT_GE(m.unitsOfClass[cls], n);
    if (cls > 0) {
      EXPECT_LT(m.unitsOfClass[cls - 1], n);
    }
  }
}

TEST(PpmMemory, OneMegabyteLayout) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(1));
  m.reset();
  EXPECT_EQ(m.arenaSize, 1u << 20);
  EXPECT_EQ(m.unitsStart, 131128u);  // size1: the text area
  EXPECT_EQ(m.hiUnit - m.loUnit, 917448u);
  EXPECT_EQ(m.unitsFloor, m.unitsStart);
  EXPECT_EQ(m.textPos, 0u);
  // (2^20 / 12) * 12 + 12 bytes allocated; the last unit starts 12 before their end.
  EXPECT_EQ(m.lastUnit, (1u << 20) / 12 * 12);
  // Contexts come from the top, blocks from the bottom of the gap.
  EXPECT_EQ(m.allocContext(), (1u << 20) - U);
  EXPECT_EQ(m.allocUnits(5), 131128u);
  EXPECT_EQ(m.allocUnits(1), 131128u + 6 * U);
  // Same size keeps the memory; release clears it.
  uint8_t* heap = m.heap;
  EXPECT_TRUE(m.reserve(1));
  EXPECT_EQ(m.heap, heap);
  m.release();
  EXPECT_FALSE(m.hasMemory());
  EXPECT_FALSE(m.isUnitAddress(12));
}

#ifdef VOKSFX_FUZZ_LIMITS
// Fuzz builds keep the block of a larger or released arena for the next one:
// it must then look as a new mapping would (zeroed tail padding, nothing of
// the old arena's bookkeeping left), and an access past the smaller arena
// must still be caught.
TEST(PpmMemory, FuzzBuildKeepsTheBlock) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(2));
  m.reset();
  uint8_t* block = m.heap;
  const uint32_t end1 = (1u << 20) / U * U + U;  // the 1 MiB arena's end
  std::memset(block, 0xAB, end1 + 64);
  m.freeUnits(m.allocUnits(1), 1);
  ASSERT_TRUE(m.reserve(1));
  EXPECT_EQ(m.heap, block);
  EXPECT_EQ(m.arenaSize, 1u << 20);
  EXPECT_EQ(m.lastUnit, end1 - U);
  for (uint32_t c = 0; c < kPpmClassCount; c++) EXPECT_EQ(m.freeLists[c], 0u) << c;
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(block[end1 + i], 0) << i;
  // The last unit and the padding behind it can be read, nothing further.
  EXPECT_EQ(m.at(end1 - U), block + end1 - U);
  EXPECT_EQ(m.at(end1 + 4), block + end1 + 4);
  EXPECT_DEATH(m.at(end1 + 5), "");
  EXPECT_DEATH(m.checkRange(end1 - U, 2 * U + 16), "");
  // Released, the block is no arena any more, and comes back for the next.
  m.release();
  EXPECT_FALSE(m.hasMemory());
  ASSERT_TRUE(m.reserve(2));
  EXPECT_EQ(m.heap, block);
  EXPECT_EQ(m.arenaSize, 2u << 20);
  EXPECT_EQ(m.at(end1 + 5), block + end1 + 5);
}
#endif

// Fills the rest of the gap with contexts so that the next block allocation
// has to take the fallback path.
void ExhaustGap(PpmMemory& m) {
  while (m.hiUnit != m.loUnit) m.allocContext();
}

TEST(PpmMemory, AdjacentFreeBlocksMergeIntoOneClass37Block) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(1));
  m.reset();
  uint32_t a = m.allocUnits(64);
  uint32_t b = m.allocUnits(64);
  ASSERT_EQ(b, a + 64 * U);
  m.allocUnits(1);  // an allocated neighbour after b
  ExhaustGap(m);
  m.freeUnits(a, 64);
  m.freeUnits(b, 64);
  EXPECT_EQ(m.freeLists[37], 0u);
  // No 128-unit block is free and the gap is empty: the fallback merges.
  EXPECT_EQ(m.allocUnits(128), a);
  EXPECT_EQ(m.freeLists[21], 0u);  // the 64-unit list is empty again
  EXPECT_EQ(m.glueCountdown, 255);
}

TEST(PpmMemory, MergedRunOf130UnitsSplitsInto128And2) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(1));
  m.reset();
  uint32_t a = m.allocUnits(64);
  uint32_t b = m.allocUnits(64);
  uint32_t c = m.allocUnits(2);
  m.allocUnits(1);
  ExhaustGap(m);
  m.freeUnits(b, 64);
  m.freeUnits(c, 2);
  m.freeUnits(a, 64);
  EXPECT_EQ(m.allocUnits(128), a);
  EXPECT_EQ(m.freeLists[1], a + 128 * U);
  EXPECT_EQ(m.allocUnits(2), a + 128 * U);
}

TEST(PpmMemory, FallbackSplitsALargerBlock) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(1));
  m.reset();
  uint32_t a = m.allocUnits(128);
  m.allocUnits(1);
  ExhaustGap(m);
  m.freeUnits(a, 128);
  // 3 units from the 128-unit block: the 125 left over are 124 (class 36)
  // followed by 1 (class 0).
  EXPECT_EQ(m.allocUnits(3), a);
  EXPECT_EQ(m.freeLists[36], a + 3 * U);
  EXPECT_EQ(m.freeLists[0], a + 127 * U);
  EXPECT_EQ(m.allocContext(), a + 127 * U);  // contexts reuse class 0
}

TEST(PpmMemory, FallbackTakesFromTheTextAreaUntilItMeetsTheText) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(1));
  m.reset();
  uint32_t size1 = m.unitsStart;
  ExhaustGap(m);
  EXPECT_EQ(m.allocUnits(4), size1 - 4 * U);
  EXPECT_EQ(m.unitsFloor, size1 - 4 * U);
  EXPECT_EQ(m.unitsStart, size1 - 4 * U);
  EXPECT_EQ(m.glueCountdown, 254);   // merged once, then one failed search
  m.textPos = m.unitsFloor - 4 * U;  // exactly 4 units left: not enough
  EXPECT_EQ(m.allocUnits(4), 0u);
  EXPECT_NE(m.allocUnits(3), 0u);
}

TEST(PpmMemory, ExpandAndShrinkMoveOnlyAcrossClasses) {
  PpmMemory m;
  ASSERT_TRUE(m.reserve(1));
  m.reset();
  uint32_t a = m.allocUnits(6);
  for (uint32_t i = 0; i < 6 * U; i++) m.heap[a + i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(m.expandUnits(a, 5), a);  // 5 and 6 units share class 4
  uint32_t grown = m.expandUnits(a, 6);
  ASSERT_NE(grown, a);
  EXPECT_EQ(m.freeLists[4], a);  // the old block is free
  for (uint32_t i = 0; i < 6 * U; i++) ASSERT_EQ(m.heap[grown + i], i + 1);
  EXPECT_EQ(m.shrinkUnits(grown, 8, 7), grown);  // class 5 holds 7 and 8
  // Shrinking 8 -> 2 with no free 2-unit block splits in place.
  uint32_t same = m.shrinkUnits(grown, 7, 2);
  EXPECT_EQ(same, grown);
  EXPECT_EQ(m.freeLists[4], grown + 2 * U);  // 6 surplus units
  // With a free block of the smaller class, the data move there.
  uint32_t other = m.allocUnits(2);
  m.freeUnits(other, 2);
  uint32_t big = m.allocUnits(12);
  for (uint32_t i = 0; i < 2 * U; i++) m.heap[big + i] = static_cast<uint8_t>(100 + i);
  uint32_t moved = m.shrinkUnits(big, 12, 2);
  EXPECT_EQ(moved, other);
  EXPECT_EQ(m.freeLists[7], big);
  for (uint32_t i = 0; i < 2 * U; i++) ASSERT_EQ(m.heap[moved + i], 100 + i);
}

}  // namespace
}  // namespace voksfx
