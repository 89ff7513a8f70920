/*
 * Prepares plain data so that the built-in filters restore it. The x86 transform works in place
 * and checks each operand against the decoder's own conversion, while the others write differences
 * from a prediction, one channel after another, to a separate buffer. Predictions use only values
 * the decoder will already have at that point, so both sides stay in step.
 */
#include "tools/filters/ForwardFilters.hpp"

#include <algorithm>
#include <vector>

#include "unpack/FilterBuiltins.hpp"

namespace voksfx {

namespace {

uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool ForwardX86(uint8_t* data, uint32_t size, uint32_t position, bool jumpsToo) {
  if (size >= kX86FilterLimit) return true;
  std::vector<uint8_t> original(data, data + size);
  // An opcode counts only with four operand bytes behind it, so blocks under 5 bytes stay
  // unchanged.
  for (uint32_t p = 0; p + 4 < size;) {
    uint8_t b = data[p++];
    if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
    // p has already passed the opcode, so offset is the output position of the operand itself.
    const uint32_t offset = p + position;
    const uint32_t x = Load32(data + p);
    // The absolute form first, then the wrapped one, then the value itself.
    const uint32_t candidates[3] = {x + offset, x - 0x1000000u, x};
    bool stored = false;
    for (uint32_t c : candidates)
      if (X86OperandBack(c, offset) == x) {
        Store32(data + p, c);
        stored = true;
        break;
      }
    if (!stored) {
      std::copy(original.begin(), original.end(), data);
      return false;
    }
    // Skip the operand: an E8 or E9 byte inside it is not an opcode.
    p += 4;
  }
  return true;
}

void ForwardDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (uint64_t i = c; i < size; i += channels) {
      // Previous minus current, modulo 256: the bytes 10, 12 become 246, 254.
      out[s++] = uint8_t(prev - in[i]);
      prev = in[i];
    }
  }
}

void ForwardRgb(const uint8_t* in, uint32_t size, uint32_t rowWidth, uint32_t red, uint8_t* out) {
  // The filter adds green back last; take it away first.
  std::vector<uint8_t> t(in, in + size);
  for (uint64_t i = red; i + 2 < size; i += 3) {
    t[i] = uint8_t(in[i] - in[i + 1]);
    t[i + 2] = uint8_t(in[i + 2] - in[i + 1]);
  }
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      uint32_t predicted = prev;
      // The row above is used only once its left neighbour exists too; until then the previous
      // value of the same colour predicts.
      if (i >= rowWidth + 3)
        predicted = RgbPredict(int(prev), t[i - rowWidth], t[i - rowWidth - 3]);
      out[s++] = uint8_t(predicted - t[i]);
      prev = t[i];
    }
  }
}

void ForwardAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    AudioPredictor predictor;
    for (uint64_t i = c; i < size; i += channels) {
      uint32_t predicted = predictor.predict();
      uint32_t x = (predicted - in[i]) & 0xFF;
      out[s++] = uint8_t(x);
      // predicted - x equals the input byte modulo 256, so the predictor adapts on what the
      // decoder will rebuild.
      predictor.update(x, predicted - x);
    }
  }
}

}  // namespace voksfx
