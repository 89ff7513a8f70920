/*
 * Codes symbols into PPM blocks by running the context model and a range encoder in step. A block
 * is startBlock, then encodeSymbol for each byte, then flush. encodeSymbol gets the symbol's
 * interval from the current context, escaping to suffix contexts until one holds the symbol. Each
 * interval narrows low and range, and normalize moves the settled bytes to the output.
 */
#include "tools/ppm/PpmEncoder.hpp"

namespace voksfx {

namespace {
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;
}  // namespace

bool PpmEncoder::isValidOrder(int order) {
  if (order >= 2 && order <= 16) return true;
  return order >= 19 && order <= 64 && (order - 16) % 3 == 0;
}

bool PpmEncoder::startBlock(std::vector<uint8_t>* output, bool restart, int order, int megabytes,
                            int newEscape) {
  if (restart) {
    if (!isValidOrder(order) || megabytes < 1 || megabytes > 256) return false;
  } else if (!model.memory.hasMemory() || model.minContext == 0) {
    return false;
  }
  if (newEscape > 255) return false;
  out = output;
  uint8_t flags = 0x80;
  if (restart) {
    // Orders 2..16 become 1..15 and the steps of 3 become 16..31: 19 gives 16 + 1 - 1 = 16, 64
    // gives 31. Order 6 makes the flag byte 0xA5.
    int code = order <= 16 ? order - 1 : 16 + (order - 16) / 3 - 1;
    flags = static_cast<uint8_t>(flags | 0x20 | code);
  }
  if (newEscape >= 0) flags |= 0x40;
  out->push_back(flags);
  if (restart) out->push_back(static_cast<uint8_t>(megabytes - 1));
  if (newEscape >= 0) out->push_back(static_cast<uint8_t>(newEscape));
  low = 0;
  range = 0xFFFFFFFF;
  if (restart) {
    if (!model.memory.reserve(static_cast<uint32_t>(megabytes))) return false;
    model.startModel(order);
  }
  return true;
}

void PpmEncoder::normalize() {
  for (;;) {
    if ((low ^ (low + range)) >= kTop) {
      if (range >= kBottom) return;
      // The interval straddles a change of the top byte but is too narrow to go on, so it is cut
      // to end there. With low 0x12FFFFF0 and range 0x100, range becomes 0x10 and 0x12 can go out
      // with no carry to follow.
      range = (0 - low) & (kBottom - 1);
    }
    out->push_back(static_cast<uint8_t>(low >> 24));
    range <<= 8;
    low <<= 8;
  }
}

void PpmEncoder::encode(const PpmInterval& iv) {
  range /= iv.scale;
  low += range * iv.lowCount;
  range *= iv.highCount - iv.lowCount;
  normalize();
}

void PpmEncoder::encodeBinary(const PpmInterval& iv) {
  // normalize returns only with range at 32768 or more, so dividing by the fixed total of 1 << 14
  // leaves at least 2.
  range >>= 14;
  low += range * iv.lowCount;
  range *= iv.highCount - iv.lowCount;
  normalize();
}

void PpmEncoder::flush() {
  // The decoder reads four bytes ahead when a block starts; these four let it end exactly behind
  // the block.
  for (int i = 0; i < 4; i++) {
    out->push_back(static_cast<uint8_t>(low >> 24));
    low <<= 8;
  }
}

bool PpmEncoder::encodeSymbol(uint8_t sym) {
  PpmModel& m = model;
  uint32_t c = m.minContext;
  if (!m.valid(c)) return false;
  PpmInterval iv;
  if (m.numStats(c) != 1) {
    uint32_t p = m.stats(c);
    iv.scale = m.summFreq(c);
    // A step of 0 would leave an empty interval that no decoder could tell apart.
    if (iv.scale == 0 || range / iv.scale == 0) return false;
    if (m.symbol(p) == sym) {
      m.firstHit(c, p, iv);
    } else {
      if (m.foundState == 0) return false;
      m.prevSuccess = 0;
      uint32_t n = m.numStats(c);
      uint32_t sum = m.freq(p);
      bool found = false;
      for (uint32_t i = 1; i < n; i++) {
        p += 6;
        if (m.symbol(p) == sym) {
          iv.lowCount = sum;
          iv.highCount = sum + m.freq(p);
          m.laterHit(c, p);
          found = true;
          break;
        }
        sum += m.freq(p);
      }
      if (!found) m.multiEscape(c, sum, iv);
    }
    encode(iv);
  } else {
    if (m.foundState == 0 || !m.valid(m.suffix(c))) return false;
    uint16_t* b = m.binEstimator(c);
    if (m.symbol(PpmModel::oneState(c)) == sym)
      m.binHit(c, b, iv);
    else
      m.binMiss(c, b, iv);
    encodeBinary(iv);
  }

  uint32_t list[256];
  while (m.foundState == 0) {
    if (!m.escapeToSuffix()) return false;
    c = m.minContext;
    int d = static_cast<int>(m.numStats(c)) - m.numMasked;
    if (d <= 0) return false;
    PpmSee* e = m.maskedEstimator(c, d, iv);
    if (e == nullptr) return false;
    uint32_t h;
    if (m.collectUnmasked(c, d, list, &h) != d) return false;
    // The unmasked symbols share 0..h and the escape takes the rest: h = 30 with an escape share
    // of 5 gives scale 35 and the escape 30..35.
    iv.scale += h;
    if (range / iv.scale == 0) return false;
    int hit = -1;
    uint32_t sum = 0;
    for (int i = 0; i < d; i++) {
      if (m.symbol(list[i]) == sym) {
        hit = i;
        break;
      }
      sum += m.freq(list[i]);
    }
    if (hit >= 0) {
      iv.lowCount = sum;
      iv.highCount = sum + m.freq(list[hit]);
      m.maskedHit(c, e, list[hit]);
    } else {
      iv.lowCount = h;
      iv.highCount = iv.scale;
      m.maskedEscape(c, e, list, d, iv);
    }
    encode(iv);
  }
  m.finishSymbol();
  return true;
}

}  // namespace voksfx
