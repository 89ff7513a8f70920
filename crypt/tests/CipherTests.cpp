// AES-128 blocks, CBC, key derivation and the derived-key cache.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "crypt/Aes128.hpp"
#include "crypt/ArchiveCipher.hpp"
#include "crypt/Sha1.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

std::vector<uint8_t> FromHex(const char* hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

TEST(Aes128, PublishedVectorsBothDirections) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // FIPS-197 appendix B and appendix C.1.
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
    uint32_t rk[aes::kRoundKeyWords], dk[aes::kRoundKeyWords];
    aes::ExpandKey(key.data(), rk);
    aes::MakeDecryptKeys(rk, dk);
    uint8_t block[16];
    aes::EncryptBlock(rk, plain.data(), block);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), cipher) << c.key;
    aes::DecryptBlock(dk, block, block);  // in place
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), plain) << c.key;
  }
  // The last round key of the FIPS-197 appendix A.1 expansion.
  std::vector<uint8_t> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  uint32_t rk[aes::kRoundKeyWords];
  aes::ExpandKey(key.data(), rk);
  EXPECT_EQ(rk[40], 0xd014f9a8u);
  EXPECT_EQ(rk[43], 0xb6630ca6u);
}

const uint8_t kSalt[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * 31);
  return v;
}

TEST(ArchiveCipher, CbcMatchesBlockCipherAndSplitsFreely) {
  uint8_t key[16], iv[16];
  DeriveArchiveKey("cbc-pass", kSalt, true, key, iv);
  const std::vector<uint8_t> plain = Pattern(64, 1);

  ArchiveCipher encrypt;
  encrypt.PrepareKey("cbc-pass", kSalt, true, false);
  std::vector<uint8_t> cipher = plain;
  ASSERT_EQ(encrypt.EncryptInPlace(cipher.data(), 32), 32);
  ASSERT_EQ(encrypt.EncryptInPlace(cipher.data() + 32, 32), 32);

  // C(i) = E(P(i) XOR C(i-1)) with C(-1) the derived IV.
  uint32_t rk[aes::kRoundKeyWords];
  aes::ExpandKey(key, rk);
  const uint8_t* previous = iv;
  for (int b = 0; b < 4; b++) {
    uint8_t block[16], expected[16];
    for (int i = 0; i < 16; i++) block[i] = plain[16 * b + i] ^ previous[i];
    aes::EncryptBlock(rk, block, expected);
    EXPECT_EQ(std::memcmp(expected, cipher.data() + 16 * b, 16), 0) << "block " << b;
    previous = cipher.data() + 16 * b;
  }

  // Decryption in one call and in pieces of 16, 32 and 16.
  ArchiveCipher whole, pieces;
  whole.PrepareKey("cbc-pass", kSalt, true, false);
  pieces.PrepareKey("cbc-pass", kSalt, true, false);
  std::vector<uint8_t> a = cipher, b = cipher;
  EXPECT_EQ(whole.DecryptInPlace(a.data(), 64), 64);
  EXPECT_EQ(pieces.DecryptInPlace(b.data(), 16), 16);
  EXPECT_EQ(pieces.DecryptInPlace(b.data() + 16, 32), 32);
  EXPECT_EQ(pieces.DecryptInPlace(b.data() + 48, 16), 16);
  EXPECT_EQ(a, plain);
  EXPECT_EQ(b, plain);
}

TEST(ArchiveCipher, DecryptLengthRules) {
  const std::vector<uint8_t> plain = Pattern(48, 7);
  ArchiveCipher encrypt;
  encrypt.PrepareKey("rules", nullptr, true, false);
  std::vector<uint8_t> cipher = plain;
  encrypt.EncryptInPlace(cipher.data(), 48);

  ArchiveCipher c;
  c.PrepareKey("rules", nullptr, true, false);
  std::vector<uint8_t> buffer = cipher;
  // Nothing to do: the buffer and the chain stay as they were.
  EXPECT_EQ(c.DecryptInPlace(buffer.data(), 15), 0);
  EXPECT_EQ(c.DecryptInPlace(buffer.data(), 0), 0);
  EXPECT_EQ(c.DecryptInPlace(buffer.data(), -16), 0);
  EXPECT_EQ(c.DecryptInPlace(nullptr, 32), 0);
  EXPECT_EQ(buffer, cipher);
  // 40 bytes: two blocks; the 8-byte remainder is left alone.
  EXPECT_EQ(c.DecryptInPlace(buffer.data(), 40), 32);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 32, plain.begin()));
  EXPECT_TRUE(std::equal(buffer.begin() + 32, buffer.end(), cipher.begin() + 32));
  // The chain continues from the last whole block.
  EXPECT_EQ(c.DecryptInPlace(buffer.data() + 32, 16), 16);
  EXPECT_EQ(buffer, plain);
}

