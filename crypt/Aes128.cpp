/*
 * Expands 128-bit keys and encrypts or decrypts one 16-byte block at a time by table lookup. The
 * first call that needs tables has BuildTables fill them from field arithmetic, and all later
 * calls share them. ExpandKey must run first; its words feed EncryptBlock directly, while
 * DecryptBlock needs them passed through MakeDecryptKeys. Both block functions load four column
 * words, run nine table rounds and finish with a plain S-box round.
 */
#include "crypt/Aes128.hpp"

namespace voksfx::aes {
namespace {

struct Tables {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  // Entry r - 1 goes into the first word of round key r.
  uint8_t roundConstant[10];
  uint32_t encrypt[4][256];  // SubBytes + MixColumns, one table per byte position
  uint32_t decrypt[4][256];  // InvSubBytes + InvMixColumns, one per byte position
  uint32_t invMix[4][256];   // InvMixColumns alone, for the decryption schedule
};

// Doubles in the field: when bit 7 is shifted out, 0x1B folds it back, so 0x80 becomes 0x1B and
// not 0.
constexpr uint8_t Times2(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Adds up the doublings of a that the set bits of b select: for b = 11 that is a ^ 2a ^ 8a.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = Times2(a);
    b >>= 1;
  }
  return product;
}

constexpr uint32_t Ror8(uint32_t x) { return (x >> 8) | (x << 24); }

constexpr uint32_t Column(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | uint32_t(b3);
}

void BuildTables(Tables& t) {
  // Powers and logarithms of the generator 3.
  uint8_t power[256] = {};
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  // Stops at 255 because the powers of 3 then repeat; power[255] stays 0 and must not be looked
  // up.
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = uint8_t(x ^ Times2(x));  // x * 3
  }
  for (int i = 0; i < 256; i++) {
    // The inverse of 3^n is 3^(255 - n). The remainder matters for i = 1, whose logarithm 0 would
    // otherwise pick the unfilled power[255]. Zero has no inverse and maps to itself.
    uint8_t inverse = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
    uint8_t s = inverse;
    // XORs in the inverse rotated left by 1 to 4 bits. For i = 1 this gives 0x1F, and the constant
    // below makes it 0x7C.
    for (int k = 1; k <= 4; k++) s ^= uint8_t((inverse << k) | (inverse >> (8 - k)));
    s ^= 0x63;
    t.sbox[i] = s;
    t.inverseSbox[s] = uint8_t(i);
  }
  uint8_t rc = 1;
  for (int i = 0; i < 10; i++) {
    t.roundConstant[i] = rc;
    rc = Times2(rc);
  }
  // Needs its own loop, since inverseSbox[i] may be filled by any pass of the loop above.
  for (int i = 0; i < 256; i++) {
    uint8_t s = t.sbox[i];
    uint8_t si = t.inverseSbox[i];
    uint8_t b = uint8_t(i);
    // What a column's top byte adds to all four output bytes. For i = 0, s is 0x63 and the entry
    // is 0xC66363A5.
    t.encrypt[0][i] = Column(Multiply(s, 2), s, s, Multiply(s, 3));
    t.decrypt[0][i] = Column(Multiply(si, 14), Multiply(si, 9), Multiply(si, 13), Multiply(si, 11));
    t.invMix[0][i] = Column(Multiply(b, 14), Multiply(b, 9), Multiply(b, 13), Multiply(b, 11));
    for (int k = 1; k < 4; k++) {
      // A byte one place lower has the same factors turned by one byte, so 0xC66363A5 becomes
      // 0xA5C66363.
      t.encrypt[k][i] = Ror8(t.encrypt[k - 1][i]);
      t.decrypt[k][i] = Ror8(t.decrypt[k - 1][i]);
      t.invMix[k][i] = Ror8(t.invMix[k - 1][i]);
    }
  }
}

// Built on first use into zero-filled memory, which keeps 13 KB of tables out
// of the module file. The run has one thread, so no lock guards the flag.
Tables builtTables;
bool tablesBuilt = false;

const Tables& GetTables() {
  if (!tablesBuilt) {
    BuildTables(builtTables);
    tablesBuilt = true;
  }
  return builtTables;
}

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w) {
  const uint8_t* s = builtTables.sbox;  // built by ExpandKey, its only caller
  return Column(s[w >> 24], s[(w >> 16) & 0xFF], s[(w >> 8) & 0xFF], s[w & 0xFF]);
}

}  // namespace

