// The PPM encoder against the PPM decoder, symbol by symbol: block headers,
// orders and arena sizes, model restarts, continued models and damaged input.

#include <gtest/gtest.h>

#include <vector>

#include "tools/ppm/PpmEncoder.hpp"
#include "tools/ppm/PpmTestData.hpp"
#include "unpack/PpmDecoder.hpp"

namespace voksfx {
namespace {

using ppmtest::BinaryLikeData;
using ppmtest::EnglishLikeText;
using ppmtest::MemoryByteSource;

struct Encoded {
  std::vector<uint8_t> bytes;
  uint32_t restarts = 0;
};

Encoded EncodeBlock(const std::vector<uint8_t>& data, int order, int megabytes) {
  Encoded e;
  PpmEncoder enc;
  EXPECT_TRUE(enc.startBlock(&e.bytes, true, order, megabytes));
  for (uint8_t b : data) {
    if (!enc.encodeSymbol(b)) {
      ADD_FAILURE() << "encoder could not code a symbol";
      break;
    }
  }
  enc.flush();
  e.restarts = enc.model.restartCount;
  return e;
}

// Decodes count symbols; the source must end exactly on the last byte.
std::vector<uint8_t> DecodeBlock(const std::vector<uint8_t>& bytes, size_t count,
                                 uint32_t* restarts = nullptr, int* order = nullptr) {
  MemoryByteSource src(bytes);
  PpmDecoder dec;
  int escape = 2;
  EXPECT_TRUE(dec.startBlock(src, escape));
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; i++) {
    int s = dec.decodeSymbol();
    if (s < 0) {
      ADD_FAILURE() << "decoder failed at symbol " << i;
      break;
    }
    out.push_back(static_cast<uint8_t>(s));
  }
  EXPECT_EQ(src.pos, bytes.size()) << "decoder did not end on the byte after the flush";
  if (restarts) *restarts = dec.model.restartCount;
  if (order) *order = dec.model.maxOrder;
  return out;
}

TEST(PpmCodec, RoundTripsAcrossOrdersAndArenas) {
  struct Case {
    int order, megabytes;
    bool text;
    size_t size;
  } cases[] = {
      {2, 1, true, 60000},  {6, 16, true, 200000},  {16, 1, true, 80000},  {19, 16, false, 60000},
      {64, 1, true, 80000}, {64, 16, false, 40000}, {6, 1, false, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << ", " << c.megabytes << " MiB");
    std::vector<uint8_t> data = c.text ? EnglishLikeText(c.size) : BinaryLikeData(c.size);
    Encoded e = EncodeBlock(data, c.order, c.megabytes);
    if (c.text) {
      EXPECT_LT(e.bytes.size(), data.size() / 3);
    }
    int order = 0;
    EXPECT_EQ(DecodeBlock(e.bytes, data.size(), nullptr, &order), data);
    EXPECT_EQ(order, c.order);
  }
}

TEST(PpmCodec, ArenaExhaustionRestartsBothSidesAtTheSamePoints) {
  // Order 64 in a 1 MiB arena fills it many times over with this much text.
  std::vector<uint8_t> data = EnglishLikeText(300000, 5);
  std::vector<uint8_t> noise = BinaryLikeData(300000, 9);
  data.insert(data.end(), noise.begin(), noise.end());
  Encoded e = EncodeBlock(data, 64, 1);
  EXPECT_GE(e.restarts, 4u);  // the start plus at least three restarts
  uint32_t restarts = 0;
  EXPECT_EQ(DecodeBlock(e.bytes, data.size(), &restarts), data);
  EXPECT_EQ(restarts, e.restarts);
}

TEST(PpmCodec, HeaderFlagsSelectOrderArenaAndEscape) {
  struct Case {
    uint8_t flags;
    int order;
  } cases[] = {{0x21, 2}, {0x2F, 16}, {0x30, 19}, {0x31, 22}, {0x3F, 64}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(0x80 | c.flags), 0, 0, 0, 0, 0};
    MemoryByteSource src(bytes);
    PpmDecoder dec;
    int escape = 2;
    ASSERT_TRUE(dec.startBlock(src, escape)) << int(c.flags);
    EXPECT_EQ(dec.model.maxOrder, c.order);
    EXPECT_EQ(dec.model.memory.arenaSize, 1u << 20);  // size byte 0 is 1 MiB
    EXPECT_EQ(escape, 2);
    EXPECT_EQ(src.pos, 6u);
  }
  // Bit 6 brings an escape byte, read after the size byte.
  std::vector<uint8_t> bytes = {0xE5, 3, 0x7A, 0, 0, 0, 0};
  MemoryByteSource src(bytes);
  PpmDecoder dec;
  int escape = 2;
  ASSERT_TRUE(dec.startBlock(src, escape));
  EXPECT_EQ(escape, 0x7A);
  EXPECT_EQ(dec.model.maxOrder, 6);
  EXPECT_EQ(dec.model.memory.arenaSize, 4u << 20);
}

TEST(PpmCodec, BlocksThatCannotStart) {
  int escape = 2;
  {  // The first block keeps a model that does not exist.
    std::vector<uint8_t> bytes = {0x85, 0, 0, 0, 0};
    MemoryByteSource src(bytes);
    PpmDecoder dec;
    EXPECT_FALSE(dec.startBlock(src, escape));
    EXPECT_EQ(dec.decodeSymbol(), -1);
  }
  {  // Order 1 releases the arena; later model-keeping blocks fail too.
    std::vector<uint8_t> bytes = {0xA5, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0x85, 0, 0, 0, 0};
    MemoryByteSource src(bytes);
    PpmDecoder dec;
    ASSERT_TRUE(dec.startBlock(src, escape));
    EXPECT_GE(dec.decodeSymbol(), 0);
    src.pos = 6;
    EXPECT_FALSE(dec.startBlock(src, escape));
    EXPECT_FALSE(dec.model.memory.hasMemory());
    EXPECT_EQ(dec.decodeSymbol(), -1);
    src.pos = 12;
    EXPECT_FALSE(dec.startBlock(src, escape));
    EXPECT_EQ(dec.decodeSymbol(), -1);
  }
}

