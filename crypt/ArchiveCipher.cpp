#include "crypt/ArchiveCipher.hpp"

#include <cstring>

#include "crypt/Aes128.hpp"
#include "crypt/Sha1.hpp"
#include "crypt/Wipe.hpp"
#include "platform/BuildLimits.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

constexpr size_t kMaxPasswordChars = 127;
constexpr uint32_t kDerivationRounds = build::kKeyDerivationRounds;
constexpr uint32_t kIvStep = kDerivationRounds / 16;

// Recently derived keys. An entry is found again by a SHA-1 fingerprint of
// the password text rather than by the text itself, so the cache never holds
// a password in clear. A never-filled entry has filled == 0 and never matches.
struct DerivedKeyEntry {
  uint8_t key[16];
  uint8_t iv[16];
  uint32_t passwordDigest[5];
  uint8_t filled;
  uint8_t hasSalt;
  uint8_t salt[8];
  uint8_t keepInput;
};

struct DerivedKeyCache {
  DerivedKeyEntry entries[4];
  unsigned nextSlot;
  uint32_t misses;
};

DerivedKeyCache gKeyCache;

size_t PasswordLength(const char* password) {
  size_t n = 0;
  while (n < kMaxPasswordChars && password[n] != 0) n++;
  return n;
}

void PasswordDigest(const char* password, size_t length, uint32_t digest[5]) {
  Sha1Context context;
  Sha1Init(context);
  Sha1Update(context, reinterpret_cast<const uint8_t*>(password), length);
  Sha1Final(context, digest, true);
}

// The password's 16-bit form in the system code page, at most 127
// characters; returns the number of characters.
size_t PasswordToWide(const char* password, WideChar wide[kMaxPasswordChars + 1]) {
  char narrow[kMaxPasswordChars + 1];
  size_t length = PasswordLength(password);
  std::memcpy(narrow, password, length);
  narrow[length] = 0;
  size_t chars;
  // At most 127 bytes never need more than 127 cells, so the conversion
  // fails only on a broken code page. Widening byte by byte then still keeps
  // every password character in the key rather than deriving one from the
  // salt alone.
  if (ToWide(narrow, wide, int(kMaxPasswordChars + 1))) {
    chars = WideLength(wide);
    if (chars > kMaxPasswordChars) chars = kMaxPasswordChars;
  } else {
    for (chars = 0; chars < length; chars++) wide[chars] = uint8_t(narrow[chars]);
  }
  WipeObject(narrow);
  return chars;
}

}  // namespace

void DeriveArchiveKey(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                      uint8_t iv[16]) {
  WideChar wide[kMaxPasswordChars + 1];
  size_t chars = PasswordToWide(password, wide);

  // Seed: the characters low byte first, then the salt. With keepInput
  // false the SHA-1 updates below rewrite whole blocks of it in place, and
  // every later round hashes the rewritten bytes.
  uint8_t seed[kMaxPasswordChars * 2 + 8];
  WideToBytesLE(wide, seed, chars);
  size_t seedLength = 2 * chars;
  if (salt != nullptr) {
    std::memcpy(seed + seedLength, salt, 8);
    seedLength += 8;
  }

  Sha1Context context;
  Sha1Init(context);
  uint32_t digest[5];
  for (uint32_t i = 0; i < kDerivationRounds; i++) {
    Sha1Update(context, seed, seedLength, keepInput);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(context, counter, 3, keepInput);
    if (i % kIvStep == 0) {
      Sha1Context snapshot;
      std::memcpy(&snapshot, &context, sizeof(snapshot));
      Sha1Final(snapshot, digest, keepInput);
      iv[i / kIvStep] = uint8_t(digest[4]);
    }
  }
  Sha1Final(context, digest, keepInput);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));

  WipeObject(digest);
  WipeObject(seed);
  WipeObject(wide);
}

uint32_t DerivedKeyCacheMisses() { return gKeyCache.misses; }

void WipeDerivedKeyCache() { WipeObject(gKeyCache.entries); }

ArchiveCipher::ArchiveCipher() {
  std::memset(chain, 0, sizeof(chain));
  std::memset(roundKeys, 0, sizeof(roundKeys));
  std::memset(derivedKey, 0, sizeof(derivedKey));
  std::memset(derivedIv, 0, sizeof(derivedIv));
  std::memset(encryptKeys, 0, sizeof(encryptKeys));
}

ArchiveCipher::~ArchiveCipher() {
  WipeObject(chain);
  WipeObject(roundKeys);
  WipeObject(derivedKey);
  WipeObject(derivedIv);
  WipeObject(encryptKeys);
}

void ArchiveCipher::PrepareKey(const char* password, const uint8_t* salt, bool keepInput,
                               bool skip) {
  if (skip || password == nullptr || password[0] == 0) return;

  uint32_t fingerprint[5];
  PasswordDigest(password, PasswordLength(password), fingerprint);
  const DerivedKeyEntry* found = nullptr;
  for (const DerivedKeyEntry& e : gKeyCache.entries) {
    if (e.filled && std::memcmp(e.passwordDigest, fingerprint, sizeof(fingerprint)) == 0 &&
        e.hasSalt == (salt != nullptr) && (salt == nullptr || std::memcmp(e.salt, salt, 8) == 0) &&
        e.keepInput == uint8_t(keepInput)) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) {
    // The oldest entry is replaced first, however often it was used.
    DerivedKeyEntry& e = gKeyCache.entries[gKeyCache.nextSlot];
    gKeyCache.nextSlot = (gKeyCache.nextSlot + 1) & 3;
    gKeyCache.misses++;
    DeriveArchiveKey(password, salt, keepInput, e.key, e.iv);
    std::memcpy(e.passwordDigest, fingerprint, sizeof(fingerprint));
    e.filled = 1;
    e.hasSalt = salt != nullptr;
    if (salt != nullptr)
      std::memcpy(e.salt, salt, 8);
    else
      std::memset(e.salt, 0, 8);
    e.keepInput = uint8_t(keepInput);
    found = &e;
  }
  WipeObject(fingerprint);

  std::memcpy(derivedKey, found->key, 16);
  std::memcpy(derivedIv, found->iv, 16);
  aes::ExpandKey(derivedKey, encryptKeys);
  aes::MakeDecryptKeys(encryptKeys, roundKeys);
  std::memcpy(chain, derivedIv, 16);
}

int ArchiveCipher::DecryptInPlace(uint8_t* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  int blocks = length / 16;
  uint8_t cipherBlock[16];
  for (int b = 0; b < blocks; b++) {
    uint8_t* block = buffer + 16 * b;
    std::memcpy(cipherBlock, block, 16);
    aes::DecryptBlock(roundKeys, block, block);
    for (int i = 0; i < 16; i++) block[i] ^= chain[i];
    std::memcpy(chain, cipherBlock, 16);
  }
  return blocks * 16;
}

int ArchiveCipher::EncryptInPlace(uint8_t* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  int blocks = length / 16;
  for (int b = 0; b < blocks; b++) {
    uint8_t* block = buffer + 16 * b;
    for (int i = 0; i < 16; i++) block[i] ^= chain[i];
    aes::EncryptBlock(encryptKeys, block, block);
    std::memcpy(chain, block, 16);
  }
  return blocks * 16;
}

}  // namespace voksfx
