#include "unpack/FilterBuiltins.hpp"

#include <cstdlib>
#include <cstring>

#include "unpack/FilterMachine.hpp"

namespace voksfx {

namespace {

constexpr uint32_t kResultAddress = kFilterGlobalAddress + kFilterGlobalResultAddress;
constexpr uint32_t kResultSize = kFilterGlobalAddress + kFilterGlobalBlockLength;

// Opcode bytes are a few in a hundred of machine code: the scan passes over
// four bytes at a time while none of them is one. A byte of w ^ pattern
// (with the low bit cleared for E8 and E9 alike) is zero exactly at an
// opcode; the test below finds every zero byte, and where it reports one
// that is not, the byte loop merely looks at one byte more.
template <bool JumpsToo>
void X86Filter(uint8_t* mem, uint32_t size, uint32_t base) {
  constexpr uint32_t kKeep = JumpsToo ? 0xFEFEFEFEu : 0xFFFFFFFFu;
  uint32_t p = 0;
  while (p + 4 < size) {
    if (p + 8 < size) {
      // All four bytes lie where an opcode may stand (p + 3 + 4 < size).
      uint32_t w;
      std::memcpy(&w, mem + p, 4);
      w = (w ^ 0xE8E8E8E8u) & kKeep;
      if (((w - 0x01010101u) & ~w & 0x80808080u) == 0) {
        p += 4;
        continue;
      }
    }
    uint8_t b = mem[p++];
    if (b != 0xE8 && !(JumpsToo && b == 0xE9)) continue;
    FilterStore32(mem, p, X86OperandBack(FilterLoad32(mem, p), p + base));
    p += 4;
  }
}

void X86Filter(uint8_t* mem, uint32_t size, uint32_t base, bool jumpsToo) {
  if (size >= kX86FilterLimit) return;
  if (jumpsToo)
    X86Filter<true>(mem, size, base);
  else
    X86Filter<false>(mem, size, base);
}

constexpr uint8_t kItaniumMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

uint32_t BundleBits(const uint8_t* bundle, uint32_t pos, uint32_t count) {
  return (FilterLoad32(bundle, pos / 8) >> (pos % 8)) & ((1u << count) - 1);
}

void SetBundleBits(uint8_t* bundle, uint32_t pos, uint32_t count, uint32_t value) {
  uint32_t shift = pos % 8;
  uint32_t mask = ((1u << count) - 1) << shift;
  uint32_t word = FilterLoad32(bundle, pos / 8);
  FilterStore32(bundle, pos / 8, (word & ~mask) | ((value << shift) & mask));
}

void ItaniumFilter(uint8_t* mem, uint32_t size, uint32_t position) {
  if (size >= kX86FilterLimit) return;
  uint32_t bundleNumber = position >> 4;
  for (uint32_t p = 0; p + 21 < size; p += 16, bundleNumber++) {
    uint8_t* bundle = mem + p;
    int t = int(bundle[0] & 0x1F) - 16;
    if (t < 0 || kItaniumMasks[t] == 0) continue;
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (!(kItaniumMasks[t] & (1u << slot))) continue;
      uint32_t q = 41 * slot + 5;
      if (BundleBits(bundle, q + 37, 4) != 5) continue;
      uint32_t v = BundleBits(bundle, q + 13, 20);
      SetBundleBits(bundle, q + 13, 20, (v - bundleNumber) & 0xFFFFF);
    }
  }
}

// Channel loops stop at the block size: further channels have no bytes, and
// a hostile channel count must not turn into billions of empty rounds.
uint32_t UsableChannels(uint32_t channels, uint32_t size) {
  return channels < size ? channels : size;
}

void DeltaFilter(uint8_t* mem, uint32_t size, uint32_t channels) {
  FilterStore32(mem, kResultAddress, size);
  if (size >= kDataFilterLimit) return;
  uint32_t s = 0;
  channels = UsableChannels(channels, size);
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint64_t d = uint64_t(size) + c; d < 2ull * size; d += channels) {
      prev = uint8_t(prev - mem[s++]);
      mem[d] = prev;
    }
  }
}