TEST(PpmCodec, BlockWithoutRestartContinuesTheModel) {
  std::vector<uint8_t> first = EnglishLikeText(50000, 3);
  std::vector<uint8_t> second = EnglishLikeText(20000, 4);
  std::vector<uint8_t> bytes;
  PpmEncoder enc;
  ASSERT_TRUE(enc.startBlock(&bytes, true, 8, 4));
  for (uint8_t b : first) ASSERT_TRUE(enc.encodeSymbol(b));
  enc.flush();
  size_t firstSize = bytes.size();
  ASSERT_TRUE(enc.startBlock(&bytes, false, 0, 0, 0x55));
  for (uint8_t b : second) ASSERT_TRUE(enc.encodeSymbol(b));
  enc.flush();
  // The second block profits from what the first one learnt.
  EXPECT_LT(bytes.size() - firstSize, EncodeBlock(second, 8, 4).bytes.size() * 9 / 10);

  MemoryByteSource src(bytes);
  PpmDecoder dec;
  int escape = 2;
  ASSERT_TRUE(dec.startBlock(src, escape));
  std::vector<uint8_t> out;
  for (size_t i = 0; i < first.size(); i++) out.push_back(static_cast<uint8_t>(dec.decodeSymbol()));
  EXPECT_EQ(out, first);
  EXPECT_EQ(src.pos, firstSize);
  ASSERT_TRUE(dec.startBlock(src, escape));
  EXPECT_EQ(escape, 0x55);
  out.clear();
  for (size_t i = 0; i < second.size(); i++)
    out.push_back(static_cast<uint8_t>(dec.decodeSymbol()));
  EXPECT_EQ(out, second);
  EXPECT_EQ(src.pos, bytes.size());
}

TEST(PpmCodec, DamagedInputStaysInsideTheModel) {
  std::vector<uint8_t> data = EnglishLikeText(40000, 11);
  Encoded e = EncodeBlock(data, 6, 1);
  uint32_t seed = 99;
  for (int round = 0; round < 6; round++) {
    std::vector<uint8_t> bad = e.bytes;
    size_t at = 40 + ppmtest::NextRandom(seed) % (bad.size() - 80);
    bad[at] ^= static_cast<uint8_t>(1 + ppmtest::NextRandom(seed) % 255);
    if (round == 5) bad.resize(at);  // truncated: zeros follow
    MemoryByteSource src(bad);
    PpmDecoder dec;
    int escape = 2;
    ASSERT_TRUE(dec.startBlock(src, escape));
    size_t good = 0;
    for (size_t i = 0; i < data.size() * 2; i++) {
      int s = dec.decodeSymbol();
      if (s < 0) break;
      ASSERT_LE(s, 255);
      if (src.pos <= at) {  // the damaged byte has not been read yet
        ASSERT_EQ(s, data[i]) << i;
        good++;
      }
    }
    // Everything coded before the damaged byte comes out right.
    EXPECT_GT(good, 0u);
    EXPECT_GT(src.pos, at);
  }
}

// A damaged stream can lead the model to take bytes of its text area for a
// context, with counts outside the estimator tables (found by the fuzzer: a
// binary state of frequency 0). The decoder ends the block there instead of
// indexing past the tables.
TEST(PpmCodec, ContextsOutsideTheEstimatorTablesEndTheBlock) {
  struct Case {
    const char* what;
    int numStats, freq, suffixStats;
  } cases[] = {
      {"binary state of frequency 0", 1, 0, 256},
      {"binary state of frequency 129", 1, 129, 256},
      {"binary context whose suffix has no symbols", 1, 1, 0},
      {"binary context whose suffix has 300 symbols", 1, 1, 300},
      {"escape into a suffix of 300 symbols", 2, 1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Order 6, 1 MiB; the code register's value makes a two-symbol context escape.
    std::vector<uint8_t> bytes(64, 0xF0);
    bytes[0] = 0x25;
    bytes[1] = 0;
    MemoryByteSource src(bytes);
    PpmDecoder dec;
    int escape = 2;
    ASSERT_TRUE(dec.startBlock(src, escape));
    PpmModel& m = dec.model;
    const uint32_t root = m.minContext;
    uint32_t suffix = m.memory.allocContext();
    m.setNumStats(suffix, c.suffixStats);
    m.setSummFreq(suffix, 1000);
    m.setStats(suffix, m.stats(root));
    m.setSuffix(suffix, root);
    uint32_t ctx = m.memory.allocContext();
    m.setNumStats(ctx, c.numStats);
    m.setSuffix(ctx, suffix);
    uint32_t s = c.numStats == 1 ? PpmModel::oneState(ctx) : m.memory.allocUnits(1);
    for (int i = 0; i < c.numStats; i++, s += 6) {
      m.symbol(s) = static_cast<uint8_t>('a' + i);
      m.freq(s) = static_cast<uint8_t>(c.freq);
      m.setSuccessor(s, 0);
    }
    if (c.numStats != 1) {
      m.setStats(ctx, s - 6 * c.numStats);
      m.setSummFreq(ctx, 1000);
    }
    m.minContext = m.maxContext = ctx;
    EXPECT_EQ(dec.decodeSymbol(), -1);
  }
}

}  // namespace
}  // namespace voksfx
