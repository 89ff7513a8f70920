// Archives packed with PPM by the packer's stream packers, extracted end to
// end through the Extractor (also as the win32 build under Wine): forced PPM,
// solid runs that continue the model, and the default choice between LZ and
// PPM.

#include <gtest/gtest.h>

#include <string>

#include "extract/tests/ExtractFixture.hpp"
#include "platform/ExitCode.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/StreamPacker.hpp"
#include "tools/ppm/PpmCompressor.hpp"
#include "tools/ppm/PpmTestData.hpp"

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;
using fixture::Bytes;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::unique_ptr<fixture::StreamPacker> Packer(int level, const PpmSettings* ppm = nullptr) {
  std::string error;
  auto p =
      fixture::MakeStreamPacker(level, error, FilterChoice{}, ppm);  // filters as vokpack's default
  EXPECT_TRUE(p) << error;
  return p;
}

bool IsPpmStream(const Bytes& packed) { return !packed.empty() && (packed[0] & 0x80) != 0; }

class PpmArchive : public ExtractTest, public testing::WithParamInterface<bool> {};

TEST_P(PpmArchive, ForcedPpmEntriesExtract) {
  const bool solid = GetParam();
  Bytes a = ppmtest::EnglishLikeText(30000, 41);
  Bytes b = ppmtest::BinaryLikeData(12000, 42);
  Bytes c = ppmtest::EnglishLikeText(20000, 43);
  PpmSettings settings;
  settings.order = 8;
  settings.megabytes = 2;
  ArchiveBuilder builder;
  builder.setPacker(Packer(3, &settings));
  builder.setSolid(solid);
  builder.addFile("a.txt", a);
  builder.addFile("b.bin", b);
  builder.addFile("sub/c.txt", c);
  Bytes archive = builder.build();
  ASSERT_FALSE(archive.empty()) << builder.error();
  EXPECT_EQ(Extract(archive), Success);
  EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
  EXPECT_TRUE(Contents("a.txt") == Text(a));
  EXPECT_TRUE(Contents("b.bin") == Text(b));
  EXPECT_TRUE(Contents("sub\\c.txt") == Text(c));
}

INSTANTIATE_TEST_SUITE_P(Solid, PpmArchive, testing::Bool());

TEST(PpmChoice, PpmOnlyWhenItsSavingPaysForItsDecoding) {
  struct Case {
    uint64_t unpacked, lz, ppm;
    bool pays;
  } cases[] = {
      // 2,000 bytes plus 24 %: the download time saved just equals the decoding.
      {100000, 50000, 24000, false},
      {100000, 50000, 23999, true},  // a byte more
      {0, 2001, 0, true},            // the start alone
      {0, 2000, 0, false},
      {1000, 2500, 300, false},       // a small entry: most of its LZ bytes saved, not the start
      {100000, 50000, 50000, false},  // no smaller
      {100000, 50000, 60000, false},  // larger
      {0, 0, 0, false},
      {uint64_t(1) << 50, uint64_t(1) << 49, uint64_t(1) << 47, true},  // 37.5 %, huge sizes
      {uint64_t(1) << 50, uint64_t(1) << 49, (uint64_t(1) << 49) - (uint64_t(1) << 47),
       false},  // 12.5 %
  };
  for (const Case& c : cases)
    EXPECT_EQ(fixture::PpmPays(c.unpacked, c.lz, c.ppm), c.pays)
        << c.unpacked << " " << c.lz << " " << c.ppm;
}

TEST_F(ExtractTest, DefaultLevelKeepsLzWherePpmSavesTooLittle) {
  Bytes text = ppmtest::EnglishLikeText(40000, 44);
  Bytes binary = ppmtest::BinaryLikeData(20000, 45);
  Bytes packed, forced;
  auto packer = Packer(3);
  ASSERT_TRUE(packer->pack(text, false, 29, packed));
  EXPECT_FALSE(IsPpmStream(packed));
  // PPM is smaller here, but not by enough to pay for its slower decoding.
  PpmSettings defaults;
  ASSERT_TRUE(Packer(3, &defaults)->pack(text, false, 29, forced));
  EXPECT_TRUE(IsPpmStream(forced));
  EXPECT_LT(forced.size(), packed.size());
  EXPECT_FALSE(fixture::PpmPays(text.size(), packed.size(), forced.size()));
  ASSERT_TRUE(packer->pack(binary, false, 29, packed));
  EXPECT_FALSE(IsPpmStream(packed));

  // Solid archives of text and binary entries in either order.
  for (bool textFirst : {true, false}) {
    SCOPED_TRACE(textFirst);
    ArchiveBuilder builder;
    builder.setPacker(Packer(3));
    builder.setSolid(true);
    std::string n = textFirst ? "t" : "b";  // names of their own per archive
    builder.addFile(n + "1", textFirst ? text : binary);
    builder.addFile(n + "2", textFirst ? binary : text);
    builder.addFile(n + "3", text);
    Bytes archive = builder.build();
    ASSERT_FALSE(archive.empty()) << builder.error();
    EXPECT_EQ(Extract(archive), Success);
    EXPECT_TRUE(Contents(n + "1") == Text(textFirst ? text : binary));
    EXPECT_TRUE(Contents(n + "2") == Text(textFirst ? binary : text));
    EXPECT_TRUE(Contents(n + "3") == Text(text));
  }
}

TEST(PpmSettingsText, OrderAndMemory) {
  struct Case {
    const char* text;
    bool ok;
    int order, megabytes;
  } cases[] = {{"6", true, 6, 0},    {"16:64", true, 16, 64}, {"19:1", true, 19, 1},
               {"64", true, 64, 0},  {"1", false, 0, 0},      {"17", false, 0, 0},
               {"8:0", false, 0, 0}, {"8:257", false, 0, 0},  {"8:", false, 0, 0},
               {"x", false, 0, 0},   {"6:4x", false, 0, 0}};
  for (const Case& c : cases) {
    PpmSettings s;
    const char* message = nullptr;
    EXPECT_EQ(ParsePpmSettings(c.text, s, &message), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s.order, c.order) << c.text;
      EXPECT_EQ(s.megabytes, c.megabytes) << c.text;
    } else {
      EXPECT_NE(message, nullptr) << c.text;
    }
  }
}

}  // namespace
}  // namespace voksfx::test
