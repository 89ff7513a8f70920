#include "unpack/PpmDecoder.hpp"

#include "platform/BuildLimits.hpp"
#include "platform/Memory.hpp"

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
    megabytes &= build::kPpmArenaMegabytesMask;
    if (!model.memory.reserve(static_cast<uint32_t>(megabytes) + 1)) ReportOutOfMemory();
    model.startModel(order);
  }
  return model.minContext != 0;
}

namespace {

// The range decoder's registers. Symbols are decoded on a local copy, which
// the compiler keeps in registers: the model's byte stores into the arena
// would otherwise force it to reload the members after each one.
struct RangeCoder {
  uint32_t low, code, range;
  PpmByteSource* source;

  void normalize() {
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
  // The count of the next symbol in [0, scale); scale is at least 1.
  uint32_t count(uint32_t scale) {
    range /= scale;
    return (code - low) / range;
  }
  void narrow(const PpmInterval& iv) {
    low += range * iv.lowCount;
    range *= iv.highCount - iv.lowCount;
  }
};

// One symbol 0..255, or -1 when the model is found inconsistent.
[[gnu::always_inline]] inline int DecodeOne(PpmModel& m, RangeCoder& rc) {
  uint32_t c = m.minContext;
  if (!m.valid(c)) return -1;
  PpmInterval iv;
  if (m.numStats(c) != 1) {
    uint32_t p = m.stats(c);
    if (!m.valid(p)) return -1;
    // The first state is the likely one: start fetching its successor. An
    // escape and the model update both read the suffix.
    __builtin_prefetch(m.peek(m.suffix(c)));
    __builtin_prefetch(m.peek(m.successor(p)));
    iv.scale = m.summFreq(c);
    if (iv.scale == 0 || rc.range < iv.scale) return -1;
    uint32_t count = rc.count(iv.scale);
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
    __builtin_prefetch(m.peek(m.successor(PpmModel::oneState(c))));
    if (m.foundState == 0 || !m.valid(m.suffix(c))) return -1;
    // The estimator tables take a state frequency of 1..128 and a suffix of
    // 1..256 symbols. A context the model built from bytes of its text area
    // (a damaged stream can lead it there) may hold anything.
    if (m.freq(PpmModel::oneState(c)) - 1u >= 128 || m.numStats(m.suffix(c)) - 1u >= 256) return -1;
    uint16_t* b = m.binEstimator(c);
    rc.range >>= 14;
    if ((rc.code - rc.low) / rc.range < *b)
      m.binHit(c, b, iv);
    else
      m.binMiss(c, b, iv);
  }
  rc.narrow(iv);

  uint32_t list[256];
  while (m.foundState == 0) {
    rc.normalize();
    if (!m.escapeToSuffix()) return -1;
    c = m.minContext;
    int d = static_cast<int>(m.numStats(c)) - m.numMasked;
    if (d <= 0 || d > 256 || !m.valid(m.stats(c))) return -1;
    PpmSee* e = m.maskedEstimator(c, d, iv);
    if (e == nullptr) return -1;
    uint32_t h;
    if (m.collectUnmasked(c, d, list, &h) != d) return -1;
    iv.scale += h;
    if (rc.range < iv.scale) return -1;
    uint32_t count = rc.count(iv.scale);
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
    rc.narrow(iv);
  }
  int sym = m.symbol(m.foundState);
  m.finishSymbol();
  rc.normalize();
  return sym;
}

}  // namespace

int PpmDecoder::decodeSymbol() {
  RangeCoder rc{low, code, range, source};
  int sym = DecodeOne(model, rc);
  low = rc.low;
  code = rc.code;
  range = rc.range;
  return sym;
}

int PpmDecoder::decodeLiterals(uint8_t* window, uint32_t& pos, uint32_t mask, uint32_t count,
                               int stopSymbol, const int32_t& inputPos, const int32_t& inputMark) {
  RangeCoder rc{low, code, range, source};
  uint32_t wp = pos;
  int sym = kLiteralsDone;
  while (count != 0) {
    int s = DecodeOne(model, rc);
    if (s < 0 || s == stopSymbol) {
      sym = s;
      break;
    }
    window[wp] = static_cast<uint8_t>(s);
    wp = (wp + 1) & mask;
    if (--count == 0 || inputPos > inputMark) break;
  }
  pos = wp;
  low = rc.low;
  code = rc.code;
  range = rc.range;
  return sym;
}

}  // namespace voksfx
