// PPM blocks inside packed streams, written by PpmWriter and decoded by the
// LZ decoder: orders and arenas, escape sequences, both match forms, model
// restarts, solid continuation and switches between LZ and PPM blocks.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/MemoryChannel.hpp"
#include "tools/filters/FilterPrograms.hpp"
#include "tools/filters/FilterRecordWriter.hpp"
#include "tools/filters/ForwardFilters.hpp"
#include "tools/ppm/PpmTestData.hpp"
#include "tools/ppm/PpmWriter.hpp"
#include "unpack/LzDecoder.hpp"
#include "unpack/tests/LzTestStreams.hpp"

namespace voksfx {
namespace {

using ppmtest::BinaryLikeData;
using ppmtest::EnglishLikeText;
using test::DecodeFile;
using test::MemoryChannel;
using test::TestStream;

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Packs data as one file of PPM blocks, with writer when given (so that its
// counters and model can be looked at afterwards).
std::vector<uint8_t> PackPpm(const std::vector<uint8_t>& data, int order, int megabytes,
                             int escape = -1, bool useMatches = true, PpmWriter* writer = nullptr) {
  std::vector<uint8_t> packed;
  PpmWriter own;
  PpmWriter& w = writer ? *writer : own;
  w.setOutput(&packed);
  EXPECT_TRUE(w.beginBlock(true, order, megabytes, escape));
  EXPECT_TRUE(w.compress(data.data(), data.size(), useMatches));
  EXPECT_TRUE(w.endFile());
  return packed;
}

struct Decoder {
  MemoryChannel channel;
  LzDecoder lz{channel};
  Decoder() { lz.setWindow(nullptr); }
  std::vector<uint8_t> file(const std::vector<uint8_t>& packed, size_t size, bool solid = false) {
    return DecodeFile(lz, channel, packed, static_cast<int64_t>(size), solid);
  }
};

TEST(PpmStream, OrdersAndArenaSizes) {
  struct Case {
    int order, megabytes;
    uint8_t flagByte;
  } cases[] = {{2, 1, 0xA1}, {6, 16, 0xA5}, {16, 1, 0xAF}, {19, 16, 0xB0}, {64, 1, 0xBF}};
  std::vector<uint8_t> data = Concat(EnglishLikeText(40000, 21), BinaryLikeData(8000, 22));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    std::vector<uint8_t> packed = PackPpm(data, c.order, c.megabytes);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], c.flagByte);
    EXPECT_EQ(packed[1], c.megabytes - 1);
    Decoder d;
    EXPECT_EQ(d.file(packed, data.size()), data);
  }
}

