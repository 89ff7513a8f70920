/*
 * Turns LZ symbols into prefix-coded bits and keeps the state a decoder has after reading them.
 * writeTables has to come first: until it fills the code lengths, each symbol has length 0 and is
 * refused. The symbol methods check that the codes they need exist, send code and extra bits
 * through the BitWriter, and then update the history. EmitTables runs the same steps for counting
 * and for writing, so the size tableBits predicts matches what is written, apart from the padding
 * before it.
 */
#include "tools/lz/LzStreamWriter.hpp"

#include <algorithm>
#include <cstring>

#include "tools/lz/HuffmanLengths.hpp"

namespace voksfx::lz {

void BitWriter::put(uint32_t value, int n) {
  if (n <= 0) return;
  // A shift by 32 is undefined, so a full 32-bit value skips the mask.
  if (n < 32) value &= (1u << n) - 1;
  // At most 7 bits are pending here, so with 32 new ones the 64-bit accumulator holds 39 at most.
  acc = (acc << n) | value;
  fill += n;
  while (fill >= 8) {
    fill -= 8;
    bytes.push_back(static_cast<uint8_t>(acc >> fill));
  }
  acc &= (1u << fill) - 1;
}

void BitWriter::align() {
  if (fill) put(0, 8 - fill);
}

std::vector<uint8_t> BitWriter::take() {
  align();
  std::vector<uint8_t> out;
  out.swap(bytes);
  acc = 0;
  fill = 0;
  return out;
}

namespace {

struct PreSymbol {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

// The pre-code symbols of a set of 404 lengths against base (the previous
// set or zeros): runs of zeros (18, 19), runs repeating the previous length
// (16, 17) and otherwise the difference to the base modulo 16.
void LengthSymbols(const uint8_t* lengths, const uint8_t* base, std::vector<PreSymbol>& out) {
  out.clear();
  for (int i = 0; i < kTableLengths;) {
    // A run of zeros, or of the previous length repeated.
    bool zeros = lengths[i] == 0;
    // A repeat needs a previous length, so index 0 can start a zero run but no repeat run.
    if (zeros || (i > 0 && lengths[i] == lengths[i - 1])) {
      int run = 1;
      while (i + run < kTableLengths && lengths[i + run] == lengths[i] && run < 138) run++;
      uint8_t longRun = zeros ? 19 : 17, shortRun = zeros ? 18 : 16;
      if (run >= 11) {
        // Seven bits hold run - 11, hence the cap of 138 (11 + 127): 20 zeros become symbol 19
        // with extra 9.
        out.push_back({longRun, 7, static_cast<uint8_t>(run - 11)});
        i += run;
        continue;
      }
      // Three bits cover runs of 3 to 10. Shorter ones fall through and are coded length by
      // length.
      if (run >= 3) {
        out.push_back({shortRun, 3, static_cast<uint8_t>(run - 3)});
        i += run;
        continue;
      }
    }
    // Modulo 16 wraps negative differences: length 2 against base 5 gives 13.
    out.push_back({static_cast<uint8_t>((lengths[i] - base[i]) & 15), 0, 0});
    i++;
  }
}

// Writes (or, with out null, only counts) a table set without the alignment.
uint64_t EmitTables(const uint8_t* lengths, const uint8_t* oldLengths, bool deltaBase,
                    BitWriter* out) {
  static const uint8_t kZeros[kTableLengths] = {};
  std::vector<PreSymbol> symbols;
  LengthSymbols(lengths, deltaBase ? oldLengths : kZeros, symbols);
  uint32_t freq[kPreCodeCount] = {};
  for (const PreSymbol& p : symbols) freq[p.symbol]++;
  uint8_t preLengths[kPreCodeCount];
  uint16_t preCodes[kPreCodeCount];
  BuildCodeLengths(freq, kPreCodeCount, 15, preLengths);
  BuildCanonicalCodes(preLengths, kPreCodeCount, preCodes);

  uint64_t total = 0;
  auto put = [&](uint32_t v, int n) {
    total += n;
    if (out) out->put(v, n);
  };
  put(0, 1);  // LZ block
  put(deltaBase ? 1 : 0, 1);
  // Pre-code lengths take 4 bits each, with 15 as an escape: a following 0 means a real length 15,
  // another value n means n + 2 zeros. Five zeros are written as 15, 3; the longest run, 17, as
  // 15, 15.
  for (int i = 0; i < kPreCodeCount;) {
    if (preLengths[i] == 0) {
      int run = 1;
      while (i + run < kPreCodeCount && preLengths[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        put(15, 4);
        put(static_cast<uint32_t>(run - 2), 4);
        i += run;
        continue;
      }
    }
    put(preLengths[i], 4);
    if (preLengths[i] == 15) put(0, 4);
    i++;
  }
  for (const PreSymbol& p : symbols) {
    put(preCodes[p.symbol], preLengths[p.symbol]);
    put(p.extra, p.extraBits);
  }
  return total;
}

}  // namespace

uint64_t LzStreamWriter::tableBits(const uint8_t* lengths, const uint8_t* oldLengths,
                                   bool deltaBase) {
  return EmitTables(lengths, oldLengths, deltaBase, nullptr);
}

void LzStreamWriter::writeTables(const uint8_t* newLengths, bool deltaBase) {
  bits.align();
  // The delta is taken against history.oldLengths, so this must run before the copy below
  // overwrites it.
  EmitTables(newLengths, history.oldLengths, deltaBase, &bits);
  std::memcpy(lengths, newLengths, kTableLengths);
  std::memcpy(history.oldLengths, newLengths, kTableLengths);
  BuildCanonicalCodes(lengths, kMainCount, codes);
  BuildCanonicalCodes(lengths + kDistanceOffset, kDistanceCount, codes + kDistanceOffset);
  BuildCanonicalCodes(lengths + kLowDistanceOffset, kLowDistanceCount, codes + kLowDistanceOffset);
  BuildCanonicalCodes(lengths + kRepeatLengthOffset, kRepeatLengthCount,
                      codes + kRepeatLengthOffset);
  history.tablesValid = true;
  history.lowRepeatValue = history.lowRepeatCount = 0;
}

bool LzStreamWriter::put(int offset, uint32_t s) {
  uint8_t len = lengths[offset + s];
  if (!len) return false;
  bits.put(codes[offset + s], len);
  return true;
}

void LzStreamWriter::pushDistance(uint32_t distance) {
  uint32_t* d = history.recentDistances;
  d[3] = d[2];
  d[2] = d[1];
  d[1] = d[0];
  d[0] = distance;
}

int LzStreamWriter::LengthSlot(uint32_t coded) {
  int k = 27;
  while (kLengthBase[k] > coded) k--;
  return k;
}

// Small values map to themselves, then each power of two has two slots, chosen by the bit below
// the top one: distance 100 gives v = 99, top = 6, next bit 1, slot 13. From 0x20000 slots are
// 0x10000 wide (34 to 47), from 0x100000 they are 0x40000 wide (48 to 59). Distance 0 would wrap,
// so it must be at least 1.
int LzStreamWriter::DistanceSlot(uint32_t distance) {
  uint32_t v = distance - 1;
  if (v < 4) return static_cast<int>(v);
  if (v < 0x20000) {
    int top = 31 - __builtin_clz(v);
    return 2 * top + static_cast<int>((v >> (top - 1)) & 1);
  }
  if (v < 0x100000) return 34 + static_cast<int>((v - 0x20000) >> 16);
  return 48 + static_cast<int>((v - 0x100000) >> 18);
}

int LzStreamWriter::ShortSlot(uint32_t distance) {
  int k = 7;
  while (kShortBase[k] > distance - 1) k--;
  return k;
}

bool LzStreamWriter::symbol(uint32_t s) { return s < kMainCount && put(0, s); }

bool LzStreamWriter::literal(uint8_t byte) { return put(0, byte); }

bool LzStreamWriter::lastMatch() { return put(0, kLastMatch); }

bool LzStreamWriter::repeatMatch(int index, uint32_t length) {
  if (index < 0 || index > 3 || length < 2 || length > 257) return false;
  int k = LengthSlot(length - 2);
  // Both codes are checked before the first put, so a refusal leaves no half-written match.
  if (!lengths[kRepeatFirst + index] || !lengths[kRepeatLengthOffset + k]) return false;
  put(0, kRepeatFirst + index);
  put(kRepeatLengthOffset, k);
  bits.put(length - 2 - kLengthBase[k], kLengthBits[k]);
  uint32_t* d = history.recentDistances;
  uint32_t distance = d[index];
  // Moves the used distance to the front: index 2 turns a, b, c, d into c, a, b, d.
  for (int i = index; i > 0; i--) d[i] = d[i - 1];
  d[0] = distance;
  history.lastMatchDistance = distance;
  history.lastMatchLength = length;
  return true;
}

bool LzStreamWriter::shortMatch(uint32_t distance) {
  if (distance < 1 || distance > 256) return false;
  int k = ShortSlot(distance);
  if (!put(0, kShortFirst + k)) return false;
  bits.put(distance - 1 - kShortBase[k], kShortBits[k]);
  pushDistance(distance);
  history.lastMatchDistance = distance;
  history.lastMatchLength = 2;
  return true;
}

bool LzStreamWriter::longMatch(uint32_t length, uint32_t distance, bool startLowRepeat) {
  if (distance < 1 || distance > 0x400000) return false;
  // The decoder adds the bonus back, so it is taken off here: length 10 at distance 0x2000 is
  // coded as 6.
  uint32_t bonus = LengthBonus(distance);
  if (length < 3 + bonus || length - 3 - bonus > 255) return false;
  uint32_t coded = length - 3 - bonus;
  int k = LengthSlot(coded);
  int slot = DistanceSlot(distance);
  uint32_t extra = distance - 1 - kDistance.base[slot];
  int extraBits = kDistance.bits[slot];
  bool lowPart = extraBits && slot >= 10;
  bool lowSymbol = lowPart && history.lowRepeatCount == 0;
  uint32_t low = startLowRepeat ? kLowRepeatSymbol : (extra & 15);
  if (!lengths[kLongFirst + k] || !lengths[kDistanceOffset + slot] ||
      (lowSymbol && !lengths[kLowDistanceOffset + low]))
    return false;

  put(0, kLongFirst + k);
  bits.put(coded - kLengthBase[k], kLengthBits[k]);
  put(kDistanceOffset, slot);
  uint32_t decoded = kDistance.base[slot] + 1;
  if (extraBits) {
    if (slot <= 9) {
      bits.put(extra, extraBits);
      decoded += extra;
    } else {
      if (extraBits > 4) bits.put(extra >> 4, extraBits - 4);
      decoded += extra & ~15u;
      if (history.lowRepeatCount > 0) {
        history.lowRepeatCount--;
        decoded += history.lowRepeatValue;
      } else if (startLowRepeat) {
        put(kLowDistanceOffset, kLowRepeatSymbol);
        history.lowRepeatCount = kLowRepeatCount;
        decoded += history.lowRepeatValue;
      } else {
        put(kLowDistanceOffset, low);
        history.lowRepeatValue = static_cast<int32_t>(low);
        decoded += low;
      }
    }
  }
  // What the decoder will have: the distance it decodes and its lengthening.
  uint32_t decodedLength = coded + 3 + LengthBonus(decoded);
  // The history must hold these values, not the arguments, since a pending repeat can change both.
  // Asked for 0x2000 with low value 3 pending, the decoder gets 0x1FF4, which is below the first
  // lengthening limit, so the match is one byte shorter than requested.
  pushDistance(decoded);
  history.lastMatchDistance = decoded;
  history.lastMatchLength = decodedLength;
  return true;
}

bool LzStreamWriter::newTablesFollow() {
  if (!put(0, kEndOfBlock)) return false;
  bits.put(1, 1);
  history.tablesValid = false;
  return true;
}

bool LzStreamWriter::endOfFile(bool newTablesNext) {
  if (!put(0, kEndOfBlock)) return false;
  bits.put(0, 1);
  bits.put(newTablesNext ? 1 : 0, 1);
  // The tables outlive the file unless a new set was announced, so a following file may keep using
  // them.
  history.tablesValid = !newTablesNext;
  bits.align();
  return true;
}

}  // namespace voksfx::lz