TEST(ArchiveCipher, EmptyPasswordOrSkipChangesNothing) {
  const std::vector<uint8_t> cipher = Pattern(32, 3);
  ArchiveCipher reference, c;
  reference.PrepareKey("kept-key", kSalt, true, false);
  c.PrepareKey("kept-key", kSalt, true, false);
  uint32_t misses = DerivedKeyCacheMisses();
  c.PrepareKey("", kSalt, true, false);
  c.PrepareKey(nullptr, kSalt, true, false);
  c.PrepareKey("another-key", kSalt, true, true);
  EXPECT_EQ(DerivedKeyCacheMisses(), misses);
  std::vector<uint8_t> a = cipher, b = cipher;
  reference.DecryptInPlace(a.data(), 32);
  c.DecryptInPlace(b.data(), 32);
  EXPECT_EQ(a, b);
}

// Key and IV computed from the whole message stream hashed in large pieces:
// the seed and the three counter bytes repeated for every round, the IV
// bytes taken from the digests of the stream up to rounds 0, 16384, ...
void ReferenceDerivation(const std::u16string& password, const uint8_t* salt, uint8_t key[16],
                         uint8_t iv[16]) {
  std::vector<uint8_t> seed;
  for (char16_t ch : password) {
    seed.push_back(uint8_t(ch));
    seed.push_back(uint8_t(ch >> 8));
  }
  if (salt) seed.insert(seed.end(), salt, salt + 8);
  std::vector<uint8_t> stream;
  for (uint32_t i = 0; i < 0x40000; i++) {
    stream.insert(stream.end(), seed.begin(), seed.end());
    stream.push_back(uint8_t(i));
    stream.push_back(uint8_t(i >> 8));
    stream.push_back(uint8_t(i >> 16));
  }
  const size_t roundBytes = seed.size() + 3;
  Sha1Context c;
  Sha1Init(c);
  size_t hashed = 0;
  uint32_t digest[5];
  for (int k = 0; k < 16; k++) {
    size_t upTo = (size_t(k) * 16384 + 1) * roundBytes;
    Sha1Update(c, stream.data() + hashed, upTo - hashed);
    hashed = upTo;
    Sha1Context snapshot = c;
    Sha1Final(snapshot, digest, true);
    iv[k] = uint8_t(digest[4]);
  }
  Sha1Update(c, stream.data() + hashed, stream.size() - hashed);
  Sha1Final(c, digest, true);
  for (int k = 0; k < 16; k++) key[k] = uint8_t(digest[k / 4] >> (8 * (k % 4)));
}

// The 16-bit form of a narrow password in the system code page.
std::u16string Widened(const char* narrow) {
  WideChar wide[128];
  EXPECT_TRUE(ToWide(narrow, wide, 128));
  return std::u16string(wide);
}

TEST(ArchiveCipher, DerivationMatchesStreamForm) {
  // "\xE2\x82\xAC" is one character in UTF-8 and three in the single-byte
  // code pages; in none of them is it three characters of the byte values.
  const char* euro = "\xE2\x82\xAC pw";
  const std::u16string euroWide = Widened(euro);
  EXPECT_NE(euroWide, std::u16string(u"\u00E2\u0082\u00AC pw"));
#ifndef _WIN32
  EXPECT_EQ(euroWide, std::u16string(u"\u20AC pw"));  // the POSIX system code page is UTF-8
#endif
  struct Case {
    const char* password;
    std::u16string wide;
    const uint8_t* salt;
  } cases[] = {{"Stream pw", u"Stream pw", nullptr},
               {"Stream pw", u"Stream pw", kSalt},
               {euro, euroWide, kSalt}};
  for (const Case& c : cases) {
    uint8_t key[16], iv[16], refKey[16], refIv[16];
    DeriveArchiveKey(c.password, c.salt, true, key, iv);
    ReferenceDerivation(c.wide, c.salt, refKey, refIv);
    EXPECT_EQ(std::memcmp(key, refKey, 16), 0) << c.password << (c.salt != nullptr);
    EXPECT_EQ(std::memcmp(iv, refIv, 16), 0) << c.password << (c.salt != nullptr);
  }
}

TEST(ArchiveCipher, OlderVariantChangesOnlyLongSeeds) {
  // The seed is two bytes per character plus 8 salt bytes; only a seed
  // longer than 64 bytes has whole blocks hashed from the caller's buffer.
  struct Case {
    size_t chars;
    bool salted;
    bool differs;
  } cases[] = {{1, false, false}, {32, false, false}, {33, false, true},
               {28, true, false}, {29, true, true},   {127, false, true}};
  for (const Case& c : cases) {
    std::string password(c.chars, 'p');
    for (size_t i = 0; i < c.chars; i++) password[i] = char('a' + i % 26);
    const uint8_t* salt = c.salted ? kSalt : nullptr;
    uint8_t key[2][16], iv[2][16];
    DeriveArchiveKey(password.c_str(), salt, true, key[0], iv[0]);
    DeriveArchiveKey(password.c_str(), salt, false, key[1], iv[1]);
    EXPECT_EQ(std::memcmp(key[0], key[1], 16) != 0, c.differs) << c.chars << " " << c.salted;
  }
}

