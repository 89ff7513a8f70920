#pragma once
// The context model of the PPM coder, shared by the decoder (unpack/) and the
// encoder (tools/ppm/). It owns the arena and every statistic; the coders only
// turn the intervals it produces into bits and back.
//
// Arena records (all references are 32-bit arena offsets):
//   state (6 bytes):    symbol u8 @0, freq u8 @1, successor u32 @2
//   context (12 bytes): numStats u16 @0, summFreq u16 @2, stats u32 @4,
//                       suffix u32 @8; with one symbol its state overlays
//                       summFreq and stats (symbol @2, freq @3, successor @4).

#include <cstdint>
#include <cstring>

#include "platform/BuildLimits.hpp"
#include "unpack/PpmMemory.hpp"

namespace voksfx {

struct PpmSee {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
};

// What the model asks the coder to code: [lowCount, highCount) of scale.
struct PpmInterval {
  uint32_t lowCount = 0;
  uint32_t highCount = 0;
  uint32_t scale = 0;
};

constexpr int kPpmMaxFreq = 124;
constexpr uint32_t kPpmBinScale = 1u << 14;
constexpr int kPpmMaxOrder = 64;

class PpmModel {
 public:
  PpmModel() = default;
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Arena access.
  uint8_t* at(uint32_t a) const { return memory.at(a); }
  const uint8_t* peek(uint32_t a) const { return memory.peek(a); }
  uint32_t load32(uint32_t a) const {
    uint32_t v;
    std::memcpy(&v, at(a), 4);
    return v;
  }
  void store32(uint32_t a, uint32_t v) { std::memcpy(at(a), &v, 4); }
  uint16_t load16(uint32_t a) const {
    uint16_t v;
    std::memcpy(&v, at(a), 2);
    return v;
  }
  void store16(uint32_t a, uint16_t v) { std::memcpy(at(a), &v, 2); }

  // States.
  uint8_t& symbol(uint32_t s) const { return at(s)[0]; }
  uint8_t& freq(uint32_t s) const { return at(s)[1]; }
  uint32_t successor(uint32_t s) const { return load32(s + 2); }
  void setSuccessor(uint32_t s, uint32_t v) { store32(s + 2, v); }
  // Both states are read before either is written, so the copies are plain
  // fixed-size moves that the compiler keeps inline.
  void swapStates(uint32_t a, uint32_t b) {
    uint8_t ta[6], tb[6];
    std::memcpy(ta, at(a), 6);
    std::memcpy(tb, at(b), 6);
    std::memcpy(at(a), tb, 6);
    std::memcpy(at(b), ta, 6);
  }

  // Contexts.
  uint32_t numStats(uint32_t c) const { return load16(c); }
  void setNumStats(uint32_t c, uint32_t n) { store16(c, static_cast<uint16_t>(n)); }
  uint32_t summFreq(uint32_t c) const { return load16(c + 2); }
  void setSummFreq(uint32_t c, uint32_t v) { store16(c + 2, static_cast<uint16_t>(v)); }
  uint32_t stats(uint32_t c) const { return load32(c + 4); }
  void setStats(uint32_t c, uint32_t v) { store32(c + 4, v); }
  uint32_t suffix(uint32_t c) const { return load32(c + 8); }
  void setSuffix(uint32_t c, uint32_t v) { store32(c + 8, v); }
  static uint32_t oneState(uint32_t c) { return c + 2; }

  bool valid(uint32_t a) const { return memory.isUnitAddress(a); }

  // Model life.
  void startModel(int order);
  void restartModel();
  void clearMask() {
    escCount = 1;
    std::memset(charMask, 0, sizeof charMask);
  }

