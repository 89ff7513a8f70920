#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/MemoryChannel.hpp"
#include "tools/lz/LzCompressor.hpp"
#include "tools/ppm/PpmCompressor.hpp"
#include "unpack/LzDecoder.hpp"

namespace voksfx {
namespace {

using Bytes = std::vector<uint8_t>;

// Text of English-like words and lines with repeated phrases.
Bytes Text(size_t size, uint32_t seed) {
  static const char* kWords[] = {"the",    "archive", "window", "of",     "and",   "decoder",
                                 "table",  "a",       "to",     "file",   "match", "distance",
                                 "length", "in",      "is",     "stream", "bits",  "code"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    int n = 3 + rng() % 12;
    for (int i = 0; i < n; i++) {
      s += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
      s += i + 1 < n ? ' ' : '.';
    }
    s += rng() % 4 ? " " : "\n";
    if (rng() % 16 == 0) s += std::to_string(rng() % 100000) + "\n";
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// Machine-code-like data: records of little-endian numbers with small deltas.
Bytes Binary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t base = 0x401000;
  while (b.size() < size) {
    base += rng() % 64;
    uint8_t rec[16] = {0xE8, 0,    0,    0,    0, 0x8B, 0x45, static_cast<uint8_t>(rng() % 16 * 4),
                       0x89, 0x44, 0x24, 0x08, 0, 0,    0,    0};
    for (int i = 0; i < 4; i++) rec[1 + i] = static_cast<uint8_t>(base >> (8 * i));
    for (int i = 0; i < 4; i++) rec[12 + i] = static_cast<uint8_t>(rng() % 3 ? 0 : rng());
    b.insert(b.end(), rec, rec + 16);
  }
  b.resize(size);
  return b;
}

// Table rows of few distinct fields, then fixed-size records that differ in
// one byte: the same distances and lengths recur (repeat and last-match
// symbols), with literals between them.
Bytes Records(size_t size, uint32_t seed) {
  static const char* kNames[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  std::mt19937 rng(seed);
  std::string s;
  for (uint32_t row = 0; s.size() < size / 2; row++)
    s += std::to_string(100000 + row) + "|" + kNames[rng() % 5] + "|" + kNames[rng() % 5] + "|" +
         std::to_string(rng() % 8) + "\n";
  Bytes b(s.begin(), s.end());
  uint8_t rec[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  while (b.size() < size) {
    rec[rng() % 24] = static_cast<uint8_t>(rng());
    b.insert(b.end(), rec, rec + 24);
  }
  b.resize(size);
  return b;
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Compresses the files as one stream (solid after the first when asked) and
// decodes them with one decoder; returns the packed sizes.
std::vector<size_t> RoundTrip(int level, const std::vector<Bytes>& files, bool solid) {
  lz::LzCompressor compressor(level);
  std::vector<Bytes> packed(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    bool s = solid && i > 0;
    EXPECT_TRUE(compressor.compress(files[i].data(), files[i].size(), s, packed[i]));
  }
  test::MemoryChannel channel;
  LzDecoder decoder(channel);
  decoder.setWindow(nullptr);
  std::vector<size_t> sizes;
  for (size_t i = 0; i < files.size(); i++) {
    channel.setInput(packed[i]);
    channel.output.clear();
    decoder.targetSize = static_cast<int64_t>(files[i].size());
    decoder.run(i % 2 ? 36 : 29, solid && i > 0);
    EXPECT_TRUE(channel.output == files[i])
        << "level " << level << " file " << i << " of " << files[i].size() << " bytes, got "
        << channel.output.size();
    sizes.push_back(packed[i].size());
  }
  return sizes;
}

TEST(LzCompressor, RoundTripsEveryKindOfDataAtEveryLevel) {
  Bytes mixed = Text(30000, 3);
  Bytes bin = Binary(30000, 4);
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  Bytes zeros(70000, 0);
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"text", Text(120000, 1)},
      {"binary", Binary(100000, 2)},
      {"random", Random(50000, 5)},
      {"zeros", zeros},
      {"text then binary", mixed},
      {"records", Records(90000, 6)},
      {"two bytes", {0x41, 0x41}},
      {"run after text",
       [] {
         Bytes b = Text(5000, 7);
         b.insert(b.end(), 3000, 'x');
         return b;
       }()},
  };
  for (int level = 1; level <= 5; level++)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RoundTrip(level, {c.data}, false);
    }
}

TEST(LzCompressor, PacksTextAndKeepsIncompressibleDataNearItsSize) {
  Bytes text = Text(200000, 9);
  Bytes noise = Random(100000, 10);
  size_t fast = RoundTrip(1, {text}, false)[0];
  size_t best = RoundTrip(5, {text}, false)[0];
  EXPECT_LT(fast, text.size() * 2 / 5);
  EXPECT_LE(best, fast);
  EXPECT_LT(RoundTrip(3, {noise}, false)[0], noise.size() + noise.size() / 50);
}

// Level 5 parses by the prices of the tables: on every kind of data it must
// come out no larger than the lazy parse of level 4.
TEST(LzCompressor, OptimalParseIsNoLargerThanTheLazyOne) {
  Bytes mixed = Text(60000, 21);
  Bytes bin = Binary(60000, 22);
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  for (const Bytes& data : {Text(200000, 23), Binary(150000, 24), Records(150000, 25), mixed}) {
    size_t lazy = RoundTrip(4, {data}, false)[0];
    size_t best = RoundTrip(5, {data}, false)[0];
    EXPECT_LE(best, lazy) << data.size();
  }
}

TEST(LzCompressor, SolidFilesShareWindowTablesAndHistory) {
  Bytes base = Text(40000, 11);
  Bytes edited = base;
  for (size_t i = 100; i < edited.size(); i += 997) edited[i] ^= 0x20;
  std::vector<Bytes> files = {base, edited, {}, {0x41}, Binary(20000, 12), base};
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    std::vector<size_t> solid = RoundTrip(level, files, true);
    std::vector<size_t> single = RoundTrip(level, files, false);
    // Later copies of earlier files cost a small part of their size.
    EXPECT_LT(solid[1] * 10, single[1]);
    EXPECT_LT(solid[5] * 25, single[5]);
  }
}

// A solid stream of many small files, as a tree of sources packs: a file
// whose symbols all have codes in the table set it finds keeps that set, and
// a new set is fitted to the recent files as well, so that the files after
// it can keep it too. Every tenth file brings bytes no file had before,
// which need a new set. All files must decode: the end of each file's data
// is where the level 5 match finder once linked its tree wrongly, and the
// next file's bytes then broke matches it had promised.
TEST(LzCompressor, SmallSolidFilesMostlyKeepTheTableSet) {
  std::vector<Bytes> files;
  for (uint32_t i = 0; i < 150; i++) {
    Bytes f = Text(150 + i % 7 * 30, 100 + i);
    if (i % 10 == 9) f.insert(f.end(), {uint8_t(0x80 + i / 10), uint8_t(0xC0 + i / 10)});
    files.push_back(f);
  }
  for (int level : {3, 5}) {
    SCOPED_TRACE(level);
    std::vector<size_t> sizes = RoundTrip(level, files, true);
    size_t later = 0, unpacked = 0;
    for (size_t i = 20; i < files.size(); i++) later += sizes[i], unpacked += files[i].size();
    // A new set costs tens of bytes: sent for every file, it would make the
    // later files cost over a third of their size (before the tables were
    // fitted to the recent files too: 36 % at level 3).
    EXPECT_LT(later * 100, unpacked * 30) << later << " of " << unpacked;
  }
}

// Pieces of one solid stream packed apart, each by LZ or PPM, joined: two
// files over three pieces, the first and last LZ, the middle PPM holding the
// end of one file and the start of the next. One decoder reads them back.
TEST(LzCompressor, PiecesOfAStreamJoinWhetherLzOrPpm) {
  const Bytes a = Text(100000, 21), b = Text(60000, 22);
  Bytes stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  for (int level : {1, 5}) {
    SCOPED_TRACE(level);
    lz::LzCompressor lz(level);
    PpmCompressor ppm(PpmSettings{});
    Bytes packedA, packedB;
    lz.startPiece(nullptr, 0);
    ASSERT_TRUE(lz.packPart(a.data(), 50000, false, true, packedA));
    ppm.startPiece(stream.data(), 50000, 70000);
    ASSERT_TRUE(ppm.packPart(a.data() + 50000, 50000, true, false, packedA));
    ASSERT_TRUE(ppm.packPart(b.data(), 20000, false, true, packedB));
    lz.startPiece(stream.data(), 120000);
    ASSERT_TRUE(lz.packPart(b.data() + 20000, 40000, true, true, packedB));

    test::MemoryChannel channel;
    LzDecoder decoder(channel);
    decoder.setWindow(nullptr);
    channel.setInput(packedA);
    decoder.targetSize = int64_t(a.size());
    decoder.run(29, false);
    EXPECT_TRUE(channel.output == a);
    channel.setInput(packedB);
    channel.output.clear();
    decoder.targetSize = int64_t(b.size());
    decoder.run(29, true);
    EXPECT_TRUE(channel.output == b);
  }
}

#ifndef _WIN32
Bytes ReadFile(const char* path, size_t limit) {
  Bytes b;
  if (FILE* f = std::fopen(path, "rb")) {
    b.resize(limit);
    b.resize(std::fread(b.data(), 1, limit, f));
    std::fclose(f);
  }
  return b;
}

// Larger than the window: the decoder wraps its window, and matches reach
// back almost 4 MiB.
TEST(LzCompressor, RoundTripsBeyondTheWindow) {
  Bytes data = Text(3 << 20, 13);
  Bytes bin = Binary(2 << 20, 14);
  data.insert(data.end(), bin.begin(), bin.end());
  data.insert(data.end(), data.begin(), data.begin() + (3 << 20));  // repeats from 5 MiB back
  size_t packed = RoundTrip(1, {data}, false)[0];
  EXPECT_LT(packed, data.size() / 3);
}

// Over two cuts of the stream: text repeated from 3.5 MiB back, in the next
// piece, must still be found in the piece's history by the chains and by the
// tree of level 5 (runs around it keep the search cheap).
TEST(LzCompressor, FindsMatchesInThePiecesHistory) {
  Bytes text = Text(2 << 20, 16);
  Bytes data(5 << 20, 0);
  data.insert(data.end(), text.begin(), text.end());
  data.insert(data.end(), 3 << 19, 0x20);
  data.insert(data.end(), text.begin(), text.end());
  for (int level : {1, 5}) {
    SCOPED_TRACE(level);
    size_t once = RoundTrip(level, {text}, false)[0];
    size_t packed = RoundTrip(level, {data}, false)[0];
    EXPECT_LT(packed, once + once / 4);  // the copy costs little
  }
}

TEST(LzCompressor, RoundTripsProgramsAndPackedFilesOfThisMachine) {
  int found = 0;
  for (const char* path :
       {"/usr/bin/ls", "/usr/bin/cmake", "/usr/bin/gzip",
        "/usr/share/doc/cmake/changelog.Debian.gz", "/usr/share/doc/gzip/changelog.Debian.gz"}) {
    Bytes b = ReadFile(path, 600000);
    if (b.empty()) continue;
    found++;
    SCOPED_TRACE(path);
    RoundTrip(2, {b}, false);
    RoundTrip(5, {b}, false);
  }
  EXPECT_GE(found, 2) << "programs of the build machine are missing";
}
#endif

}  // namespace
}  // namespace voksfx
