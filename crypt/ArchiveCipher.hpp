#pragma once
// Key derivation from password and salt, and AES-128 in CBC mode.

#include <cstdint>

namespace voksfx {

class ArchiveCipher {
 public:
  ArchiveCipher();
  ~ArchiveCipher();  // wipes key material
  ArchiveCipher(const ArchiveCipher&) = delete;
  ArchiveCipher& operator=(const ArchiveCipher&) = delete;

  // Derives (or takes from the process-wide cache) key and IV and sets the
  // chain to the IV. Does nothing when password is empty or skip is set.
  // keepInput: true when the item's version number is 36 or more.
  void PrepareKey(const char* password, const uint8_t* salt, bool keepInput, bool skip);
  // Decrypts length / 16 whole blocks in place; returns the bytes decrypted.
  int DecryptInPlace(uint8_t* buffer, int length);
  // The packer's direction: encrypts length / 16 whole blocks in place with
  // the same key and chain rules.
  int EncryptInPlace(uint8_t* buffer, int length);

 private:
  uint8_t chain[16];
  uint32_t roundKeys[44];  // equivalent inverse cipher schedule, round key r at 4r
  uint8_t derivedKey[16];
  uint8_t derivedIv[16];
  uint32_t encryptKeys[44];  // forward schedule for EncryptInPlace
};

// The full derivation of key and IV from a password (at most 127 bytes are
// used) and an optional 8-byte salt, without the cache.
void DeriveArchiveKey(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                      uint8_t iv[16]);

// Number of derivations PrepareKey has run (its cache misses) in this process.
uint32_t DerivedKeyCacheMisses();

// Wipes every entry of the process-wide derived-key cache. The session calls
// it at shutdown together with wiping the password.
void WipeDerivedKeyCache();

}  // namespace voksfx
