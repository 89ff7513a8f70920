#include "crypt/Crc32Fold.hpp"

#include "crypt/Crc32.hpp"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VOK_CRC32_FOLD 1
#endif

namespace voksfx::crc32fold {

#if VOK_CRC32_FOLD

namespace {

// A 16-byte group read little-endian is a polynomial whose first bit (bit 0
// of byte 0) has the highest degree. Moving a group D bits further on means
// multiplying by x^D modulo the CRC polynomial; the low half of the group is
// multiplied by x^(D+32) mod P and the high half by x^(D-32) mod P, each in
// the reflected 33-bit form below, where the product of two reflected values
// lines up with the group that lies D bits later.
constexpr uint64_t FoldConstant(int n) {
  uint32_t r = 1;  // x^0, bit d holding the coefficient of x^d
  for (int i = 0; i < n; i++) {
    bool top = (r & 0x80000000u) != 0;
    r <<= 1;
    if (top) r ^= 0x04C11DB7u;
  }
  uint64_t reflected = 0;
  for (int d = 0; d < 32; d++)
    if ((r >> d) & 1) reflected |= uint64_t(1) << (32 - d);
  return reflected;
}

constexpr uint64_t kFold512Low = FoldConstant(512 + 32);
constexpr uint64_t kFold512High = FoldConstant(512 - 32);
constexpr uint64_t kFold128Low = FoldConstant(128 + 32);
constexpr uint64_t kFold128High = FoldConstant(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool Available() {
  static const bool available = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool sse2 = d & (1u << 26), pclmul = c & (1u << 1);
    return sse2 && pclmul;
  }();
  return available;
}

// Four groups are folded 512 bits ahead in parallel, then into one group,
// which is folded 128 bits ahead per further 16 bytes. The last group holds
// a polynomial congruent to the whole message (with the start register XORed
// into its first four bytes), so the table form finishes it from register 0
// and then takes the bytes after it.
__attribute__((target("pclmul,sse2"))) uint32_t Update(uint32_t crc, const uint8_t* p,
                                                       size_t length) {
  if (length < kMinLength) return Crc32TableUpdate(crc, p, length);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  length -= 64;
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  while (length >= 64) {
    x0 = Fold(x0, k512, Load(p));
    x1 = Fold(x1, k512, Load(p + 16));
    x2 = Fold(x2, k512, Load(p + 32));
    x3 = Fold(x3, k512, Load(p + 48));
    p += 64;
    length -= 64;
  }
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  x0 = Fold(x0, k128, x1);
  x0 = Fold(x0, k128, x2);
  x0 = Fold(x0, k128, x3);
  while (length >= 16) {
    x0 = Fold(x0, k128, Load(p));
    p += 16;
    length -= 16;
  }
  alignas(16) uint8_t group[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(group), x0);
  return Crc32TableUpdate(Crc32TableUpdate(0, group, 16), p, length);
}

#else

bool Available() { return false; }
uint32_t Update(uint32_t crc, const uint8_t* data, size_t length) {
  return Crc32TableUpdate(crc, data, length);
}

#endif

}  // namespace voksfx::crc32fold