// Row width below 3 or beyond the block: the neighbours above are read with
// the machine's address wrap, so every access stays inside its memory.
void RgbFilter(uint8_t* mem, uint32_t size, uint32_t widthPlus3, uint32_t red) {
  FilterStore32(mem, kResultAddress, size);
  if (size >= kDataFilterLimit) return;
  const int64_t width = int32_t(widthPlus3 - 3);
  uint8_t* out = mem + size;
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      uint32_t predicted = prev;
      int64_t above = int64_t(i) - width;
      if (above >= 3) {
        uint32_t at = uint32_t(uint64_t(size) + uint64_t(above));
        predicted =
            RgbPredict(int(prev), mem[at & kFilterMemoryMask], mem[(at - 3) & kFilterMemoryMask]);
      }
      prev = (predicted - mem[s++]) & 0xFF;
      out[i] = uint8_t(prev);
    }
  }
  for (uint64_t i = red; i + 2 < size; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = uint8_t(out[i] + g);
    out[i + 2] = uint8_t(out[i + 2] + g);
  }
}

void AudioFilter(uint8_t* mem, uint32_t size, uint32_t channels) {
  FilterStore32(mem, kResultAddress, size);
  if (size >= kDataFilterLimit) return;
  uint32_t s = 0;
  channels = UsableChannels(channels, size);
  for (uint32_t c = 0; c < channels; c++) {
    AudioPredictor predictor;
    for (uint64_t i = c; i < size; i += channels) {
      uint32_t x = mem[s++];
      uint32_t value = predictor.predict() - x;
      mem[size + i] = uint8_t(value);
      predictor.update(x, value);
    }
  }
}

void TextCaseFilter(uint8_t* mem, uint32_t size) {
  if (size >= kDataFilterLimit) return;
  uint32_t s = 0, d = size;
  while (s < size) {
    uint8_t c = mem[s++];
    if (c == 2) {
      c = mem[s++];
      if (c != 2) c = uint8_t(c - 32);
    }
    mem[d++] = c;
  }
  FilterStore32(mem, kResultSize, d - size);
  FilterStore32(mem, kResultAddress, size);
}

}  // namespace

uint32_t AudioPredictor::predict() {
  d3 = d2;
  d2 = prevDelta - d1;
  d1 = prevDelta;
  return ((8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3)) >> 3) & 0xFF;
}

void AudioPredictor::update(uint32_t x, uint32_t value) {
  prevDelta = int8_t(uint8_t(value - prevByte));
  prevByte = value;
  int32_t d = int32_t(int8_t(uint8_t(x))) * 8;
  e[0] += uint32_t(std::abs(d));
  e[1] += uint32_t(std::abs(d - d1));
  e[2] += uint32_t(std::abs(d + d1));
  e[3] += uint32_t(std::abs(d - d2));
  e[4] += uint32_t(std::abs(d + d2));
  e[5] += uint32_t(std::abs(d - d3));
  e[6] += uint32_t(std::abs(d + d3));
  if ((n++ & 0x1F) != 0) return;
  int best = 0;
  for (int j = 1; j < 7; j++)
    if (e[j] < e[best]) best = j;
  for (uint32_t& v : e) v = 0;
  switch (best) {
    case 1:
      if (k1 >= -16) k1--;
      break;
    case 2:
      if (k1 < 16) k1++;
      break;
    case 3:
      if (k2 >= -16) k2--;
      break;
    case 4:
      if (k2 < 16) k2++;
      break;
    case 5:
      if (k3 >= -16) k3--;
      break;
    case 6:
      if (k3 < 16) k3++;
      break;
    default:
      break;
  }
}

void RunBuiltinFilter(int number, uint8_t* memory, const uint32_t* r) {
  switch (number) {
    case kBuiltinE8:
      X86Filter(memory, r[4], r[6], false);
      break;
    case kBuiltinE8E9:
      X86Filter(memory, r[4], r[6], true);
      break;
    case kBuiltinItanium:
      ItaniumFilter(memory, r[4], r[6]);
      break;
    case kBuiltinRgb:
      RgbFilter(memory, r[4], r[0], r[1]);
      break;
    case kBuiltinAudio:
      AudioFilter(memory, r[4], r[0]);
      break;
    case kBuiltinDelta:
      DeltaFilter(memory, r[4], r[0]);
      break;
    case kBuiltinTextCase:
      TextCaseFilter(memory, r[4]);
      break;
    default:
      break;
  }
}

}  // namespace voksfx