  // Steps of coding one symbol. The coder calls them in this order:
  // binary context: binEstimator, then binHit or binMiss;
  // multi-symbol context: firstHit, laterHit or multiEscape;
  // after an escape (per suffix): maskedEstimator, collect the unmasked
  // states, then maskedHit or maskedEscape; at the end finishSymbol.
  uint16_t* binEstimator(uint32_t c) {
    uint32_t s = oneState(c);
    highBitsFlag = highBitFlag[symbol(foundState)];
    return &binSumm[freq(s) - 1][prevSuccess + statsToBinColumn[numStats(suffix(c)) - 1] +
                                 highBitsFlag + 2 * highBitFlag[symbol(s)] +
                                 ((runLength >> 26) & 0x20)];
  }
  void binHit(uint32_t c, uint16_t* b, PpmInterval& iv) {
    uint32_t s = oneState(c);
    foundState = s;
    if (freq(s) < 128) freq(s)++;
    iv.lowCount = 0;
    iv.highCount = *b;
    *b = static_cast<uint16_t>(*b + 128 - ((*b + 32) >> 7));
    prevSuccess = 1;
    runLength++;
  }
  void binMiss(uint32_t c, uint16_t* b, PpmInterval& iv) {
    uint32_t s = oneState(c);
    iv.lowCount = *b;
    *b = static_cast<uint16_t>(*b - ((*b + 32) >> 7));
    iv.highCount = kPpmBinScale;
    initEsc = kExpEscape[*b >> 10];
    numMasked = 1;
    charMask[symbol(s)] = escCount;
    prevSuccess = 0;
    foundState = 0;
  }

  // The first state of a multi-symbol context was coded (highCount = its freq).
  void firstHit(uint32_t c, uint32_t p, PpmInterval& iv) {
    iv.highCount = freq(p);
    prevSuccess = 2 * iv.highCount > iv.scale;
    runLength += prevSuccess;
    foundState = p;
    freq(p) += 4;
    setSummFreq(c, summFreq(c) + 4);
    if (freq(p) > kPpmMaxFreq) rescale(c);
    iv.lowCount = 0;
  }
  // A later state p of a multi-symbol context was coded.
  void laterHit(uint32_t c, uint32_t p) {
    foundState = p;
    freq(p) += 4;
    setSummFreq(c, summFreq(c) + 4);
    if (freq(p) > freq(p - 6)) {
      swapStates(p, p - 6);
      foundState = p - 6;
      if (freq(p - 6) > kPpmMaxFreq) rescale(c);
    }
  }
  // No state of a multi-symbol context matched: every symbol gets masked.
  void multiEscape(uint32_t c, uint32_t totalFreq, PpmInterval& iv) {
    highBitsFlag = highBitFlag[symbol(foundState)];
    iv.lowCount = totalFreq;
    iv.highCount = iv.scale;
    uint32_t n = numStats(c);
    uint32_t p = stats(c);
    for (uint32_t i = 0; i < n; i++, p += 6) charMask[symbol(p)] = escCount;
    numMasked = static_cast<int>(n);
    foundState = 0;
  }

