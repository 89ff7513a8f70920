// Files packed with and without filters come back unchanged; with filters
// the packed stream is smaller.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/support/MemoryChannel.hpp"
#include "tools/filters/FilterPlanner.hpp"
#include "tools/filters/FilteredPpm.hpp"
#include "tools/lz/LzCompressor.hpp"
#include "unpack/LzDecoder.hpp"
#include "unpack/tests/LzTestStreams.hpp"

namespace voksfx {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

Bytes ReadFile(const char* path) {
  // A file that cannot be opened yields an empty result, which the size check in the test then
  // skips.
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Put16(Bytes& b, uint32_t v) {
  // Low byte first, as WAV fields require; Put32 keeps that order by writing its low half first.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// 16-bit stereo WAV: two tones with a little noise.
Bytes MakeWave(uint32_t frames) {
  Bytes w = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8-byte head, so it is 36 header bytes plus the samples:
  // 480036 for 120000 frames, in a file of 480044 bytes.
  Put32(w, 36 + frames * 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  Put32(w, 16);
  // Format 1 is plain PCM, followed by two channels.
  Put16(w, 1);
  Put16(w, 2);
  Put32(w, 44100);
  Put32(w, 44100 * 4);
  // One frame is two 16-bit samples, hence 4 bytes here and in the sizes above and below.
  Put16(w, 4);
  Put16(w, 16);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  Put32(w, frames * 4);
  uint32_t noise = 1;
  for (uint32_t i = 0; i < frames; i++) {
    // Unsigned arithmetic wraps by definition, and with the fixed seed each run gets the same
    // noise. Four bits less 8 give -8 to 7.
    noise = noise * 1103515245 + 12345;
    double t = double(i) / 44100;
    int left = int(9000 * std::sin(2 * kPi * 440 * t) + 3000 * std::sin(2 * kPi * 97 * t)) +
               int(noise >> 28) - 8;
    int right = int(7000 * std::sin(2 * kPi * 330 * t + 1)) + int((noise >> 24) & 15) - 8;
    // The mask keeps the low 16 bits of a negative sample in two's complement. Peaks stay near
    // 12000, well inside the 16-bit range.
    Put16(w, uint32_t(left) & 0xFFFF);
    Put16(w, uint32_t(right) & 0xFFFF);
  }
  return w;
}

struct Packed {
  size_t size;
  Bytes decoded;
};

Packed PackAndUnpack(const Bytes& data, FilterChoice choice) {
  lz::LzCompressor compressor(3);
  FilterPlanner planner(choice);
  Bytes packed;
  // EXPECT, not ASSERT: a fatal assertion returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(compressor.compressFiltered(planner, data.data(), data.size(), false, packed));
  test::MemoryChannel channel;
  LzDecoder decoder(channel);
  decoder.setWindow(nullptr);
  return {packed.size(), test::DecodeFile(decoder, channel, packed, int64_t(data.size()), false)};
}

TEST(FilteredPacking, ExecutablesAndAudioRoundTripSmaller) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"/usr/i686-w64-mingw32/lib/zlib1.dll", ReadFile("/usr/i686-w64-mingw32/lib/zlib1.dll")},
      {"/usr/lib/x86_64-linux-gnu/libz.so.1", ReadFile("/usr/lib/x86_64-linux-gnu/libz.so.1")},
      {"generated stereo wave", MakeWave(120000)},
  };
  int tried = 0;
  for (const Case& c : cases) {
    if (c.data.size() < 10000) continue;  // not on this machine
    tried++;
    Packed plain = PackAndUnpack(c.data, FilterChoice::None());
    Packed filtered = PackAndUnpack(c.data, FilterChoice{});
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of whole files.
    EXPECT_TRUE(plain.decoded == c.data) << c.name;
    EXPECT_TRUE(filtered.decoded == c.data) << c.name;
    EXPECT_LT(filtered.size, plain.size) << c.name;
    std::printf("%s: %zu bytes, packed %zu, with filters %zu\n", c.name, c.data.size(), plain.size,
                filtered.size);
  }
  // The generated wave is large enough on any machine, so at least one case runs even where both
  // libraries are absent.
  EXPECT_GE(tried, 1);
}

// The same in a PPM block: records as escape sequences.
TEST(FilteredPacking, PpmBlocksWithFilters) {
  const Bytes wave = MakeWave(40000);
  size_t sizes[2];
  // Pass 0 packs without filters and pass 1 with the default choice. Writer, planner and decoder
  // are new in each pass, so the sizes can be compared.
  for (int filtered = 0; filtered < 2; filtered++) {
    PpmWriter w;
    Bytes packed;
    w.setOutput(&packed);
    ASSERT_TRUE(w.beginBlock(true, 4, 2));
    FilterPlanner planner(filtered ? FilterChoice{} : FilterChoice::None());
    ASSERT_TRUE(PpmCompressFiltered(w, planner, wave.data(), wave.size(), false));
    ASSERT_TRUE(w.endFile());
    test::MemoryChannel channel;
    LzDecoder decoder(channel);
    decoder.setWindow(nullptr);
    EXPECT_TRUE(test::DecodeFile(decoder, channel, packed, int64_t(wave.size()), false) == wave)
        << filtered;
    sizes[filtered] = packed.size();
  }
  EXPECT_LT(sizes[1], sizes[0]);
}

TEST(FilteredPacking, FilterChoiceNames) {
  FilterChoice c;
  std::string error;
  ASSERT_TRUE(FilterChoice::Parse("e8e9,audio", c, error));
  EXPECT_TRUE(c.e8e9 && c.audio);
  EXPECT_FALSE(c.e8 || c.delta || c.rgb);
  // The same object is parsed into again, so "none" must also clear the choices left by the first
  // call.
  ASSERT_TRUE(FilterChoice::Parse("none", c, error));
  EXPECT_FALSE(c.any());
  EXPECT_FALSE(FilterChoice::Parse("e8,zip", c, error));
  // The message has to name the unknown entry, not merely report a failure.
  EXPECT_NE(error.find("zip"), std::string::npos);
}

}  // namespace
}  // namespace voksfx
