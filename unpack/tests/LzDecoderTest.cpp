/*
 * Checks the Huffman tables, the bit reader and the whole LZ decoder against streams built in
 * memory. A TestStream writes packed symbols and keeps in s.expected the bytes they stand for;
 * DecodeFile runs the packed bytes through the decoder and its channel, and the test compares the
 * two. Random data comes from fixed seeds, so a failure repeats. History and tables live in both
 * the stream writer and the decoder, so files of a solid series must be decoded in the order they
 * were written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/support/MemoryChannel.hpp"
#include "tools/lz/HuffmanLengths.hpp"
#include "unpack/BitReader.hpp"
#include "unpack/HuffmanTable.hpp"
#include "unpack/LzDecoder.hpp"
#include "unpack/tests/LzTestStreams.hpp"

namespace voksfx {
namespace {

using test::DecodeFile;
using test::FlatLengths;
using test::MemoryChannel;
using test::TestStream;

// The decode step written the plain way: build the limits, search them in
// order, index the sorted symbols.
struct PlainTable {
  // limit[l] is the first 16-bit input too large for codes of up to l bits, and first[l] is where
  // the symbols of length l begin in the sorted list. limit[0] stays 0 so that decode can subtract
  // limit[l - 1] for l = 1.
  uint32_t limit[16] = {}, first[16] = {}, count = 0;
  std::vector<uint32_t> symbols;
  explicit PlainTable(const std::vector<uint8_t>& lengths) {
    count = static_cast<uint32_t>(lengths.size());
    uint32_t n[16] = {};
    for (uint8_t l : lengths) n[l]++;
    // Length 0 means that the symbol has no code, so those entries must not take up code space or
    // shift first[1].
    n[0] = 0;
    uint32_t c = 0;
    for (int l = 1; l < 16; l++) {
      // For lengths {1, 2, 3, 3}, c becomes 2, 6, 16 and the limits 0x8000, 0xC000, 0x10000, the
      // last held at 0xFFFF. Longer lengths without codes keep the same limit, since c only
      // doubles while the shift shrinks by one.
      c = 2 * (c + n[l]);
      limit[l] = std::min<uint32_t>(c << (15 - l), 0xFFFF);
      first[l] = first[l - 1] + n[l - 1];
    }
    symbols.assign(count, 0);
    uint32_t next[16];
    std::memcpy(next, first, sizeof(next));
    // A counting sort: symbols of equal length stay in ascending order, which is the order their
    // codes are given out. It advances a copy because decode still needs first unchanged.
    for (uint32_t s = 0; s < count; s++)
      if (lengths[s]) symbols[next[lengths[s]]++] = s;
  }
  std::pair<uint32_t, uint32_t> decode(uint32_t v) const {
    // Codes have at most 15 bits, so the lowest of the 16 input bits cannot matter. Clearing it
    // also keeps v at 0xFFFE or less, below a limit stored as 0xFFFF.
    v &= 0xFFFE;
    uint32_t l = 1;
    while (l < 15 && v >= limit[l]) l++;
    // With {1, 2, 3, 3} and v = 0xC000 the search stops at l = 3, giving 2 + (0 >> 13) = 2; v =
    // 0xFFFE gives 2 + (0x3FFE >> 13) = 3. The limits do not decrease, so the subtraction cannot
    // go below zero.
    uint32_t i = first[l] + ((v - limit[l - 1]) >> (16 - l));
    // Incomplete or over-full sets can point past the last symbol; the expected answer is then
    // whatever sits in entry 0.
    if (i >= count) i = 0;
    return {symbols[i], l};
  }
};

TEST(HuffmanTable, QuickLookupAgreesWithLimitSearchOnEveryInput) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> sets;
  sets.push_back(std::vector<uint8_t>(20, 0));    // no code at all
  sets.push_back({0, 0, 0, 0, 0, 1});             // single short code
  sets.push_back({1, 2, 3, 3});                   // complete
  sets.push_back(std::vector<uint8_t>(299, 15));  // over-full
  for (int count : {17, 20, 28, 60, 299}) {
    for (int k = 0; k < 6; k++) {
      std::vector<uint8_t> l(count);
      if (k < 3) {  // complete codes of skewed frequencies, up to 15 bits
        std::vector<uint32_t> freq(count);
        // About a third of the symbols get frequency 0 and thus no use, and the random shift
        // spreads the others over many magnitudes, which pushes rare symbols towards long codes.
        for (auto& f : freq) f = rng() % 3 ? 1 + (rng() >> (rng() % 31)) % 100000 : 0;
        lz::BuildCodeLengths(freq.data(), count, 15, l.data());
      } else {  // arbitrary (incomplete or over-full) sets
        for (auto& x : l) x = rng() % 16;
      }
      sets.push_back(l);
    }
  }
  // A table built again (the decoder's tables serve every file) must not keep
  // entries of the set it held before.
  HuffmanTable reused;
  for (size_t n = 0; n < sets.size(); n++) {
    HuffmanTable table;
    table.build(sets[n].data(), static_cast<int>(sets[n].size()));
    reused.build(sets[n].data(), static_cast<int>(sets[n].size()));
    PlainTable plain(sets[n]);
    // All 65,536 inputs are tried because a quick table can go wrong in a single entry, for
    // instance where a short code ends and a longer one begins.
    for (uint32_t v = 0; v < 0x10000; v++) {
      uint32_t len;
      uint32_t s = table.decodeValue(v, &len);
      auto [ps, pl] = plain.decode(v);
      ASSERT_EQ(s, ps) << "set " << n << " v " << v;
      ASSERT_EQ(len, pl) << "set " << n << " v " << v;
      uint32_t reusedLen;
      ASSERT_EQ(reused.decodeValue(v, &reusedLen), ps) << "set " << n << " v " << v;
      ASSERT_EQ(reusedLen, pl) << "set " << n << " v " << v;
    }
  }
}

TEST(HuffmanTable, DegenerateCodes) {
  // With one 1-bit code for symbol 5, every limit from length 1 up is 0x8000. Input 0x8000 passes
  // them all, ends at 15 bits and lands on sorted entry 1, which holds no symbol and so reads as
  // 0. The bit count matters as much as the symbol, since the reader skips that many bits.
  struct Case {
    std::vector<uint8_t> lengths;
    uint32_t input, symbol, bits;
  } cases[] = {
      {std::vector<uint8_t>(20, 0), 0x1234, 0, 15},  // no codes: symbol 0, 15 bits
      {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0000, 5, 1},
      {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x8000, 0, 15},
      {{1, 2, 3, 3}, 0xFFFF, 3, 3},  // limit 0x10000 is stored as 0xFFFF
      {{1, 2, 3, 3}, 0xC000, 2, 3},
  };
  for (const Case& c : cases) {
    HuffmanTable t;
    t.build(c.lengths.data(), static_cast<int>(c.lengths.size()));
    uint32_t len;
    EXPECT_EQ(t.decodeValue(c.input, &len), c.symbol) << std::hex << c.input;
    EXPECT_EQ(len, c.bits) << std::hex << c.input;
  }
}

TEST(BitReader, PeeksAcrossThreeBytesAndSkips) {
  BitReader r;
  const uint8_t bytes[] = {0x81, 0xFF, 0x00, 0xA5, 0x3C};
  std::memcpy(r.buffer, bytes, sizeof(bytes));
  // Seven bits in, the next sixteen are 1, 11111111 and 0000000, or 0xFF80. Taking nine of them
  // ends exactly at byte 2; twelve more end in the middle of byte 3, so alignToByte has something
  // to skip.
  r.skipBits(7);  // one bit of the first byte, all of the second, seven of the third
  EXPECT_EQ(r.peek16(), 0xFF80u);
  EXPECT_EQ(r.getBits(9), 0x1FFu);
  EXPECT_EQ(r.bytePos, 2);
  EXPECT_EQ(r.bitPos, 0);
  EXPECT_EQ(r.getBits(12), 0x00Au);
  r.alignToByte();
  EXPECT_EQ(r.bytePos, 4);
  EXPECT_EQ(r.getBits(8), 0x3Cu);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A table set of varied lengths in which every symbol still has a code.
std::vector<uint8_t> VariedLengths(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> l(lz::kTableLengths);
  // The four tables lie one after another in a single array of lengths. The fifth entry is the end
  // mark, so table t spans offsets[t] up to offsets[t + 1].
  int offsets[] = {0, lz::kDistanceOffset, lz::kLowDistanceOffset, lz::kRepeatLengthOffset,
                   lz::kTableLengths};
  for (int t = 0; t < 4; t++) {
    std::vector<uint32_t> freq(offsets[t + 1] - offsets[t]);
    // The added 1 keeps every frequency above zero, so that each symbol gets a code and a test may
    // write whichever symbol it likes.
    for (auto& f : freq) f = 1 + (rng() >> (rng() % 28)) % 5000;
    lz::BuildCodeLengths(freq.data(), static_cast<int>(freq.size()), 15, l.data() + offsets[t]);
  }
  return l;
}

// Mixed symbols of every class over random data, about size bytes.
void AddRandomSymbols(TestStream& s, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  // The 64 literals come first so that have - 16 below is at least 48: the modulo has a nonzero
  // divisor and each distance reaches bytes already written.
  s.literals(RandomBytes(64, seed));
  while (s.expected.size() < size) {
    uint32_t have = static_cast<uint32_t>(s.expected.size());
    switch (rng() % 8) {
      case 0:
      case 1:
        s.literals(RandomBytes(1 + rng() % 8, rng()));
        break;
      case 2: {
        uint32_t d = 1 + rng() % (have - 16);
        // Far distances lengthen a match by themselves, so the shortest length that can be written
        // grows with d. The range here runs from 3 + bonus to 258 + bonus.
        uint32_t bonus = lz::LzStreamWriter::LengthBonus(d);
        // A new low-distance repeat is started only when none is still running in the writer's
        // history.
        bool lowRepeat = s.w.history.lowRepeatCount == 0 && rng() % 8 == 0;
        s.longMatch(3 + bonus + rng() % 256, d, lowRepeat);
        break;
      }
      case 3:
        s.shortMatch(1 + rng() % std::min<uint32_t>(256, have));
        break;
      case 4:
        // A fourth recent distance that is still zero means fewer than four have been used, so an
        // index of up to 3 could pick an empty entry.
        if (s.w.history.recentDistances[3]) s.repeatMatch(rng() % 4, 2 + rng() % 256);
        break;
      case 5:
        s.lastMatch();
        break;
      default:
        // Distances stop at 5000, below the 0x2000 where lengthening starts, so lengths from 3 up
        // can be written without a bonus.
        s.longMatch(3 + rng() % 20, 1 + rng() % std::min<uint32_t>(have - 16, 5000));
        break;
    }
  }
}

class LzDecoderTest : public ::testing::Test {
 protected:
  // The decoder is constructed with the channel, so the channel has to be declared first. Each
  // test gets its own fixture and with it a decoder without earlier history.
  MemoryChannel channel;
  LzDecoder decoder{channel};
  void SetUp() override { decoder.setWindow(nullptr); }
};

TEST_F(LzDecoderTest, EverySymbolForm) {
  struct Case {
    const char* name;
    void (*build)(TestStream&);
  } cases[] = {
      {"literals", [](TestStream& s) { s.literals("plain literal bytes"); }},
      {"distance 1 repeats the last byte",
       [](TestStream& s) {
         s.literals("ab");
         // The source overlaps the destination, so the copy has to go byte by byte: "ab" becomes
         // "abbbbb".
         s.longMatch(4, 1);
       }},
      {"258 before any match does nothing",
       [](TestStream& s) {
         s.lastMatch();
         s.literals("x");
       }},
      {"258 repeats the last match",
       [](TestStream& s) {
         s.literals("abcdefgh");
         s.longMatch(3, 6);
         // The distance counts from the current end, so the repeat reads other bytes than the
         // match did: the match appends "cde", the repeat "fgh".
         s.lastMatch();
         s.shortMatch(5);
         s.lastMatch();
       }},
      {"every short distance slot",
       [](TestStream& s) {
         s.literals(RandomBytes(300, 1));
         // The distances come in pairs, the first and last of each slot: 1 to 4, 5 to 8, 9 to 16
         // and so on up to 193 to 256.
         for (uint32_t d : {1, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 192, 193, 256})
           s.shortMatch(d);
       }},
      {"recent distances move to the front",
       [](TestStream& s) {
         s.literals(RandomBytes(500, 2));
         s.longMatch(5, 10);
         s.longMatch(6, 100);
         s.shortMatch(200);
         s.longMatch(257, 300);
         // The recent distances are now 300, 200, 100, 10, newest first. Index 3 takes 10 and
         // moves it to the front, leaving 10, 300, 200, 100; index 2 then means 200, and index 1
         // after that means 10 again.
         s.repeatMatch(3, 2);
         s.repeatMatch(2, 257);
         s.repeatMatch(1, 9);
         s.repeatMatch(0, 40);
         s.repeatMatch(3, 17);
       }},
      {"lengthening at 0x2000 and 0x40000",
       [](TestStream& s) {
         // Enough literals for a distance of 0x40000 to stay inside the data. The matches then
         // take the shortest and longest lengths around the steps: 3 to 258 below 0x2000, 4 to 259
         // from there, 5 to 260 from 0x40000.
         s.literals(RandomBytes(0x40020, 3));
         s.longMatch(3, 0x1FFF);
         s.longMatch(258, 0x1FFF);
         s.longMatch(4, 0x2000);
         s.longMatch(259, 0x2000);
         s.longMatch(4, 0x3FFFF);
         s.longMatch(5, 0x40000);
         s.longMatch(260, 0x40000);
       }},
      {"low-distance repeat reuses the last explicit low value",
       [](TestStream& s) {
         s.literals(RandomBytes(5000, 4));
         s.longMatch(3, 1 + 32 + 5);  // slot 10, explicit low part 5
         s.longMatch(3, 1 + 4096 + 5, true);
         // One repeat symbol also serves the next fifteen distances that need a low part. Each 64
         // * (i + 1) + 5 has 5 in its low four bits, as the repeat demands, and the two matches in
         // between must not use up a repeat.
         for (int i = 0; i < 15; i++) {
           s.longMatch(4, 1 + 64 * (i + 1) + 5);  // low part supplied by the repeat
           s.longMatch(3, 1 + 20);                // slot 9: needs no low part
           s.shortMatch(30);
         }
         s.longMatch(3, 1 + 512 + 9);  // explicit again
         s.longMatch(3, 1 + 512 + 9, true);
       }},
  };
  // Both versions must decode the same streams to the same bytes. The stream is built anew each
  // time because writing it advances its history.
  for (int version : {29, 36}) {
    for (const Case& c : cases) {
      TestStream s;
      s.tables();
      c.build(s);
      std::vector<uint8_t> out =
          DecodeFile(decoder, channel, s.endFile(), s.expected.size(), false, version);
      EXPECT_EQ(out, s.expected) << c.name << ", version " << version;
    }
  }
}

TEST_F(LzDecoderTest, TableSetsWithAndWithoutDeltaBase) {
  TestStream s;
  s.tables(false, VariedLengths(1));
  AddRandomSymbols(s, 3000, 10);
  ASSERT_TRUE(s.w.newTablesFollow());
  s.tables(true, VariedLengths(2));  // delta-coded against set 1
  // The size is a total over the whole stream, not an amount to add, so this call writes about
  // 3,000 more bytes.
  AddRandomSymbols(s, 6000, 11);
  ASSERT_TRUE(s.w.newTablesFollow());
  s.tables(false, FlatLengths());
  AddRandomSymbols(s, 9000, 12);
  ASSERT_TRUE(s.w.newTablesFollow());
  s.tables(true, VariedLengths(3));
  AddRandomSymbols(s, 12000, 13);
  EXPECT_EQ(DecodeFile(decoder, channel, s.endFile(), s.expected.size(), false), s.expected);
}

TEST_F(LzDecoderTest, SolidFilesContinueTheState) {
  TestStream s;
  s.tables(false, VariedLengths(4));
  s.literals(RandomBytes(1000, 5));
  s.longMatch(50, 700);
  size_t end1 = s.expected.size();
  std::vector<uint8_t> file1 = s.endFile(false);  // keeps the tables
  s.repeatMatch(0, 20);                           // distance from file 1
  // File 1 ends at 1050 and the repeat brings the position to 1070, so this copies bytes 30 to 59
  // of file 1.
  s.longMatch(30, 1040);                          // bytes of file 1
  s.lastMatch();
  size_t end2 = s.expected.size();
  std::vector<uint8_t> file2 = s.endFile(true);  // the next file brings new tables
  s.tables(true, VariedLengths(5));
  s.longMatch(100, 1100);
  s.literals("tail");
  size_t end3 = s.expected.size();
  std::vector<uint8_t> file3 = s.endFile(false);
  // The newest distance is 1100 from file 3; index 1 is the 1040 from file 2, so the list has to
  // survive two file ends.
  s.repeatMatch(1, 10);  // an empty-looking file that still uses the state
  std::vector<uint8_t> file4 = s.endFile(false);

  auto slice = [&](size_t a, size_t b) {
    return std::vector<uint8_t>(s.expected.begin() + a, s.expected.begin() + b);
  };
  // The order matters: each solid run starts from the window, tables and distances that the run
  // before left in the decoder.
  EXPECT_EQ(DecodeFile(decoder, channel, file1, end1, false), slice(0, end1));
  EXPECT_EQ(DecodeFile(decoder, channel, file2, end2 - end1, true), slice(end1, end2));
  EXPECT_EQ(DecodeFile(decoder, channel, file3, end3 - end2, true), slice(end2, end3));
  EXPECT_EQ(DecodeFile(decoder, channel, file4, 10, true), slice(end3, s.expected.size()));

  // A non-solid file resets the state: its tables are delta-coded against zeros.
  TestStream fresh;
  fresh.tables(true, VariedLengths(6));
  AddRandomSymbols(fresh, 2000, 14);
  EXPECT_EQ(DecodeFile(decoder, channel, fresh.endFile(), fresh.expected.size(), false),
            fresh.expected);
}

TEST_F(LzDecoderTest, OutputWrapsAroundTheWindow) {
  TestStream s;
  s.tables();
  s.literals(RandomBytes(3000, 6));
  std::mt19937 rng(6);
  auto fill = [&](size_t until) {
    while (s.expected.size() < until) {
      s.longMatch(258, 3000 - rng() % 100);
      s.literals(RandomBytes(rng() % 4, rng()));
    }
  };
  // One round can overshoot its goal by up to 260 bytes. Stopping 3,000 short leaves room for
  // that, so the literal count that follows stays positive.
  fill(LzDecoder::kWindowSize - 3000);
  // A match whose destination runs over the window end.
  s.literals(RandomBytes(LzDecoder::kWindowSize - 100 - s.expected.size(), 7));
  // The match starts 100 bytes before the window end, so its other 158 bytes go to the window
  // start.
  s.longMatch(258, 2900);
  fill(LzDecoder::kWindowSize + 5000);
  // Sources that start before the window end and continue at its start.
  uint32_t pos = static_cast<uint32_t>(s.expected.size());
  // This source begins 16 bytes before the window end and takes the remaining 184 from its start.
  s.longMatch(200, pos - (LzDecoder::kWindowSize - 16));
  s.longMatch(250, 0x3FFF00);
  s.longMatch(7, 0x400000 - 3);
  s.literals("end");
  std::vector<uint8_t> packed = s.endFile();

  channel.keepOutput = true;
  EXPECT_TRUE(DecodeFile(decoder, channel, packed, s.expected.size(), false) == s.expected);

  // A smaller target stops the output there and the run at the next flush.
  std::vector<uint8_t> head = DecodeFile(decoder, channel, packed, 1000, false);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), s.expected.begin()));
  EXPECT_EQ(head.size(), 1000u);
  EXPECT_LT(decoder.producedSize, static_cast<int64_t>(s.expected.size()));
}

TEST_F(LzDecoderTest, LongestMatchIntoTheLastFreeBytesKeepsTheOutput) {
  // The loop flushes once fewer than 260 bytes are free. The longest match
  // (260 bytes, from a distance of 0x40000 or more) into exactly 260 free
  // bytes fills the window to the flush position: the unwritten output must
  // not be taken for an empty window.
  TestStream s;
  s.tables();
  s.literals(RandomBytes(0x40000 + 64, 9));
  std::mt19937 rng(9);
  const size_t before = LzDecoder::kWindowSize - 260;
  while (s.expected.size() + 600 < before) s.longMatch(258, 0x40000 + rng() % 32);
  // The loop leaves between 343 and 600 bytes, so the literals can bring the position to exactly
  // 260 before the window end.
  s.literals(RandomBytes(before - s.expected.size(), 10));
  s.longMatch(260, 0x40000 + 5);
  s.literals("tail");
  std::vector<uint8_t> packed = s.endFile();

  channel.keepOutput = true;
  std::vector<uint8_t> out = DecodeFile(decoder, channel, packed, s.expected.size(), false);
  EXPECT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

TEST_F(LzDecoderTest, DistanceBeyondTheStartReadsTheWindowEnd) {
  std::vector<uint8_t> window(LzDecoder::kWindowSize);
  for (size_t i = 0; i < window.size(); i++) window[i] = static_cast<uint8_t>(i * 7 + 3);
  decoder.setWindow(window.data());
  TestStream s;
  s.tables();
  // Written through s.w because the distance points before the first byte, where s.expected has
  // nothing to copy. The position wraps, so the 16 bytes come from the end of the prefilled
  // window.
  ASSERT_TRUE(s.w.longMatch(16, 16));
  ASSERT_TRUE(s.w.literal('z'));
  std::vector<uint8_t> expected(window.end() - 16, window.end());
  expected.push_back('z');
  EXPECT_EQ(DecodeFile(decoder, channel, s.endFile(), 17, false), expected);
}

TEST_F(LzDecoderTest, TargetSizeLimitsTheOutput) {
  TestStream s;
  s.tables();
  AddRandomSymbols(s, 5000, 20);
  std::vector<uint8_t> packed = s.endFile();
  // Covers nothing, a single byte, a stop inside the stream, the exact size and a target beyond
  // the data, where the output simply ends with the stream.
  for (size_t target : {size_t(0), size_t(1), size_t(4999), s.expected.size(), size_t(1) << 20}) {
    std::vector<uint8_t> out = DecodeFile(decoder, channel, packed, target, false);
    size_t n = std::min(target, s.expected.size());
    EXPECT_EQ(out, std::vector<uint8_t>(s.expected.begin(), s.expected.begin() + n)) << target;
  }
}

TEST_F(LzDecoderTest, InputInPiecesDecodesTheSame) {
  TestStream s;
  s.tables();
  // Past 0x40000 bytes of output, matches can also use the distances that lengthen by two.
  AddRandomSymbols(s, 300000, 21);
  ASSERT_TRUE(s.w.newTablesFollow());
  s.tables(true, VariedLengths(7));
  AddRandomSymbols(s, 400000, 22);
  std::vector<uint8_t> packed = s.endFile();
  for (int piece : {16, 48, 4096, 0}) {
    channel.pieceSize = piece;
    channel.requested.clear();
    EXPECT_TRUE(DecodeFile(decoder, channel, packed, s.expected.size(), false) == s.expected)
        << piece;
    // Reads ask for whole 16-byte units that fit the 32 KiB buffer.
    for (int count : channel.requested) {
      EXPECT_EQ(count % 16, 0) << piece;
      EXPECT_LE(count, BitReader::kBufferSize) << piece;
    }
    // A buffer holds at most kBufferSize bytes, so the whole input needs more reads than this
    // quotient; fewer would mean that the refill path was not exercised.
    EXPECT_GT(channel.requested.size(), packed.size() / BitReader::kBufferSize) << piece;
  }
}

TEST_F(LzDecoderTest, DamagedStreamsStayInBoundsAndDecodeWrongly) {
  TestStream s;
  s.tables(false, VariedLengths(8));
  AddRandomSymbols(s, 40000, 23);
  std::vector<uint8_t> packed = s.endFile();
  const int64_t target = static_cast<int64_t>(s.expected.size());

  for (size_t cut = 0; cut + 4 <= packed.size(); cut += 97) {
    std::vector<uint8_t> part(packed.begin(), packed.begin() + cut);
    std::vector<uint8_t> out = DecodeFile(decoder, channel, part, target, false);
    EXPECT_NE(out, s.expected) << "cut at " << cut;
  }
  std::mt19937 rng(24);
  for (int i = 0; i < 60; i++) {
    std::vector<uint8_t> bad = packed;
    // The flipped byte also stays at least 100 bytes away from the end of the stream.
    size_t at = 300 + rng() % (packed.size() - 400);  // behind the table set
    bad[at] ^= static_cast<uint8_t>(1 << (rng() % 8));
    std::vector<uint8_t> out = DecodeFile(decoder, channel, bad, target, false);
    EXPECT_NE(out, s.expected) << "flip at " << at;
    EXPECT_LE(out.size(), s.expected.size());
  }
  for (int i = 0; i < 40; i++) {
    std::vector<uint8_t> junk = RandomBytes(rng() % 3000, rng());
    // Every second run is solid, so junk also meets the state left by the damaged run before it.
    // Only the size is checked, since random bits may decode to something.
    std::vector<uint8_t> out = DecodeFile(decoder, channel, junk, 1 << 16, i % 2 == 1);
    EXPECT_LE(out.size(), size_t(1) << 16);
  }
}

TEST_F(LzDecoderTest, RunsThatDecodeNothing) {
  TestStream good;
  good.tables();
  good.literals("data");
  std::vector<uint8_t> valid = good.endFile();

  // A table set whose first length repeats a previous one.
  lz::BitWriter bad;
  // The first bit clear selects LZ tables rather than a PPM block, the second says that they are
  // not delta-coded.
  bad.put(0, 2);
  for (int i = 0; i < 20; i++) bad.put(i == 16 ? 1 : 0, 4);  // pre-code: only symbol 16
  // Symbol 16 has the one-bit code 0, so these zero bits read as a run of repeat codes, the first
  // of them with no length before it.
  for (int i = 0; i < 60; i++) bad.put(0, 4);
  std::vector<uint8_t> repeatFirst = bad.take();

  struct Case {
    const char* name;
    std::vector<uint8_t> packed;
    int version;
    bool failingRead;
  } cases[] = {
      {"repeat code at the first length", repeatFirst, 29, false},
      {"unknown version", valid, 20, false},
      {"read failure at the start", {}, 29, true},
  };
  for (const Case& c : cases) {
    // Set for each case, so that a failing read does not carry over to the next one.
    channel.failAtEnd = c.failingRead;
    EXPECT_TRUE(DecodeFile(decoder, channel, c.packed, 100, false, c.version).empty()) << c.name;
  }
}

}  // namespace
}  // namespace voksfx
