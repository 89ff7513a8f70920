#include "crypt/Sha1Ext.hpp"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VOK_SHA1_EXT 1
#endif

namespace voksfx::sha1ext {

#if VOK_SHA1_EXT

bool Available() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// Lanes hold four schedule words with the first in lane 3; ABCD holds A in
// lane 3. Group g (rounds 4g..4g+3) uses m[g % 4] = W(4g)..W(4g+3), derived
// from the four groups before it once g reaches 4.
__attribute__((target("sha,sse4.1,ssse3"))) void Compress(uint32_t state[5], uint8_t* work) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i eStart = _mm_set_epi32(int(state[4]), 0, 0, 0);
  const __m128i abcdStart = abcd;
  __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(work)), byteSwap);
  __m128i m1 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(work + 16)), byteSwap);
  __m128i m2 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(work + 32)), byteSwap);
  __m128i m3 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(work + 48)), byteSwap);
  // Rounds 0..3: E enters as a plain addition.
  __m128i e = _mm_add_epi32(eStart, m0);
  __m128i previous = abcd;  // ABCD before the group last run
  abcd = _mm_sha1rnds4_epu32(abcd, e, 0);

  // Later groups: E is A from before the previous group, rotated, added to W.
#define VOK_GROUP(w, f)                 \
  e = _mm_sha1nexte_epu32(previous, w); \
  previous = abcd;                      \
  abcd = _mm_sha1rnds4_epu32(abcd, e, f);
  // W(4g..) from W(4g-16..), W(4g-12..), W(4g-8..), W(4g-4..).
#define VOK_NEXT(w16, w12, w8, w4) \
  w16 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w16, w12), w8), w4);
  VOK_GROUP(m1, 0)
  VOK_GROUP(m2, 0)
  VOK_GROUP(m3, 0)
  VOK_NEXT(m0, m1, m2, m3)
  VOK_GROUP(m0, 0)  // rounds 16..19
  VOK_NEXT(m1, m2, m3, m0)
  VOK_GROUP(m1, 1) VOK_NEXT(m2, m3, m0, m1) VOK_GROUP(m2, 1) VOK_NEXT(m3, m0, m1, m2)
      VOK_GROUP(m3, 1) VOK_NEXT(m0, m1, m2, m3) VOK_GROUP(m0, 1) VOK_NEXT(m1, m2, m3, m0)
          VOK_GROUP(m1, 1)  // rounds 36..39
      VOK_NEXT(m2, m3, m0, m1) VOK_GROUP(m2, 2) VOK_NEXT(m3, m0, m1, m2) VOK_GROUP(m3, 2)
          VOK_NEXT(m0, m1, m2, m3) VOK_GROUP(m0, 2) VOK_NEXT(m1, m2, m3, m0) VOK_GROUP(m1, 2)
              VOK_NEXT(m2, m3, m0, m1) VOK_GROUP(m2, 2)  // rounds 56..59
      VOK_NEXT(m3, m0, m1, m2) VOK_GROUP(m3, 3) VOK_NEXT(m0, m1, m2, m3) VOK_GROUP(m0, 3)
          VOK_NEXT(m1, m2, m3, m0) VOK_GROUP(m1, 3) VOK_NEXT(m2, m3, m0, m1) VOK_GROUP(m2, 3)
              VOK_NEXT(m3, m0, m1, m2) VOK_GROUP(m3, 3)  // rounds 76..79
#undef VOK_NEXT
#undef VOK_GROUP

      // E after round 79 is A before the last group, rotated.
      e = _mm_sha1nexte_epu32(previous, eStart);
  abcd = _mm_add_epi32(abcd, abcdStart);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));

  // W(64)..W(79) in order, native words.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(work), _mm_shuffle_epi32(m0, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(work + 16), _mm_shuffle_epi32(m1, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(work + 32), _mm_shuffle_epi32(m2, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(work + 48), _mm_shuffle_epi32(m3, 0x1B));
}

#else

bool Available() { return false; }
void Compress(uint32_t*, uint8_t*) {}

#endif

}  // namespace voksfx::sha1ext