TEST(PpmStream, EscapeSymbolAndLiteralsEqualToIt) {
  // Escape 'e' in a text full of e's; and the default escape 2 next to the
  // bytes that would mean something after it.
  std::vector<uint8_t> text = EnglishLikeText(20000, 23);
  std::vector<uint8_t> twos = {2, 0, 2, 2, 2, 3, 2, 4, 2, 5, 1, 2, 2, 9, 2};
  for (int i = 0; i < 50; i++) twos.insert(twos.end(), twos.begin(), twos.begin() + 15);
  struct Case {
    std::vector<uint8_t> data;
    int escape;
  } cases[] = {{text, 'e'}, {twos, -1}, {Concat(twos, text), 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> packed = PackPpm(c.data, 6, 1, c.escape);
    Decoder d;
    EXPECT_EQ(d.file(packed, c.data.size()), c.data) << c.escape;
  }
}

TEST(PpmStream, BothMatchForms) {
  std::vector<uint8_t> prefix = EnglishLikeText(3000, 24);
  std::vector<uint8_t> expected = prefix;
  auto copy = [&](uint32_t distance, int length) {
    for (int i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
  };
  std::vector<uint8_t> packed;
  PpmWriter w;
  w.setOutput(&packed);
  ASSERT_TRUE(w.beginBlock(true, 8, 1));
  ASSERT_TRUE(w.compress(prefix.data(), prefix.size(), false));
  ASSERT_TRUE(w.farMatch(2999, 287));  // longest, reaching back to byte 1
  copy(2999, 287);
  ASSERT_TRUE(w.runMatch(259));  // longest run
  copy(1, 259);
  ASSERT_TRUE(w.farMatch(2, 32));  // shortest, overlapping itself
  copy(2, 32);
  ASSERT_TRUE(w.runMatch(4));
  copy(1, 4);
  ASSERT_TRUE(w.literal('!'));
  expected.push_back('!');
  EXPECT_FALSE(w.farMatch(1, 40));  // distance 1 is the run form's
  EXPECT_FALSE(w.runMatch(260));
  ASSERT_TRUE(w.endFile());
  Decoder d;
  EXPECT_EQ(d.file(packed, expected.size()), expected);

  // The compressor picks both forms where they pay off.
  std::vector<uint8_t> text = EnglishLikeText(20000, 25);
  std::vector<uint8_t> data = Concat(Concat(text, std::vector<uint8_t>(3000, 0)), text);
  PpmWriter m;
  std::vector<uint8_t> withMatches = PackPpm(data, 6, 4, -1, true, &m);
  EXPECT_GT(m.runsCoded, 0u);
  EXPECT_GT(m.farMatchesCoded, 0u);
  EXPECT_LT(withMatches.size(), PackPpm(data, 6, 4, -1, false).size());
  Decoder d2;
  EXPECT_EQ(d2.file(withMatches, data.size()), data);
}

TEST(PpmStream, CopyFoundBehindANewerNearCopy) {
  // A later near copy of block (a byte changed every 40) holds the newest
  // position of every hash the block's second occurrence looks up; only the
  // older, exact copy is long enough to code. The whole block must become one
  // copy, from its first byte.
  std::vector<uint8_t> block = {'Q', 'Z', 'X', 'J'};
  block = Concat(block, EnglishLikeText(283, 41));
  std::vector<uint8_t> near = block;
  for (size_t i = 39; i < near.size(); i += 40) near[i] = near[i] == 'q' ? 'k' : 'q';
  std::vector<uint8_t> data = EnglishLikeText(1000, 42);
  for (const auto& part :
       {block, EnglishLikeText(1000, 43), near, EnglishLikeText(1000, 44), block})
    data = Concat(data, part);
  PpmWriter w;
  std::vector<uint8_t> packed = PackPpm(data, 6, 4, -1, true, &w);
  EXPECT_EQ(w.farMatchesCoded, 1u);
  EXPECT_EQ(w.farMatchBytes, block.size());
  Decoder d;
  EXPECT_EQ(d.file(packed, data.size()), data);
}

TEST(PpmStream, ModelRestartsInASmallArena) {
  std::vector<uint8_t> data = Concat(EnglishLikeText(250000, 26), BinaryLikeData(250000, 27));
  PpmWriter w;
  std::vector<uint8_t> packed = PackPpm(data, 16, 1, -1, true, &w);
  // The first start plus at least three restarts on exhaustion; the decoder
  // must restart at exactly the same symbols to produce the data.
  EXPECT_GE(w.model().restartCount, 4u);
  Decoder d;
  EXPECT_EQ(d.file(packed, data.size()), data);
}

TEST(PpmStream, SolidFileContinuesModelAndEscape) {
  std::vector<uint8_t> first = EnglishLikeText(30000, 28);
  std::vector<uint8_t> second = EnglishLikeText(15000, 29);
  std::vector<uint8_t> p1, p2;
  PpmWriter w;
  w.setOutput(&p1);
  ASSERT_TRUE(w.beginBlock(true, 6, 2, 'a'));
  ASSERT_TRUE(w.compress(first.data(), first.size()));
  ASSERT_TRUE(w.endFile());
  w.setOutput(&p2);
  ASSERT_TRUE(w.beginBlock(false, 0, 0));  // keeps model and escape 'a'
  ASSERT_TRUE(w.compress(second.data(), second.size()));
  ASSERT_TRUE(w.endFile());
  EXPECT_EQ(p2[0], 0x80);
  EXPECT_LT(p2.size(), PackPpm(second, 6, 2, 'a').size() * 9 / 10);

  Decoder d;
  EXPECT_EQ(d.file(p1, first.size()), first);
  EXPECT_EQ(d.file(p2, second.size(), true), second);
  // Without the first file the second one cannot be decoded.
  Decoder fresh;
  EXPECT_NE(fresh.file(p2, second.size()), second);
}

TEST(PpmStream, BlocksInsideOneFile) {
  // A block that restarts the model with another order, then one that keeps it.
  std::vector<uint8_t> a = EnglishLikeText(12000, 30), b = BinaryLikeData(6000, 31),
                       c = EnglishLikeText(9000, 32);
  std::vector<uint8_t> packed;
  PpmWriter w;
  w.setOutput(&packed);
  ASSERT_TRUE(w.beginBlock(true, 4, 1));
  ASSERT_TRUE(w.compress(a.data(), a.size()));
  ASSERT_TRUE(w.endBlock());
  ASSERT_TRUE(w.beginBlock(true, 12, 3));
  ASSERT_TRUE(w.compress(b.data(), b.size()));
  ASSERT_TRUE(w.endBlock());
  ASSERT_TRUE(w.beginBlock(false, 0, 0, 0x20));
  ASSERT_TRUE(w.compress(c.data(), c.size()));
  ASSERT_TRUE(w.endFile());
  EXPECT_EQ(w.model().maxOrder, 12);
  Decoder d;
  EXPECT_EQ(d.file(packed, a.size() + b.size() + c.size()), Concat(Concat(a, b), c));
}

TEST(PpmStream, LzThenPpmThenLzInOneFile) {
  TestStream lz;
  lz.tables();
  lz.literals("LZ block before the PPM block. ");
  lz.longMatch(12, 10);
  ASSERT_TRUE(lz.w.newTablesFollow());
  std::vector<uint8_t> packed = lz.w.bits.take();  // byte-aligned: the PPM block follows

  std::vector<uint8_t> text = EnglishLikeText(5000, 33);
  PpmWriter w;
  w.setOutput(&packed);
  w.noteWindowBytes(lz.expected.data(), lz.expected.size());
  ASSERT_TRUE(w.beginBlock(true, 6, 1));
  ASSERT_TRUE(w.compress(text.data(), text.size()));
  ASSERT_TRUE(w.farMatch(static_cast<uint32_t>(text.size() + 20), 40));  // back into the LZ part
  lz.expected.insert(lz.expected.end(), text.begin(), text.end());
  lz.copy(40, static_cast<uint32_t>(text.size() + 20));
  ASSERT_TRUE(w.endBlock());

  lz.tables(true);  // delta-coded against the first LZ table set
  lz.literals(" and LZ again");
  lz.longMatch(30, 2500);  // from inside the PPM part
  packed = Concat(packed, lz.endFile());
  Decoder d;
  EXPECT_EQ(d.file(packed, lz.expected.size()), lz.expected);
}

TEST(PpmStream, FilterRecordsInEveryCountForm) {
  // Delta-filtered blocks announced by records of 1..6 bytes (count in the
  // flag byte), 7..262 bytes (one count symbol) and more (two count symbols).
  struct Case {
    bool define;
    size_t globalData;
    size_t minBody, maxBody;
  } cases[] = {{true, 0, 7, 262}, {false, 300, 263, 65535}, {false, 0, 1, 6}};
  std::vector<uint8_t> packed;
  PpmWriter w;
  w.setOutput(&packed);
  ASSERT_TRUE(w.beginBlock(true, 6, 1));
  std::vector<uint8_t> expected = {'x', 'y'};
  ASSERT_TRUE(w.compress(expected.data(), expected.size()));
  uint32_t seed = 35;
  for (const Case& c : cases) {
    std::vector<uint8_t> plain = EnglishLikeText(700, seed++);
    FilterRecordFields fields;
    fields.number = c.define ? 0 : -1;
    if (c.define) fields.bytecode = FilterProgramCode(FilterKind::Delta);
    fields.length = static_cast<uint32_t>(plain.size());
    fields.registerMask = 1;
    fields.registers[0] = 1;  // one channel
    fields.globalData.assign(c.globalData, 0x5A);
    uint8_t flags = 0;
    std::vector<uint8_t> body = EncodeFilterRecordBody(fields, flags);
    ASSERT_GE(body.size(), c.minBody);
    ASSERT_LE(body.size(), c.maxBody);
    ASSERT_TRUE(w.filterRecord(flags, body.data(), body.size()));
    std::vector<uint8_t> coded(plain.size());
    ForwardDelta(plain.data(), static_cast<uint32_t>(plain.size()), 1, coded.data());
    ASSERT_TRUE(w.compress(coded.data(), coded.size()));
    expected.insert(expected.end(), plain.begin(), plain.end());
  }
  ASSERT_TRUE(w.endFile());
  Decoder d;
  EXPECT_EQ(d.file(packed, expected.size()), expected);
}

TEST(PpmStream, LongMatchJustBeforeTheWindowWraps) {
  // A PPM match may be longer than the 260 bytes the main loop keeps free in
  // the window; when it starts with fewer free bytes than its length, the
  // unwritten output must be flushed first.
  for (uint32_t freeBytes : {270u, 287u, 300u}) {
    SCOPED_TRACE(freeBytes);
    std::vector<uint8_t> expected = EnglishLikeText(1000, 34);
    std::vector<uint8_t> packed;
    PpmWriter w;
    w.setOutput(&packed);
    ASSERT_TRUE(w.beginBlock(true, 4, 1));
    ASSERT_TRUE(w.compress(expected.data(), expected.size(), false));
    const size_t target = LzDecoder::kWindowSize - freeBytes;
    uint8_t next = 'a';
    while (expected.size() < target) {  // a letter, then a run of it
      ASSERT_TRUE(w.literal(next));
      expected.push_back(next);
      size_t left = target - expected.size();
      if (left >= 4) {
        int run = static_cast<int>(left < 259 ? left : 259);
        ASSERT_TRUE(w.runMatch(run));
        expected.insert(expected.end(), static_cast<size_t>(run), next);
      }
      next = static_cast<uint8_t>(next == 'z' ? 'a' : next + 1);
    }
    ASSERT_EQ(expected.size(), target);
    ASSERT_TRUE(w.farMatch(500, 287));
    for (int i = 0; i < 287; i++) expected.push_back(expected[expected.size() - 500]);
    ASSERT_TRUE(w.literal('.'));
    expected.push_back('.');
    ASSERT_TRUE(w.endFile());
    Decoder d;
    std::vector<uint8_t> out = d.file(packed, expected.size());
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}

TEST(PpmStream, LiteralsAcrossWindowWraps) {
  // Literals only, past the window end twice: every flush has to come before
  // a literal would reach output not yet written.
  std::vector<uint8_t> data(2 * LzDecoder::kWindowSize + 777);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<uint8_t>('a' + (i * 7 + i / 4099) % 26);
  std::vector<uint8_t> packed = PackPpm(data, 2, 1, -1, false);
  Decoder d;
  std::vector<uint8_t> out = d.file(packed, data.size());
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data);
}

TEST(PpmStream, FilterBlockThatNeverEndsDoesNotStallTheDecoder) {
  // A filter record announcing a block longer than the window holds the
  // flush at the block start for ever, so the free room in the window runs
  // down below the 260 bytes the main loop keeps. Decoding must still go on
  // consuming input until it ends instead of spinning in place.
  std::vector<uint8_t> packed;
  PpmWriter w;
  w.setOutput(&packed);
  ASSERT_TRUE(w.beginBlock(true, 2, 1));
  const std::vector<uint8_t> head = {'x', 'y'};
  ASSERT_TRUE(w.compress(head.data(), head.size(), false));
  FilterRecordFields fields;
  fields.number = 0;
  fields.bytecode = FilterProgramCode(FilterKind::Delta);
  fields.length = 0xFFFFFF00u;
  fields.registerMask = 1;
  fields.registers[0] = 1;
  uint8_t flags = 0;
  std::vector<uint8_t> body = EncodeFilterRecordBody(fields, flags);
  ASSERT_TRUE(w.filterRecord(flags, body.data(), body.size()));
  std::vector<uint8_t> tail(LzDecoder::kWindowSize + 1000);
  for (size_t i = 0; i < tail.size(); i++) tail[i] = static_cast<uint8_t>('a' + i % 23);
  ASSERT_TRUE(w.compress(tail.data(), tail.size(), false));
  ASSERT_TRUE(w.endFile());
  Decoder d;
  std::vector<uint8_t> out = d.file(packed, head.size() + tail.size());
  ASSERT_GE(out.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 2), head);
}

}  // namespace
}  // namespace voksfx
