#pragma once
// Cursor over a byte buffer that reads a bit stream most significant bit first.

#include <cstdint>
#include <cstring>

namespace voksfx {

class BitReader {
 public:
  static constexpr int kBufferSize = 0x8000;
  // Zero bytes allocated behind the buffer. The reader never checks its
  // position; callers keep margins inside the buffer, and the padding keeps
  // the wide load of peek16 inside the allocation as well.
  static constexpr int kPadding = 16;

  // Allocates the buffer; failure is the out-of-memory condition of the run.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  int32_t bytePos = 0;  // byte holding the next unread bit
  int32_t bitPos = 0;   // bits of that byte already consumed, 0..7
  uint8_t* buffer;      // kBufferSize bytes (plus padding)

  // The 16 bits starting at (pos, bit) of buf, first bit most significant.
  static uint32_t Peek16At(const uint8_t* buf, int32_t pos, int32_t bit) {
    uint32_t v;
    std::memcpy(&v, buf + pos, 4);
    v = __builtin_bswap32(v);
    return ((v << bit) >> 16) & 0xFFFF;
  }
  uint32_t peek16() const { return Peek16At(buffer, bytePos, bitPos); }
  void skipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // Reads an n-bit number, 1 <= n <= 16.
  uint32_t getBits(int n) {
    uint32_t v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  void alignToByte() { skipBits((8 - bitPos) & 7); }
};

}  // namespace voksfx
