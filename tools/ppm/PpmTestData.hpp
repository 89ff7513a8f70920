/*
 * Generates repeatable sample bytes and serves them from memory to a reader of PpmByteSource. Both
 * generators draw every choice from NextRandom, which updates a state local to the call, so the
 * same size and seed give the same bytes on any platform. Each one appends until size is reached
 * and returns exactly that many bytes. MemoryByteSource then hands out such a buffer one byte at a
 * time.
 */
#pragma once
// Deterministic sample data for the PPM tests and benchmarks: English-like
// text made of a fixed vocabulary, and noisier binary-like bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/PpmDecoder.hpp"

namespace voksfx::ppmtest {

// A linear congruential step that wraps modulo 2^32. The low bits of such a generator repeat after
// short cycles, so the lowest eight are dropped and 24 bits remain. From state 0 the new state is
// 12345 and the result 48.
inline uint32_t NextRandom(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

inline std::vector<uint8_t> EnglishLikeText(size_t size, uint32_t seed = 1) {
  static const char* const kWords[] = {
      "the",      "archive",    "module",  "extracts", "files",    "into",    "a",       "folder",
      "and",      "runs",       "setup",   "program",  "when",     "user",    "chooses", "install",
      "of",       "data",       "is",      "packed",   "with",     "context", "model",   "which",
      "predicts", "next",       "symbol",  "from",     "previous", "bytes",   "window",  "table",
      "Every",    "volume",     "carries", "header",   "that",     "names",   "its",     "size",
      "time",     "attributes", "for",     "each",     "entry",    "in",      "order",   "they"};
  const size_t wordCount = sizeof kWords / sizeof kWords[0];
  std::vector<uint8_t> out;
  // The size is tested only between words. The longest last round is a ten-letter word, a space,
  // five digits and a space, 17 bytes begun at size - 1, so 16 spare bytes avoid a reallocation.
  out.reserve(size + 16);
  uint32_t state = seed;
  size_t sentence = 0;
  while (out.size() < size) {
    const char* w = kWords[NextRandom(state) % wordCount];
    for (const char* p = w; *p; p++) out.push_back(static_cast<uint8_t>(*p));
    sentence++;
    uint32_t r = NextRandom(state) % 100;
    // A full stop needs at least seven words since the last one. Before that, draws below 15 fall
    // through to the comma branch, so early words get a comma for 22 draws in 100 and later ones
    // for 7.
    if (sentence > 6 && r < 15) {
      out.push_back('.');
      out.push_back(r < 3 ? '\n' : ' ');
      sentence = 0;
    } else if (r < 22) {
      out.push_back(',');
      out.push_back(' ');
    } else {
      out.push_back(' ');
    }
    if (r == 99) {  // now and then a number
      uint32_t n = NextRandom(state) % 100000;
      // Digits come out lowest first, so 120 is written as 021; do-while makes 0 yield one digit.
      do {
        out.push_back(static_cast<uint8_t>('0' + n % 10));
        n /= 10;
      } while (n != 0);
      out.push_back(' ');
    }
  }
  // Cuts the overshoot, possibly in the middle of a word.
  out.resize(size);
  return out;
}

// Bytes from a skewed distribution over all 256 values, with short repeats.
inline std::vector<uint8_t> BinaryLikeData(size_t size, uint32_t seed = 7) {
  std::vector<uint8_t> out;
  out.reserve(size);
  uint32_t state = seed;
  while (out.size() < size) {
    uint32_t r = NextRandom(state);
    if ((r & 7) == 0 && out.size() > 16) {
      // Starts 1 to 16 bytes back, which the size test above keeps inside the buffer. The 2 to 7
      // bytes copied may run into bytes this same loop has just appended, which repeats a short
      // pattern.
      size_t from = out.size() - 1 - (r >> 3) % 16;
      size_t len = 2 + (r >> 8) % 6;
      for (size_t i = 0; i < len && out.size() < size; i++) out.push_back(out[from + i]);
    } else {
      uint32_t v = (r >> 4) & 0xFF;
      // The shift binds tighter than the xor. Squaring crowds values towards 0, and bit 7 of r,
      // which is bit 3 of v, mirrors half of them towards 255: v = 16 gives 1, v = 24 gives 2 and
      // then 253.
      out.push_back(static_cast<uint8_t>((v * v) >> 8 ^ (r & 0x80 ? 0xFF : 0)));
    }
  }
  return out;
}

// A byte source over memory; past its end it yields zeros and keeps counting.
class MemoryByteSource : public PpmByteSource {
 public:
  explicit MemoryByteSource(const std::vector<uint8_t>& bytes) : data(bytes) {}
  uint8_t nextByte() override {
    size_t p = pos++;
    return p < data.size() ? data[p] : 0;
  }
  // Only a reference: the vector must outlive the source and is read as it stands at each call.
  const std::vector<uint8_t>& data;
  size_t pos = 0;
};

}  // namespace voksfx::ppmtest