TEST(ArchiveCipher, PasswordsBeyond127BytesAreCut) {
  const std::string full(200, 'L'), cut(127, 'L'), shorter(126, 'L');
  uint8_t key[3][16], iv[3][16];
  DeriveArchiveKey(full.c_str(), kSalt, true, key[0], iv[0]);
  DeriveArchiveKey(cut.c_str(), kSalt, true, key[1], iv[1]);
  DeriveArchiveKey(shorter.c_str(), kSalt, true, key[2], iv[2]);
  EXPECT_EQ(std::memcmp(key[0], key[1], 16), 0);
  EXPECT_NE(std::memcmp(key[1], key[2], 16), 0);
}

struct Outcome {
  std::vector<uint8_t> plain;
  uint32_t newMisses;
};

// Decrypts a fixed block after PrepareKey; the plaintext identifies the key
// and IV used, the miss count shows whether the cache supplied them.
Outcome Prepare(const char* password, const uint8_t* salt, bool keepInput) {
  uint32_t before = DerivedKeyCacheMisses();
  ArchiveCipher c;
  c.PrepareKey(password, salt, keepInput, false);
  std::vector<uint8_t> block = Pattern(16, 0x42);
  c.DecryptInPlace(block.data(), 16);
  return {block, DerivedKeyCacheMisses() - before};
}

TEST(DerivedKeyCache, HitsNeedEqualPasswordSaltAndMode) {
  const uint8_t zeroSalt[8] = {};
  Outcome first = Prepare("cache-A", kSalt, true);
  EXPECT_EQ(first.newMisses, 1u);
  Outcome again = Prepare("cache-A", kSalt, true);
  EXPECT_EQ(again.newMisses, 0u);
  EXPECT_EQ(again.plain, first.plain);

  struct Case {
    const char* password;
    const uint8_t* salt;
    bool keepInput;
  } misses[] = {
      {"cache-a", kSalt, true},     // case matters
      {"cache-A", zeroSalt, true},  // other salt
      {"cache-A", kSalt, false},    // other mode: its own entry
  };
  for (const Case& c : misses) {
    Outcome o = Prepare(c.password, c.salt, c.keepInput);
    EXPECT_EQ(o.newMisses, 1u) << c.password;
    EXPECT_EQ(Prepare(c.password, c.salt, c.keepInput).newMisses, 0u) << c.password;
  }
  // No salt never matches an entry derived with an all-zero salt.
  Outcome unsalted = Prepare("cache-A", nullptr, true);
  EXPECT_EQ(unsalted.newMisses, 1u);
  EXPECT_NE(unsalted.plain, Prepare("cache-A", zeroSalt, true).plain);
}

TEST(DerivedKeyCache, FifthPasswordReplacesOldest) {
  const char* passwords[] = {"rr-1", "rr-2", "rr-3", "rr-4", "rr-5"};
  std::vector<uint8_t> plain[5];
  for (int i = 0; i < 5; i++) {
    Outcome o = Prepare(passwords[i], nullptr, true);
    EXPECT_EQ(o.newMisses, 1u) << passwords[i];
    plain[i] = o.plain;
  }
  // Hitting an entry does not protect it: replacement goes strictly in turn.
  for (int i = 1; i < 5; i++) {
    Outcome o = Prepare(passwords[i], nullptr, true);
    EXPECT_EQ(o.newMisses, 0u) << passwords[i];
    EXPECT_EQ(o.plain, plain[i]);
  }
  Outcome oldest = Prepare(passwords[0], nullptr, true);
  EXPECT_EQ(oldest.newMisses, 1u);
  EXPECT_EQ(oldest.plain, plain[0]);
  // Which took the slot of rr-2.
  EXPECT_EQ(Prepare(passwords[1], nullptr, true).newMisses, 1u);
}

TEST(DerivedKeyCache, WipeForgetsEveryEntry) {
  Outcome first = Prepare("wipe-me", nullptr, true);
  EXPECT_EQ(Prepare("wipe-me", nullptr, true).newMisses, 0u);
  WipeDerivedKeyCache();
  Outcome after = Prepare("wipe-me", nullptr, true);
  EXPECT_EQ(after.newMisses, 1u);
  EXPECT_EQ(after.plain, first.plain);
}

TEST(ArchiveCipher, DestructorWipesKeyMaterial) {
  alignas(ArchiveCipher) unsigned char storage[sizeof(ArchiveCipher)];
  ArchiveCipher* c = new (storage) ArchiveCipher;
  c->PrepareKey("destructor", kSalt, true, false);
  uint8_t block[16] = {};
  c->DecryptInPlace(block, 16);
  c->~ArchiveCipher();
  for (size_t i = 0; i < sizeof(storage); i++) ASSERT_EQ(storage[i], 0) << i;
}

}  // namespace
}  // namespace voksfx
