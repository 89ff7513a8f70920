// Filter records inside packed streams, LZ and PPM blocks, through the decoder.
#include <gtest/gtest.h>

#include "tools/filters/FilterPrograms.hpp"
#include "tools/filters/FilterRecordWriter.hpp"
#include "tools/filters/ForwardFilters.hpp"
#include "tools/ppm/PpmWriter.hpp"
#include "unpack/tests/LzTestStreams.hpp"

namespace voksfx {
namespace {

using Bytes = std::vector<uint8_t>;
using test::DecodeFile;
using test::MemoryChannel;

// A number of 0 or more attaches the delta bytecode, so the record can define a filter; -1 leaves
// the code out and relies on a filter the decoder already has. Mask 1 with registers[0] = 1 gives
// one channel, which has to match the channel count in Coded.
FilterRecordFields DeltaRecord(int number, uint32_t start, uint32_t length) {
  FilterRecordFields s;
  s.number = number;
  s.start = start;
  s.length = length;
  if (number >= 0) s.bytecode = FilterProgramCode(FilterKind::Delta);
  s.registerMask = 1;
  s.registers[0] = 1;
  return s;
}

// Symbol 257 announces a record in the LZ data, and its bytes follow as raw 8-bit values. A failed
// ASSERT_TRUE returns from this helper alone; the calling test goes on.
void LzRecord(lz::LzStreamWriter& w, const FilterRecordFields& fields) {
  ASSERT_TRUE(w.symbol(257));
  for (uint8_t b : EncodeFilterRecord(fields)) w.rawBits(b, 8);
}

// The delta filter undoes this coding: the bytes 0xFF, 0xFE, 0xFD become 1, 1, 1, each being the
// previous byte (0 at first) minus the current one. The length stays the same.
Bytes Coded(const Bytes& plain) {
  Bytes c(plain.size());
  ForwardDelta(plain.data(), uint32_t(plain.size()), 1, c.data());
  return c;
}

Bytes Text(const char* t) { return Bytes(t, t + strlen(t)); }

class FilterDecodeTest : public ::testing::Test {
 protected:
  // Declared before decoder, which is constructed from it; members are initialised in declaration
  // order.
  MemoryChannel channel;
  LzDecoder decoder{channel};
  void SetUp() override { decoder.setWindow(nullptr); }
};

TEST_F(FilterDecodeTest, LzRecordsDefineAndReuseFilters) {
  const Bytes a = Text("delta coded block one"), b = Text("and block two!");
  lz::LzStreamWriter w;
  w.writeTables(test::FlatLengths().data(), false);
  for (uint8_t c : Text("head")) w.literal(c);
  LzRecord(w, DeltaRecord(0, 3, uint32_t(a.size())));  // block 3 bytes ahead
  // These bytes use up the record's start offset of 3, so they come out as written and the coded
  // block begins right behind them.
  for (uint8_t c : Text("abc")) w.literal(c);
  for (uint8_t c : Coded(a)) w.literal(c);
  // The same filter by its number, with the length given again ...
  FilterRecordFields second = DeltaRecord(-1, 0, uint32_t(b.size()));
  LzRecord(w, second);
  for (uint8_t c : Coded(b)) w.literal(c);
  // ... and once more with its remembered length.
  second.hasLength = false;
  // The length to remember is the 14 of the second record, not the 21 the filter was defined with.
  LzRecord(w, second);
  for (uint8_t c : Coded(b)) w.literal(c);
  for (uint8_t c : Text("tail")) w.literal(c);
  ASSERT_TRUE(w.endOfFile(false));

  Bytes want = Text("headabc");
  want.insert(want.end(), a.begin(), a.end());
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), b.begin(), b.end());
  for (uint8_t c : Text("tail")) want.push_back(c);
  EXPECT_EQ(DecodeFile(decoder, channel, w.bits.take(), int64_t(want.size()), false), want);
}

