#pragma once
// Built-in equivalents of the common filter programs. Each works in place on
// the filter machine's memory, where the block lies at address 0, and leaves
// its result through the result address and size of the global area.

#include <cstdint>

namespace voksfx {

enum BuiltinFilter : int {
  kBuiltinE8 = 1,        // x86 call translation
  kBuiltinE8E9 = 2,      // x86 call and jump translation
  kBuiltinItanium = 3,   // Itanium branch translation
  kBuiltinRgb = 4,       // RGB image
  kBuiltinAudio = 5,     // audio
  kBuiltinDelta = 6,     // delta
  kBuiltinTextCase = 7,  // text case
};

// Block size limits: at or above them a filter leaves the block unchanged.
constexpr uint32_t kX86FilterLimit = 0x3C000;
constexpr uint32_t kDataFilterLimit = 0x1E000;

// The pieces the packer's forward transforms share with the filters.

// Operand of an x86 call or jump at operand position offset, as filters 1 and
// 2 turn it back.
inline uint32_t X86OperandBack(uint32_t stored, uint32_t offset) {
  int32_t a = int32_t(stored);
  if (a < 0) return int32_t(stored + offset) >= 0 ? stored + 0x1000000u : stored;
  return a < 0x1000000 ? stored - offset : stored;
}

// Prediction of an image byte from its left neighbour, the byte above and the
// byte above-left: whichever lies closest to left + above - above-left.
inline uint32_t RgbPredict(int left, int above, int aboveLeft) {
  int guess = left + above - aboveLeft;
  int pa = guess > left ? guess - left : left - guess;
  int pb = guess > above ? guess - above : above - guess;
  int pc = guess > aboveLeft ? guess - aboveLeft : aboveLeft - guess;
  if (pa <= pb && pa <= pc) return uint32_t(left);
  return uint32_t(pb <= pc ? above : aboveLeft);
}

// The adaptive predictor of one audio channel.
class AudioPredictor {
 public:
  // Prediction of the next sample; call once per sample, before update.
  uint32_t predict();
  // Takes the coded byte x and the sample it stands for (prediction - x).
  void update(uint32_t x, uint32_t value);

 private:
  uint32_t prevByte = 0;
  int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
  uint32_t e[7] = {};
  uint32_t n = 0;
};

// Runs built-in filter number on memory (kFilterMemorySize + 4 bytes) with the
// machine's registers R0..R7. Unknown numbers do nothing.
void RunBuiltinFilter(int number, uint8_t* memory, const uint32_t* registers);

}  // namespace voksfx
