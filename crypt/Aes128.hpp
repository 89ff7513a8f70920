#pragma once
// AES-128 (FIPS-197) block cipher: key schedules and single-block operations.
// Blocks are 16 bytes; the state is handled as four big-endian column words.
// The tables are computed by the compiler from the field arithmetic
// (polynomial 0x11B, generator 3, affine constant 0x63).

#include <cstdint>

namespace voksfx::aes {

constexpr int kRoundKeyWords = 44;  // 11 round keys of 4 words

// Forward key expansion: round key r is words 4r..4r+3.
void ExpandKey(const uint8_t key[16], uint32_t roundKeys[kRoundKeyWords]);
// Schedule of the equivalent inverse cipher: the expanded round keys with
// InvMixColumns applied to round keys 1 to 9 (0 and 10 stay as expanded).
void MakeDecryptKeys(const uint32_t roundKeys[kRoundKeyWords],
                     uint32_t decryptKeys[kRoundKeyWords]);

void EncryptBlock(const uint32_t roundKeys[kRoundKeyWords], const uint8_t in[16], uint8_t out[16]);
// in and out may be the same block.
void DecryptBlock(const uint32_t decryptKeys[kRoundKeyWords], const uint8_t in[16],
                  uint8_t out[16]);

}  // namespace voksfx::aes
