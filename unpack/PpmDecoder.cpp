#include "unpack/PpmDecoder.hpp"

#include "session/SfxSession.hpp"

namespace voksfx {

namespace {
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;
}  // namespace

bool PpmDecoder::startBlock(PpmByteSource& in, int& escape) {
  source = &in;
  int flags = in.nextByte();
  bool reset = (flags & 0x20) != 0;
  int megabytes = 0;
  if (reset)
    megabytes = in.nextByte();
  else if (!model.memory.hasMemory())
    return false;
  if (flags & 0x40) escape = in.nextByte();
  low = 0;
  code = 0;
  range = 0xFFFFFFFF;
  for (int i = 0; i < 4; i++) code = (code << 8) | in.nextByte();
  if (reset) {
    int order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      model.memory.release();
      model.minContext = model.maxContext = model.foundState = 0;
      return false;
    }
    if (!model.memory.reserve(static_cast<uint32_t>(megabytes) + 1)) Session().errors.memoryError();
    model.startModel(order);
  }
  return model.minContext != 0;
}

void PpmDecoder::normalize() {
  for (;;) {
    if ((low ^ (low + range)) >= kTop) {
      if (range >= kBottom) return;
      range = (0 - low) & (kBottom - 1);
    }
    code = (code << 8) | source->nextByte();
    range <<= 8;
    low <<= 8;
  }
}

int PpmDecoder::decodeSymbol() {
  PpmModel& m = model;
  uint32_t c = m.minContext;
  if (!m.valid(c)) return -1;
  PpmInterval iv;
  if (m.numStats(c) != 1) {
    uint32_t p = m.stats(c);
    if (!m.valid(p)) return -1;
    __builtin_prefetch(m.at(m.successor(p)));
    iv.scale = m.summFreq(c);
    if (iv.scale == 0 || range / iv.scale == 0) return -1;
    range /= iv.scale;
    uint32_t count = (code - low) / range;
    if (count >= iv.scale) return -1;
    uint32_t sum = m.freq(p);
    if (count < sum) {
      m.firstHit(c, p, iv);
    } else {
      if (m.foundState == 0) return -1;
      m.prevSuccess = 0;
      uint32_t n = m.numStats(c);
      bool found = false;
      for (uint32_t i = 1; i < n; i++) {
        p += 6;
        sum += m.freq(p);
        if (sum > count) {
          iv.lowCount = sum - m.freq(p);
          iv.highCount = sum;
          m.laterHit(c, p);
          found = true;
          break;
        }
      }
      if (!found) m.multiEscape(c, sum, iv);
    }
  } else {
    __builtin_prefetch(m.at(m.successor(PpmModel::oneState(c))));
    if (m.foundState == 0 || !m.valid(m.suffix(c))) return -1;
    uint16_t* b = m.binEstimator(c);
    range >>= 14;
    if ((code - low) / range < *b)
      m.binHit(c, b, iv);
    else
      m.binMiss(c, b, iv);
  }
  low += range * iv.lowCount;
  range *= iv.highCount - iv.lowCount;

  uint32_t list[256];
  while (m.foundState == 0) {
    normalize();
    if (!m.escapeToSuffix()) return -1;
    c = m.minContext;
    int d = static_cast<int>(m.numStats(c)) - m.numMasked;
    if (d <= 0 || !m.valid(m.stats(c))) return -1;
    PpmSee* e = m.maskedEstimator(c, d, iv);
    if (e == nullptr) return -1;
    uint32_t h;
    if (m.collectUnmasked(c, d, list, &h) != d) return -1;
    iv.scale += h;
    if (range / iv.scale == 0) return -1;
    range /= iv.scale;
    uint32_t count = (code - low) / range;
    if (count >= iv.scale) return -1;
    if (count < h) {
      uint32_t sum = 0;
      int i = 0;
      for (;; i++) {
        sum += m.freq(list[i]);
        if (sum > count) break;
      }
      iv.lowCount = sum - m.freq(list[i]);
      iv.highCount = sum;
      m.maskedHit(c, e, list[i]);
    } else {
      iv.lowCount = h;
      iv.highCount = iv.scale;
      m.maskedEscape(c, e, list, d, iv);
    }
    low += range * iv.lowCount;
    range *= iv.highCount - iv.lowCount;
  }
  int sym = m.symbol(m.foundState);
  m.finishSymbol();
  normalize();
  return sym;
}

}  // namespace voksfx
