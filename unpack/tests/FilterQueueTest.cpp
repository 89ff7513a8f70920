#include <gtest/gtest.h>

#include "tools/filters/FilterPrograms.hpp"
#include "tools/filters/FilterRecordWriter.hpp"
#include "unpack/FilterBuiltins.hpp"
#include "unpack/FilterQueue.hpp"

namespace voksfx {
namespace {

using Bytes = std::vector<uint8_t>;

// A window with a recording output, as the LZ decoder drives the queue.
struct QueueRig : FilterOutput {
  FilterQueue queue;
  Bytes window = Bytes(kFilterWindowMask + 1, 0);
  Bytes out;
  int64_t produced = 0;

  void writeWindowArea(uint32_t from, uint32_t to) override {
    if (to >= from) {
      out.insert(out.end(), window.begin() + from, window.begin() + to);
    } else {
      out.insert(out.end(), window.begin() + from, window.end());
      out.insert(out.end(), window.begin(), window.begin() + to);
    }
    produced += int64_t((to - from) & kFilterWindowMask);
  }
  void writeFilterResult(const uint8_t* data, uint32_t size) override {
    out.insert(out.end(), data, data + size);
    produced += size;
  }
  int64_t producedSize() const override { return produced; }

  // Feeds an encoded record as a byte source; limit cuts it short.
  bool add(const FilterRecordFields& fields, uint32_t windowPos, uint32_t flushPos,
           size_t limit = SIZE_MAX) {
    Bytes rec = EncodeFilterRecord(fields);
    size_t at = 0;
    return queue.readRecord(
        [&](bool, bool) { return at < rec.size() && at < limit ? int(rec[at++]) : -1; }, windowPos,
        flushPos);
  }
  uint32_t flush(uint32_t flushPos, uint32_t windowPos) {
    return queue.flush(window.data(), flushPos, windowPos, *this);
  }
};

FilterRecordFields NewFilter(int number, FilterKind kind, uint32_t start, uint32_t length) {
  FilterRecordFields s;
  s.number = number;
  s.start = start;
  s.length = length;
  s.bytecode = FilterProgramCode(kind);
  if (kind == FilterKind::Delta) {
    s.registerMask = 1;
    s.registers[0] = 1;
  }
  return s;
}

Bytes Delta1(const Bytes& in) {  // one-channel delta as the filter computes it
  Bytes out(in.size());
  uint8_t prev = 0;
  for (size_t i = 0; i < in.size(); i++) out[i] = prev = uint8_t(prev - in[i]);
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + from, b.begin() + to);
}

TEST(FilterQueue, WaitsForIncompleteBlockThenRunsIt) {
  QueueRig rig;
  for (int i = 0; i < 100; i++) rig.window[i] = uint8_t(i * 3);
  rig.window[10] = 0xE8;  // a call at the block start, operand 0x40 absolute
  rig.window[11] = 0x40;
  rig.window[12] = rig.window[13] = rig.window[14] = 0;
  Bytes plain = Slice(rig.window, 0, 100);
  ASSERT_TRUE(rig.add(NewFilter(0, FilterKind::E8, 10, 50), 0, 0));

  EXPECT_EQ(rig.flush(0, 40), 10u);  // block 10..60 not decoded yet
  EXPECT_EQ(rig.out, Slice(plain, 0, 10));
  EXPECT_EQ(rig.queue.pendingFilters.size(), 1u);

  EXPECT_EQ(rig.flush(10, 100), 100u);
  // The operand lies at output position 11: 0x40 - 11 = 0x35.
  Bytes want = plain;
  want[11] = 0x35;
  EXPECT_EQ(rig.out, want);
  EXPECT_EQ(rig.produced, 100);
  EXPECT_TRUE(rig.queue.pendingFilters.empty());
}

TEST(FilterQueue, ChainsFiltersOnOneBlock) {
  QueueRig rig;
  for (int i = 0; i < 20; i++) rig.window[i] = uint8_t(i * i);
  Bytes plain = Slice(rig.window, 0, 20);
  ASSERT_TRUE(rig.add(NewFilter(0, FilterKind::Delta, 4, 8), 0, 0));
  ASSERT_TRUE(rig.add(NewFilter(1, FilterKind::Delta, 4, 8), 0, 0));
  EXPECT_EQ(rig.flush(0, 20), 20u);
  Bytes want = Slice(plain, 0, 4);
  Bytes twice = Delta1(Delta1(Slice(plain, 4, 12)));
  want.insert(want.end(), twice.begin(), twice.end());
  want.insert(want.end(), plain.begin() + 12, plain.end());
  EXPECT_EQ(rig.out, want);
}

TEST(FilterQueue, ReusedFilterKeepsNumberAndLength) {
  QueueRig rig;
  for (int i = 0; i < 12; i++) rig.window[i] = uint8_t(100 + i);
  Bytes plain = Slice(rig.window, 0, 12);
  ASSERT_TRUE(rig.add(NewFilter(0, FilterKind::Delta, 0, 5), 0, 0));
  FilterRecordFields again;  // last filter, its last length, channels again
  again.hasLength = false;
  again.registerMask = 1;
  again.registers[0] = 1;
  ASSERT_TRUE(rig.add(again, 5, 0));
  EXPECT_EQ(rig.queue.filters[0]->useCount, 1u);
  EXPECT_EQ(rig.queue.pendingFilters[1]->blockStart, 5u);
  EXPECT_EQ(rig.queue.pendingFilters[1]->blockLength, 5u);
  EXPECT_EQ(rig.queue.pendingFilters[1]->program.initialRegisters[5], 1u);  // use count

  EXPECT_EQ(rig.flush(0, 12), 12u);
  Bytes want = Delta1(Slice(plain, 0, 5));
  Bytes second = Delta1(Slice(plain, 5, 10));
  want.insert(want.end(), second.begin(), second.end());
  want.insert(want.end(), plain.begin() + 10, plain.end());
  EXPECT_EQ(rig.out, want);
}

TEST(FilterQueue, BadRecordsFailAndLeaveNothingPending) {
  QueueRig rig;
  FilterRecordFields gap = NewFilter(1, FilterKind::Delta, 0, 4);  // no filter 0 yet
  EXPECT_FALSE(rig.add(gap, 0, 0));
  EXPECT_TRUE(rig.queue.filters.empty());

  FilterRecordFields noCode = NewFilter(0, FilterKind::Delta, 0, 4);
  noCode.bytecode.clear();  // a new filter without bytecode: length 0
  EXPECT_FALSE(rig.add(noCode, 0, 0));
  for (auto& p : rig.queue.pendingFilters) EXPECT_FALSE(p);

  EXPECT_FALSE(rig.add(NewFilter(0, FilterKind::Delta, 0, 4), 0, 0, 5));  // source runs dry
  for (auto& p : rig.queue.pendingFilters) EXPECT_FALSE(p);

  ASSERT_TRUE(rig.add(NewFilter(0, FilterKind::Delta, 0, 4), 0, 0));
  FilterRecordFields clear = NewFilter(0, FilterKind::Delta, 0, 4);
  clear.number = -1;
  clear.clearFilters = true;  // number 0 on the wire: forget and define filter 0 again
  ASSERT_TRUE(rig.add(clear, 0, 0));
  EXPECT_EQ(rig.queue.filters.size(), 1u);
  EXPECT_EQ(rig.queue.filters[0]->useCount, 0u);
  size_t pending = 0;
  for (auto& p : rig.queue.pendingFilters) pending += p ? 1 : 0;
  EXPECT_EQ(pending, 1u);
}

// A block longer than the window can hold ahead of the unwritten output could
// never be complete: such a record is refused when it is read.
TEST(FilterQueue, ABlockThatCanNeverFitTheWindowIsRefused) {
  struct Case {
    uint32_t length;
    bool accepted;
  } cases[] = {
      {0x3C000, true},               // as much as the machine's memory holds
      {kMaxFilterBlock, true},       // the longest that still fits
      {kMaxFilterBlock + 1, false},  // would reach into the bytes kept free
      {kFilterWindowMask + 1, false},
      {0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    QueueRig rig;
    EXPECT_EQ(rig.add(NewFilter(0, FilterKind::Delta, 0, c.length), 0, 0), c.accepted) << c.length;
    size_t pending = 0;
    for (auto& p : rig.queue.pendingFilters) pending += p ? 1 : 0;
    EXPECT_EQ(pending, c.accepted ? 1u : 0u) << c.length;
  }
}

// However many blocks wait, every one is filtered when it is complete: the
// queue sets no count (5,000 here; 1,025 were refused before).
TEST(FilterQueue, EveryWaitingBlockIsFilteredHoweverMany) {
  constexpr size_t kBlocks = 5000;
  QueueRig rig;
  ASSERT_TRUE(rig.add(NewFilter(0, FilterKind::Delta, 0, 4), 0, 0));
  FilterRecordFields again;  // the same filter and length, one block further each time
  again.hasLength = false;
  again.registerMask = 1;
  again.registers[0] = 1;
  for (size_t i = 1; i < kBlocks; i++) ASSERT_TRUE(rig.add(again, uint32_t(4 * i), 0)) << i;
  EXPECT_EQ(rig.queue.pendingFilters.size(), kBlocks);
  for (size_t i = 0; i < 4 * kBlocks; i++) rig.window[i] = uint8_t(7 * i + i / 5);
  EXPECT_EQ(rig.flush(0, uint32_t(4 * kBlocks)), 4 * kBlocks);
  Bytes want;
  for (size_t i = 0; i < kBlocks; i++) {
    const Bytes block = Delta1(Slice(rig.window, 4 * i, 4 * i + 4));
    want.insert(want.end(), block.begin(), block.end());
  }
  EXPECT_EQ(rig.out, want);
  EXPECT_TRUE(rig.queue.pendingFilters.empty());
}

TEST(FilterQueue, GlobalDataAndRegistersReachTheProgram) {
  QueueRig rig;
  FilterRecordFields s = NewFilter(0, FilterKind::Delta, 0, 6);
  s.registerMask = 0x41;  // R0 and R6
  s.registers[0] = 2;
  s.registers[6] = 0x1234;
  s.globalData = {9, 8, 7};
  ASSERT_TRUE(rig.add(s, 0, 0));
  const FilterRecord& r = *rig.queue.pendingFilters[0];
  EXPECT_EQ(r.program.initialRegisters[0], 2u);
  EXPECT_EQ(r.program.initialRegisters[3], kFilterGlobalAddress);
  EXPECT_EQ(r.program.initialRegisters[4], 6u);
  ASSERT_EQ(r.program.globalData.size(), 67u);
  EXPECT_EQ(FilterLoad32(r.program.globalData.data(), 0), 2u);
  EXPECT_EQ(FilterLoad32(r.program.globalData.data(), 0x18), 0x1234u);
  EXPECT_EQ(FilterLoad32(r.program.globalData.data(), 0x1C), 6u);
  EXPECT_EQ(r.program.globalData[66], 7);
  EXPECT_EQ(r.program.globalZeros, 0u);

  // A record that claims more global data than it carries keeps only what
  // it carries; the rest are zeros, counted.
  FilterRecordFields claims;  // filter 0 again
  claims.length = 6;
  claims.globalData.assign(60000, 0x5A);
  uint8_t flags = 0;
  const Bytes body = EncodeFilterRecordBody(claims, flags);
  ASSERT_TRUE(rig.queue.addFilter(flags, body.data(), 20, 0, 0));
  const FilterRecord& cut = *rig.queue.pendingFilters.back();
  EXPECT_LT(cut.program.globalData.size(), 64u + 20u);
  EXPECT_EQ(cut.program.globalData.size() - 64 + cut.program.globalZeros, 60000u);
}

}  // namespace
}  // namespace voksfx
