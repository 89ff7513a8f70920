#include "crypt/Sha1.hpp"

#include <cstring>

#include "crypt/Sha1Ext.hpp"
#include "crypt/Wipe.hpp"

namespace voksfx {
namespace {

// Work area of the published form: the caller's block is copied here so the
// caller's data is never written. It holds message-derived words, so the
// final transform of a zeroed block in Sha1Final clears it again.
uint8_t gWorkBlock[64];

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The 80 steps, fully unrolled. The variables a..e are renamed from step to
// step by the argument order of the macros instead of being shifted, so no
// step copies a value. The schedule lives in the 16 words w[], word i of the
// schedule at w[i & 15].
#define VOK_SHA1_W(i) \
  (w[(i)&15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define VOK_SHA1_R0(v, x, y, z, u, i)                        \
  u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999u + Rol(v, 5); \
  x = Rol(x, 30);
#define VOK_SHA1_R1(v, x, y, z, u, i)                                 \
  u += ((x & (y ^ z)) ^ z) + VOK_SHA1_W(i) + 0x5A827999u + Rol(v, 5); \
  x = Rol(x, 30);
#define VOK_SHA1_R2(v, x, y, z, u, i)                         \
  u += (x ^ y ^ z) + VOK_SHA1_W(i) + 0x6ED9EBA1u + Rol(v, 5); \
  x = Rol(x, 30);
#define VOK_SHA1_R3(v, x, y, z, u, i)                                       \
  u += (((x | y) & z) | (x & y)) + VOK_SHA1_W(i) + 0x8F1BBCDCu + Rol(v, 5); \
  x = Rol(x, 30);
#define VOK_SHA1_R4(v, x, y, z, u, i)                         \
  u += (x ^ y ^ z) + VOK_SHA1_W(i) + 0xCA62C1D6u + Rol(v, 5); \
  x = Rol(x, 30);

// Five steps with the roles rotating through a..e.
#define VOK_SHA1_FIVE(R, i) \
  R(a, b, c, d, e, i)       \
  R(e, a, b, c, d, i + 1)   \
  R(d, e, a, b, c, i + 2)   \
  R(c, d, e, a, b, i + 3)   \
  R(b, c, d, e, a, i + 4)

void CompressPortable(uint32_t state[5], uint8_t* work) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBe32(work + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  VOK_SHA1_FIVE(VOK_SHA1_R0, 0)
  VOK_SHA1_FIVE(VOK_SHA1_R0, 5)
  VOK_SHA1_FIVE(VOK_SHA1_R0, 10)
  VOK_SHA1_R0(a, b, c, d, e, 15)
  VOK_SHA1_R1(e, a, b, c, d, 16)
  VOK_SHA1_R1(d, e, a, b, c, 17)
  VOK_SHA1_R1(c, d, e, a, b, 18)
  VOK_SHA1_R1(b, c, d, e, a, 19)
  VOK_SHA1_FIVE(VOK_SHA1_R2, 20)
  VOK_SHA1_FIVE(VOK_SHA1_R2, 25)
  VOK_SHA1_FIVE(VOK_SHA1_R2, 30)
  VOK_SHA1_FIVE(VOK_SHA1_R2, 35)
  VOK_SHA1_FIVE(VOK_SHA1_R3, 40)
  VOK_SHA1_FIVE(VOK_SHA1_R3, 45)
  VOK_SHA1_FIVE(VOK_SHA1_R3, 50)
  VOK_SHA1_FIVE(VOK_SHA1_R3, 55)
  VOK_SHA1_FIVE(VOK_SHA1_R4, 60)
  VOK_SHA1_FIVE(VOK_SHA1_R4, 65)
  VOK_SHA1_FIVE(VOK_SHA1_R4, 70)
  VOK_SHA1_FIVE(VOK_SHA1_R4, 75)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // The work area ends as the in-place schedule leaves it: W(64)..W(79),
  // word j at position j in native byte order.
  std::memcpy(work, w, sizeof(w));
}

#undef VOK_SHA1_FIVE
#undef VOK_SHA1_R4
#undef VOK_SHA1_R3
#undef VOK_SHA1_R2
#undef VOK_SHA1_R1
#undef VOK_SHA1_R0
#undef VOK_SHA1_W

using CompressFunction = void (*)(uint32_t state[5], uint8_t* work);

bool gShaInstructionsAllowed = true;

CompressFunction PickCompress() {
  static const bool available = sha1ext::Available();
  return available && gShaInstructionsAllowed ? sha1ext::Compress : CompressPortable;
}

CompressFunction gCompress = nullptr;

}  // namespace

bool Sha1UsesShaInstructions() {
  if (gCompress == nullptr) gCompress = PickCompress();
  return gCompress == sha1ext::Compress;
}

void Sha1AllowShaInstructions(bool allow) {
  gShaInstructionsAllowed = allow;
  gCompress = PickCompress();
}

void Sha1Transform(Sha1Context& context, uint8_t block[64], bool keepInput) {
  uint8_t* work = block;
  if (keepInput) {
    std::memcpy(gWorkBlock, block, 64);
    work = gWorkBlock;
  }
  if (gCompress == nullptr) gCompress = PickCompress();
  gCompress(context.state, work);
}

void Sha1Init(Sha1Context& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xEFCDAB89u;
  context.state[2] = 0x98BADCFEu;
  context.state[3] = 0x10325476u;
  context.state[4] = 0xC3D2E1F0u;
  context.bitCountLow = 0;
  context.bitCountHigh = 0;
}

void Sha1Update(Sha1Context& context, uint8_t* data, size_t length, bool keepInput) {
  size_t used = (context.bitCountLow >> 3) & 63;
  uint32_t addLow = uint32_t(length << 3);
  context.bitCountLow += addLow;
  if (context.bitCountLow < addLow) context.bitCountHigh++;
  context.bitCountHigh += uint32_t(uint64_t(length) >> 29);

  size_t i = 0;
  if (used + length >= 64) {
    i = 64 - used;
    std::memcpy(context.buffer + used, data, i);
    Sha1Transform(context, context.buffer, keepInput);
    // Whole blocks straight from the caller's data, not through the buffer.
    for (; i + 64 <= length; i += 64) Sha1Transform(context, data + i, keepInput);
    used = 0;
  }
  if (length > i) std::memcpy(context.buffer + used, data + i, length - i);
}

void Sha1Update(Sha1Context& context, const uint8_t* data, size_t length) {
  // With keepInput true the transform only reads its block.
  Sha1Update(context, const_cast<uint8_t*>(data), length, true);
}

void Sha1Final(Sha1Context& context, uint32_t digest[5], bool keepInput) {
  uint8_t count[8];
  for (int k = 0; k < 4; k++) {
    count[k] = uint8_t(context.bitCountHigh >> (24 - 8 * k));
    count[4 + k] = uint8_t(context.bitCountLow >> (24 - 8 * k));
  }
  uint8_t pad = 0x80;
  Sha1Update(context, &pad, 1, keepInput);
  pad = 0;
  while ((context.bitCountLow & 0x1F8) != 0x1C0) Sha1Update(context, &pad, 1, keepInput);
  Sha1Update(context, count, 8, keepInput);
  for (int k = 0; k < 5; k++) digest[k] = context.state[k];

  WipeObject(context);
  WipeObject(count);
  if (keepInput) {
    // A transform of the zeroed buffer overwrites the work block with the
    // schedule of an all-zero block, which is all zero.
    Sha1Transform(context, context.buffer, true);
    WipeObject(context.state);
  }
}

}  // namespace voksfx