  // Escape estimate of context c with d unmasked symbols; sets iv.scale.
  // Returns null when c's suffix is unusable (only in an inconsistent model).
  PpmSee* maskedEstimator(uint32_t c, int d, PpmInterval& iv) {
    uint32_t n = numStats(c);
    if (n == 256) {
      iv.scale = 1;
      return &dummySee;
    }
    uint32_t sfx = suffix(c);
    if (!valid(sfx)) return nullptr;
    PpmSee* e = &seeTable[statsToSeeRow[d - 1]]
                         [(d < static_cast<int>(numStats(sfx)) - static_cast<int>(n)) +
                          2 * (summFreq(c) < 11 * n) + 4 * (numMasked > d) + highBitsFlag];
    uint32_t r = e->summ >> e->shift;
    e->summ = static_cast<uint16_t>(e->summ - r);
    iv.scale = r + (r == 0);
    return e;
  }
  // Collects the first d unmasked states of c into list (at most 256);
  // returns how many and their freq sum in *sum. Masked and unmasked states
  // mix unpredictably, so the scan has no branch on the mask: every state is
  // written to the list and kept only when it is unmasked. A context holds
  // more than d unmasked states only when rescaling dropped symbols that its
  // children still have; the scan is then repeated, stopping after d.
  int collectUnmasked(uint32_t c, int d, uint32_t* list, uint32_t* sum) const {
    const uint32_t n = numStats(c);
    if (n > 256) return 0;
    const uint32_t first = stats(c);
    if constexpr (build::kCheckPpmArenaAccesses) memory.checkRange(first, 6 * n);
    const uint8_t* p = at(first);
    const uint8_t* const end = p + 6 * n;
    const uint8_t esc = escCount;
    uint32_t found = 0, h = 0, a = first;
    for (; p != end; p += 6, a += 6) {
      uint32_t unmasked = charMask[p[0]] != esc;
      list[found] = a;
      found += unmasked;
      h += p[1] & (0u - unmasked);
    }
    if (found > static_cast<uint32_t>(d)) {
      found = 0;
      h = 0;
      p = at(first);
      for (a = first; found < static_cast<uint32_t>(d); p += 6, a += 6) {
        if (charMask[p[0]] != esc) {
          list[found++] = a;
          h += p[1];
        }
      }
    }
    *sum = h;
    return static_cast<int>(found);
  }
  void maskedHit(uint32_t c, PpmSee* e, uint32_t p) {
    if (e->shift < 7 && --e->count == 0) {
      e->summ = static_cast<uint16_t>(e->summ * 2);
      e->count = static_cast<uint8_t>(3 << e->shift++);
    }
    foundState = p;
    freq(p) += 4;
    setSummFreq(c, summFreq(c) + 4);
    if (freq(p) > kPpmMaxFreq) rescale(c);
    escCount++;
    runLength = initRunLength;
  }
  void maskedEscape(uint32_t c, PpmSee* e, const uint32_t* list, int count, PpmInterval& iv) {
    for (int i = 0; i < count; i++) charMask[symbol(list[i])] = escCount;
    e->summ = static_cast<uint16_t>(e->summ + iv.scale);
    numMasked = static_cast<int>(numStats(c));
  }
  // Moves minContext to the next suffix that has unmasked symbols; false when
  // the chain leaves the arena (the root was exhausted or the model is broken).
  bool escapeToSuffix() {
    do {
      orderFall++;
      minContext = suffix(minContext);
      if (!valid(minContext)) return false;
    } while (static_cast<int>(numStats(minContext)) == numMasked);
    return true;
  }
  // After the symbol of foundState was coded: follow or grow the model.
  void finishSymbol() {
    uint32_t next = successor(foundState);
    if (orderFall == 0 && next > memory.textPos) {
      minContext = maxContext = next;
      __builtin_prefetch(peek(next));
    } else {
      updateModel();
      if (escCount == 0) clearMask();
    }
  }

  PpmMemory memory;
  PpmSee seeTable[25][16] = {};
  PpmSee dummySee = {};
  uint32_t minContext = 0, maxContext = 0;
  uint32_t foundState = 0;
  int numMasked = 0;
  int initEsc = 0;
  int orderFall = 0;
  int maxOrder = 0;
  int runLength = 0, initRunLength = 0;
  uint8_t charMask[256] = {};
  uint8_t statsToSeeRow[256] = {};
  uint8_t statsToBinColumn[256] = {};
  uint8_t highBitFlag[256] = {};
  uint8_t escCount = 0;
  uint8_t prevSuccess = 0;
  uint8_t highBitsFlag = 0;
  uint16_t binSumm[128][64] = {};
  // Number of model restarts since construction (tests and tools look at it).
  uint32_t restartCount = 0;

  static const uint8_t kExpEscape[16];

 private:
  void rescale(uint32_t c);
  void updateModel();
  uint32_t createSuccessors(bool skip, uint32_t p1);
  uint32_t findState(uint32_t c, uint8_t sym) const;
};

}  // namespace voksfx