void ExpandKey(const uint8_t key[16], uint32_t rk[kRoundKeyWords]) {
  // Has to come before the loop, because SubWord reads builtTables without checking that it is
  // built.
  const Tables& t = GetTables();
  for (int i = 0; i < 4; i++) rk[i] = LoadBe32(key + 4 * i);
  for (int i = 4; i < kRoundKeyWords; i++) {
    uint32_t w = rk[i - 1];
    if (i % 4 == 0)
      w = SubWord((w << 8) | (w >> 24)) ^ (uint32_t(t.roundConstant[i / 4 - 1]) << 24);
    rk[i] = rk[i - 4] ^ w;
  }
}

void MakeDecryptKeys(const uint32_t rk[kRoundKeyWords], uint32_t dk[kRoundKeyWords]) {
  const auto& m = GetTables().invMix;
  for (int i = 0; i < kRoundKeyWords; i++) {
    uint32_t w = rk[i];
    // DecryptBlock's table rounds apply InvMixColumns before the key is added, so the keys of
    // those rounds need the same transform. The outer two are added to unmixed state and are
    // copied.
    if (i >= 4 && i < 40)
      w = m[0][w >> 24] ^ m[1][(w >> 16) & 0xFF] ^ m[2][(w >> 8) & 0xFF] ^ m[3][w & 0xFF];
    dk[i] = w;
  }
}

void EncryptBlock(const uint32_t rk[kRoundKeyWords], const uint8_t in[16], uint8_t out[16]) {
  const Tables& tables = GetTables();
  const auto& T = tables.encrypt;
  // The whole input is read before anything is stored, so in and out may be the same block.
  uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
  for (int r = 1; r < 10; r++) {
    const uint32_t* k = rk + 4 * r;
    // Each output column takes its bytes along the ShiftRows diagonal.
    uint32_t t0 =
        T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^ k[0];
    uint32_t t1 =
        T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^ k[1];
    uint32_t t2 =
        T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^ k[2];
    uint32_t t3 =
        T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^ k[3];
    // The new columns replace the old ones together, because each of the four sums reads all four
    // old columns.
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  // The last round has no MixColumns, so it takes bare S-box bytes instead of the combined tables.
  const uint8_t* S = tables.sbox;
  const uint32_t* k = rk + 40;
  StoreBe32(out,
            Column(S[s0 >> 24], S[(s1 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s3 & 0xFF]) ^ k[0]);
  StoreBe32(out + 4,
            Column(S[s1 >> 24], S[(s2 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s0 & 0xFF]) ^ k[1]);
  StoreBe32(out + 8,
            Column(S[s2 >> 24], S[(s3 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s1 & 0xFF]) ^ k[2]);
  StoreBe32(out + 12,
            Column(S[s3 >> 24], S[(s0 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s2 & 0xFF]) ^ k[3]);
}

void DecryptBlock(const uint32_t dk[kRoundKeyWords], const uint8_t in[16], uint8_t out[16]) {
  const Tables& tables = GetTables();
  const auto& T = tables.decrypt;
  // Round keys are used from last to first: words 40 to 43 here, then rounds 9 to 1, and words 0
  // to 3 at the end.
  const uint32_t* k = dk + 40;
  uint32_t s0 = LoadBe32(in) ^ k[0], s1 = LoadBe32(in + 4) ^ k[1];
  uint32_t s2 = LoadBe32(in + 8) ^ k[2], s3 = LoadBe32(in + 12) ^ k[3];
  for (int r = 9; r >= 1; r--) {
    k = dk + 4 * r;
    // The inverse ShiftRows diagonal runs the other way.
    uint32_t t0 =
        T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^ k[0];
    uint32_t t1 =
        T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^ k[1];
    uint32_t t2 =
        T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^ k[2];
    uint32_t t3 =
        T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^ k[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const uint8_t* S = tables.inverseSbox;
  k = dk;
  StoreBe32(out,
            Column(S[s0 >> 24], S[(s3 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s1 & 0xFF]) ^ k[0]);
  StoreBe32(out + 4,
            Column(S[s1 >> 24], S[(s0 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s2 & 0xFF]) ^ k[1]);
  StoreBe32(out + 8,
            Column(S[s2 >> 24], S[(s1 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s3 & 0xFF]) ^ k[2]);
  StoreBe32(out + 12,
            Column(S[s3 >> 24], S[(s2 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s0 & 0xFF]) ^ k[3]);
}

}  // namespace voksfx::aes
