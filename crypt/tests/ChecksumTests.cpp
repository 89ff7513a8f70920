// CRC-32, SHA-1 (both variants) and the secret wiper.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/Crc32.hpp"
#include "crypt/Crc32Fold.hpp"
#include "crypt/Sha1.hpp"
#include "crypt/Wipe.hpp"

namespace voksfx {
namespace {

// Bit-at-a-time CRC register update: the definition the table forms must match.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  while (n-- != 0) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, CheckValueAtEveryAlignment) {
  alignas(16) uint8_t storage[32];
  for (size_t offset = 0; offset < 16; offset++) {
    std::memcpy(storage + offset, "123456789", 9);
    EXPECT_EQ(Crc32(storage + offset, 9), 0xCBF43926u) << "offset " << offset;
  }
}

TEST(Crc32, EmptyInputKeepsRegister) {
  EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, "x", 0), 0xFFFFFFFFu);
}

TEST(Crc32, EqualsBitwiseFormOnRandomData) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> data(4096 + 16);
  for (auto& b : data) b = uint8_t(rng());
  for (int trial = 0; trial < 300; trial++) {
    size_t offset = rng() % 16;
    size_t length = rng() % 4096;
    uint32_t start = trial % 2 ? 0xFFFFFFFFu : uint32_t(rng());
    const uint8_t* p = data.data() + offset;
    uint32_t expected = BitwiseCrc(start, p, length);
    ASSERT_EQ(Crc32Update(start, p, length), expected) << offset << "+" << length;
    // A running register over arbitrary pieces gives the same value.
    size_t cut = length ? rng() % length : 0;
    ASSERT_EQ(Crc32Update(Crc32Update(start, p, cut), p + cut, length - cut), expected);
  }
}

// The table form and the carry-less form (when the processor has it) against
// the bitwise form, at the lengths where the folding loops change over.
TEST(Crc32, TableAndFoldedFormsAgree) {
  std::mt19937 rng(99);
  std::vector<uint8_t> data(70000);
  for (auto& b : data) b = uint8_t(rng());
  const size_t lengths[] = {63, 64, 65, 79, 80, 127, 128, 129, 143, 191, 192, 255, 1000, 65536};
  for (size_t length : lengths) {
    for (size_t offset : {0, 1, 7, 8, 15}) {
      const uint8_t* p = data.data() + offset;
      uint32_t start = uint32_t(rng());
      uint32_t expected = BitwiseCrc(start, p, length);
      EXPECT_EQ(Crc32TableUpdate(start, p, length), expected) << offset << "+" << length;
      if (crc32fold::Available()) {
        EXPECT_EQ(crc32fold::Update(start, p, length), expected) << offset << "+" << length;
      }
    }
  }
  // All zero and all one bytes: the register alone decides the result.
  std::vector<uint8_t> zeros(300, 0), ones(300, 0xFF);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, zeros.data(), 300),
            BitwiseCrc(0xFFFFFFFFu, zeros.data(), 300));
  EXPECT_EQ(Crc32Update(0, ones.data(), 300), BitwiseCrc(0, ones.data(), 300));
}

std::string Hex(const uint32_t digest[5]) {
  char text[41];
  for (int i = 0; i < 5; i++) std::snprintf(text + 8 * i, 9, "%08x", unsigned(digest[i]));
  return text;
}

std::string Sha1Hex(const std::string& message) {
  Sha1Context c;
  Sha1Init(c);
  Sha1Update(c, reinterpret_cast<const uint8_t*>(message.data()), message.size());
  uint32_t digest[5];
  Sha1Final(c, digest, true);
  return Hex(digest);
}

// Leaves the SHA instructions allowed again whatever a test does.
struct ShaInstructionsRestorer {
  ~ShaInstructionsRestorer() { Sha1AllowShaInstructions(true); }
};

TEST(Sha1, PublishedVectorsInBothTransformForms) {
  ShaInstructionsRestorer restore;
  for (bool allowShaInstructions : {true, false}) {
    Sha1AllowShaInstructions(allowShaInstructions);
    SCOPED_TRACE(Sha1UsesShaInstructions() ? "SHA instructions" : "portable");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  }
}

TEST(Sha1, ShaInstructionsMatchPortableForm) {
  ShaInstructionsRestorer restore;
  Sha1AllowShaInstructions(true);
  if (!Sha1UsesShaInstructions()) GTEST_SKIP() << "the processor has no SHA instructions";
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<uint8_t> data(rng() % 400);
    for (auto& b : data) b = uint8_t(rng());
    bool keepInput = trial % 2 == 0;
    std::vector<uint8_t> buffers[2] = {data, data};
    uint32_t digests[2][5];
    for (int form = 0; form < 2; form++) {
      Sha1AllowShaInstructions(form == 0);
      Sha1Context c;
      Sha1Init(c);
      // Twice, so that rewritten blocks are hashed again in the older variant.
      Sha1Update(c, buffers[form].data(), buffers[form].size(), keepInput);
      Sha1Update(c, buffers[form].data(), buffers[form].size(), keepInput);
      Sha1Final(c, digests[form], keepInput);
    }
    ASSERT_EQ(Hex(digests[0]), Hex(digests[1])) << data.size() << " " << keepInput;
    ASSERT_EQ(buffers[0], buffers[1]) << data.size() << " " << keepInput;
  }
}

