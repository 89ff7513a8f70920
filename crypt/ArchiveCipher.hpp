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
  uint8_t roundKeys[11 * 16];
  uint8_t derivedKey[16];
  uint8_t derivedIv[16];
  // Forward key schedule for EncryptInPlace (the decryption schedule is the
  // equivalent inverse one).
  uint8_t encryptKeys[11 * 16];
};

}  // namespace voksfx