// A valid stream may have any number of filter blocks waiting before the
// output is flushed: 1,100 small ones here (the 1,025th was refused once).
TEST_F(FilterDecodeTest, ManySmallBlocksBeforeAFlushAreAllFiltered) {
  lz::LzStreamWriter w;
  w.writeTables(test::FlatLengths().data(), false);
  Bytes want;
  for (int i = 0; i < 1100; i++) {
    Bytes block(8);
    for (int k = 0; k < 8; k++) block[k] = uint8_t(i * 31 + k * k);
    // Record 0 defines the filter with length 8; the other 1,099 carry neither code nor length and
    // depend on what the decoder remembers. Start 0 puts each block directly behind its record.
    FilterRecordFields record = DeltaRecord(i == 0 ? 0 : -1, 0, uint32_t(block.size()));
    if (i > 0) record.hasLength = false;
    LzRecord(w, record);
    for (uint8_t c : Coded(block)) w.literal(c);
    want.insert(want.end(), block.begin(), block.end());
  }
  ASSERT_TRUE(w.endOfFile(false));
  EXPECT_EQ(DecodeFile(decoder, channel, w.bits.take(), int64_t(want.size()), false), want);
}

TEST_F(FilterDecodeTest, IncompleteBlockHoldsTheOutputAtItsStart) {
  lz::LzStreamWriter w;
  w.writeTables(test::FlatLengths().data(), false);
  for (uint8_t c : Text("before")) w.literal(c);
  // The record promises 100 bytes and 50 arrive, so the filter cannot run. None of the 50 may come
  // out unfiltered, which leaves the 6 bytes before the block.
  LzRecord(w, DeltaRecord(0, 0, 100));
  for (int i = 0; i < 50; i++) w.literal(uint8_t(i));  // the data end inside the block
  ASSERT_TRUE(w.endOfFile(false));
  EXPECT_EQ(DecodeFile(decoder, channel, w.bits.take(), 1000, false), Text("before"));
}

TEST_F(FilterDecodeTest, BadRecordEndsTheData) {
  lz::LzStreamWriter w;
  w.writeTables(test::FlatLengths().data(), false);
  for (uint8_t c : Text("ok")) w.literal(c);
  // The record carries bytecode, so it is the number that makes it bad. Output from before it is
  // still delivered.
  LzRecord(w, DeltaRecord(3, 0, 10));  // filter 3 while none exists
  for (uint8_t c : Text("never")) w.literal(c);
  ASSERT_TRUE(w.endOfFile(false));
  EXPECT_EQ(DecodeFile(decoder, channel, w.bits.take(), 100, false), Text("ok"));
}

TEST_F(FilterDecodeTest, PpmRecordsAndFiltersAcrossSolidFiles) {
  const Bytes a = Text("first delta block in a ppm stream");
  PpmWriter p;
  Bytes packed;
  p.setOutput(&packed);
  ASSERT_TRUE(p.beginBlock(true, 6, 1));
  ASSERT_TRUE(p.compress(Text("xy").data(), 2));
  uint8_t flags;
  // The flags byte comes back apart from the body because filterRecord takes the two separately.
  Bytes body = EncodeFilterRecordBody(DeltaRecord(0, 0, uint32_t(a.size())), flags);
  ASSERT_TRUE(p.filterRecord(flags, body.data(), body.size()));
  Bytes coded = Coded(a);
  ASSERT_TRUE(p.compress(coded.data(), coded.size()));
  ASSERT_TRUE(p.endFile());
  Bytes want = Text("xy");
  want.insert(want.end(), a.begin(), a.end());
  EXPECT_EQ(DecodeFile(decoder, channel, packed, int64_t(want.size()), false), want);

  // A solid next file keeps filter 0 and uses it by number.
  Bytes next;
  // A fresh buffer keeps the second file's packed bytes apart, while the same writer carries on
  // from the first file.
  p.setOutput(&next);
  ASSERT_TRUE(p.beginBlock(false, 0, 0));
  body = EncodeFilterRecordBody(DeltaRecord(-1, 0, uint32_t(a.size())), flags);
  ASSERT_TRUE(p.filterRecord(flags, body.data(), body.size()));
  ASSERT_TRUE(p.compress(coded.data(), coded.size()));
  ASSERT_TRUE(p.endFile());
  // This needs the decoder that has just read the first file: the record holds no bytecode, so the
  // 33 bytes come out right only if filter 0 survived.
  EXPECT_EQ(DecodeFile(decoder, channel, next, int64_t(a.size()), true), a);
}

}  // namespace
}  // namespace voksfx