TEST(Sha1, PiecesEqualOneCallInBothModes) {
  std::mt19937 rng(99);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = uint8_t(rng());
  const std::string whole = [&] {
    Sha1Context c;
    Sha1Init(c);
    Sha1Update(c, data.data(), data.size());
    uint32_t d[5];
    Sha1Final(c, d, true);
    return Hex(d);
  }();
  for (bool keepInput : {true, false}) {
    // Pieces shorter than a block are never transformed in the caller's
    // buffer, so both modes give the published digest.
    std::vector<uint8_t> copy = data;
    Sha1Context c;
    Sha1Init(c);
    for (size_t at = 0; at < copy.size();) {
      size_t n = std::min<size_t>(copy.size() - at, 1 + rng() % 63);
      Sha1Update(c, copy.data() + at, n, keepInput);
      at += n;
    }
    uint32_t d[5];
    Sha1Final(c, d, keepInput);
    EXPECT_EQ(Hex(d), whole) << keepInput;
    EXPECT_EQ(copy, data);
  }
}

TEST(Sha1, FinalWipesContext) {
  for (bool keepInput : {true, false}) {
    Sha1Context c;
    Sha1Init(c);
    uint8_t data[100] = {1, 2, 3};
    Sha1Update(c, data, sizeof(data), keepInput);
    uint32_t d[5];
    Sha1Final(c, d, keepInput);
    Sha1Context zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof(c)), 0) << keepInput;
  }
}

// The 80-word message schedule of one block, computed the plain way.
std::vector<uint32_t> Schedule(const uint8_t* block) {
  std::vector<uint32_t> w(80);
  for (int i = 0; i < 16; i++)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
  for (int i = 16; i < 80; i++) {
    uint32_t x = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
    w[i] = (x << 1) | (x >> 31);
  }
  return w;
}

TEST(Sha1, OlderVariantRewritesCallerBlocks) {
  std::vector<uint8_t> original(128);
  for (size_t i = 0; i < original.size(); i++) original[i] = uint8_t(i * 7 + 3);

  // Fewer than 128 bytes from an empty buffer: the first 64 go through the
  // context buffer, the rest is no whole block, so nothing is written.
  std::vector<uint8_t> shorter(original.begin(), original.begin() + 127);
  Sha1Context c;
  Sha1Init(c);
  Sha1Update(c, shorter.data(), shorter.size(), false);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), original.begin()));

  // 128 bytes: the first 64 stay, the second 64 hold W(64)..W(79) of that
  // block, native 32-bit words.
  std::vector<uint8_t> data = original;
  Sha1Init(c);
  Sha1Update(c, data.data(), data.size(), false);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));
  std::vector<uint32_t> w = Schedule(original.data() + 64);
  for (int j = 0; j < 16; j++) {
    uint32_t stored;
    std::memcpy(&stored, data.data() + 64 + 4 * j, 4);
    EXPECT_EQ(stored, w[64 + j]) << "word " << j;
  }

  // The published form leaves the data alone.
  std::vector<uint8_t> kept = original;
  Sha1Init(c);
  Sha1Update(c, kept.data(), kept.size(), true);
  EXPECT_EQ(kept, original);
}

TEST(Sha1, OlderVariantDiffersWhenDataIsHashedAgain) {
  std::string bytes;
  for (int i = 0; i < 128; i++) bytes += char(i);
  uint32_t digest[2][5];
  for (int mode = 0; mode < 2; mode++) {
    bool keepInput = mode == 0;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    Sha1Context c;
    Sha1Init(c);
    Sha1Update(c, data.data(), data.size(), keepInput);
    // After one pass the digest is the published one either way.
    Sha1Context once;
    std::memcpy(&once, &c, sizeof(c));
    uint32_t first[5];
    Sha1Final(once, first, keepInput);
    EXPECT_EQ(Hex(first), Sha1Hex(bytes)) << keepInput;
    // The second pass reads the rewritten second half in the older variant.
    Sha1Update(c, data.data(), data.size(), keepInput);
    Sha1Final(c, digest[mode], keepInput);
  }
  EXPECT_EQ(Hex(digest[0]), Sha1Hex(bytes + bytes));
  EXPECT_NE(Hex(digest[1]), Hex(digest[0]));
}

TEST(Wipe, ZeroesExactlyTheGivenBytes) {
  uint8_t buffer[40];
  std::memset(buffer, 0xA5, sizeof(buffer));
  WipeMemory(buffer + 4, 32);
  for (size_t i = 0; i < sizeof(buffer); i++)
    EXPECT_EQ(buffer[i], (i >= 4 && i < 36) ? 0 : 0xA5) << i;
  WipeMemory(nullptr, 16);
  WipeMemory(buffer, 0);
  EXPECT_EQ(buffer[0], 0xA5);

  struct Secret {
    char text[24];
    uint32_t words[3];
  } secret;
  std::memset(&secret, 0x5A, sizeof(secret));
  WipeObject(secret);
  Secret zero{};
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(&secret, &zero, sizeof(secret)), 0);
}

}  // namespace
}  // namespace voksfx
