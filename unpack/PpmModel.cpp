/*
 * Adapts the context statistics to each coded symbol and starts the model afresh when the arena
 * runs out. After a symbol, finishSymbol in the header either follows a ready successor or calls
 * updateModel, which adds the symbol to the contexts that escaped and builds the next context
 * through createSuccessors. A successor at or below textPos points into the text area, at the byte
 * that came next; one above it is a real context. Failed allocations surface as offset 0 and end
 * in restartModel.
 */
#include "unpack/PpmModel.hpp"

namespace voksfx {

const uint8_t PpmModel::kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

namespace {
const uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
}  // namespace

// The arena must be reserved first, because restartModel writes to it at once. The tables filled
// here depend on no statistics, so restarts leave them alone.
void PpmModel::startModel(int order) {
  escCount = 1;
  maxOrder = order;
  restartModel();
  statsToBinColumn[0] = 0;
  statsToBinColumn[1] = 2;
  std::memset(statsToBinColumn + 2, 4, 9);
  std::memset(statsToBinColumn + 11, 6, 256 - 11);
  int i = 0;
  for (; i < 3; i++) statsToSeeRow[i] = static_cast<uint8_t>(i);
  // Runs grow by one: 3 once, 4 twice, 5 three times. The 253 entries from index 3 end exactly
  // with the run of 24, the last row of seeTable.
  for (int value = 3, left = 1, run = 1; i < 256; i++) {
    statsToSeeRow[i] = static_cast<uint8_t>(value);
    if (--left == 0) {
      left = ++run;
      value++;
    }
  }
  std::memset(highBitFlag, 0, 0x40);
  std::memset(highBitFlag + 0x40, 8, 0x100 - 0x40);
  // A shift of 7 keeps maskedHit from adapting this entry.
  dummySee.shift = 7;
}

void PpmModel::restartModel() {
  restartCount++;
  std::memset(charMask, 0, sizeof charMask);
  memory.reset();
  // Order 5 gives -6, order 64 gives -13. While runLength is negative, binEstimator uses the upper
  // half of its columns.
  initRunLength = -(maxOrder < 12 ? maxOrder : 12) - 1;
  uint32_t root = memory.allocContext();
  minContext = maxContext = root;
  setSuffix(root, 0);
  orderFall = maxOrder;
  setNumStats(root, 256);
  // 256 symbols of frequency 1, plus 1 for the escape.
  setSummFreq(root, 257);
  uint32_t states = memory.allocUnits(128);
  setStats(root, states);
  foundState = states;
  for (int i = 0; i < 256; i++) {
    uint32_t s = states + 6 * i;
    symbol(s) = static_cast<uint8_t>(i);
    freq(s) = 1;
    setSuccessor(s, 0);
  }
  runLength = initRunLength;
  prevSuccess = 0;
  // Row i serves frequency i + 1. For i = 0, k = 0 the start value is 16384 - 15581 / 2 = 8594.
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8)
        binSumm[i][k + m] = static_cast<uint16_t>(kPpmBinScale - kInitBinEscape[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) {
      seeTable[i][k].shift = 3;
      seeTable[i][k].summ = static_cast<uint16_t>((5 * i + 10) << 3);
      seeTable[i][k].count = 4;
    }
}

// A lone state is returned without comparing its symbol, so the caller must know that it matches.
// Otherwise 0 means not found.
uint32_t PpmModel::findState(uint32_t c, uint8_t sym) const {
  uint32_t n = numStats(c);
  if (n == 1) return oneState(c);
  uint32_t p = stats(c);
  for (uint32_t i = 0; i < n; i++, p += 6)
    if (symbol(p) == sym) return p;
  return 0;
}

// Halves the frequencies of c, keeping them in descending order. foundState must lie in c's array
// and is set again at the end, since the states may move.
void PpmModel::rescale(uint32_t c) {
  uint32_t oldNumStats = numStats(c);
  uint32_t first = stats(c);
  for (uint32_t p = foundState; p != first; p -= 6) swapStates(p, p - 6);
  freq(first) += 4;
  setSummFreq(c, summFreq(c) + 4);
  int escFreq = static_cast<int>(summFreq(c)) - freq(first);
  // Rounding up keeps a frequency of 1 alive; only with orderFall 0 can states fall to zero and be
  // dropped.
  int adder = orderFall != 0;
  freq(first) = static_cast<uint8_t>((freq(first) + adder) >> 1);
  uint32_t sum = freq(first);
  uint32_t p = first;
  for (uint32_t i = 1; i < oldNumStats; i++) {
    p += 6;
    escFreq -= freq(p);
    freq(p) = static_cast<uint8_t>((freq(p) + adder) >> 1);
    sum += freq(p);
    if (freq(p) > freq(p - 6)) {
      uint8_t moving[6];
      std::memcpy(moving, at(p), 6);
      uint32_t q = p;
      do {
        std::memcpy(at(q), at(q - 6), 6);
        q -= 6;
      } while (q != first && moving[1] > freq(q - 6));
      std::memcpy(at(q), moving, 6);
    }
  }
  setSummFreq(c, sum);
  // Sorting has gathered the zeros at the end. The scan stops at the first state at the latest,
  // which the added 4 keeps at 2 or more.
  if (freq(p) == 0) {
    uint32_t zeros = 0;
    do {
      zeros++;
      p -= 6;
    } while (freq(p) == 0);
    escFreq += static_cast<int>(zeros);
    uint32_t n = oldNumStats - zeros;
    setNumStats(c, n);
    // The lone state moves into the context record, over summFreq and stats. An escFreq of 5
    // halves twice (5, 2, 1), taking a frequency of 20 to 5.
    if (n == 1) {
      uint8_t only[6];
      std::memcpy(only, at(first), 6);
      do {
        only[1] = static_cast<uint8_t>(only[1] - (only[1] >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      memory.freeUnits(first, static_cast<int>((oldNumStats + 1) >> 1));
      std::memcpy(at(oneState(c)), only, 6);
      foundState = oneState(c);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  setSummFreq(c, summFreq(c) + escFreq);
  // Two 6-byte states fill a unit, so 5 states need 3 units.
  uint32_t n0 = (oldNumStats + 1) >> 1, n1 = (numStats(c) + 1) >> 1;
  if (n0 != n1) setStats(c, memory.shrinkUnits(first, static_cast<int>(n0), static_cast<int>(n1)));
  foundState = stats(c);
}

// Turns a text successor into a chain of one-symbol contexts and returns the longest, or 0 on
// failure. With skip, foundState is left out because the caller links it; a nonzero p1 is the
// state already found in the suffix, which saves a search.
uint32_t PpmModel::createSuccessors(bool skip, uint32_t p1) {
  uint32_t pc = minContext;
  uint32_t upBranch = successor(foundState);
  uint32_t list[kPpmMaxOrder];
  int count = 0;
  uint32_t p = 0;
  bool walk = true;
  if (!skip) {
    list[count++] = foundState;
    if (suffix(pc) == 0) walk = false;
  }
  if (walk) {
    bool haveP = false;
    if (p1 != 0) {
      p = p1;
      pc = suffix(pc);
      haveP = true;
    }
    for (;;) {
      if (!haveP) {
        pc = suffix(pc);
        if (!valid(pc)) return 0;
        p = findState(pc, symbol(foundState));
        if (p == 0) return 0;
      }
      haveP = false;
      // A different successor here is the context already built for this symbol, where the new
      // chain attaches.
      if (successor(p) != upBranch) {
        pc = successor(p);
        break;
      }
      if (count >= kPpmMaxOrder) return 0;
      list[count++] = p;
      if (suffix(pc) == 0) break;
    }
  }
  if (count == 0) return pc;

  uint8_t upSymbol = *at(upBranch);
  uint32_t upSuccessor = upBranch + 1;
  uint8_t upFreq;
  if (numStats(pc) != 1) {
    if (pc <= memory.textPos) return 0;
    uint32_t s = findState(pc, upSymbol);
    if (s == 0) return 0;
    uint32_t cf = freq(s) - 1u;
    uint32_t s0 = summFreq(pc) - numStats(pc) - cf;
    // The escape share keeps s0 at 1 or more; the guard only keeps a damaged
    // model from dividing by zero.
    if (s0 == 0) s0 = 1;
    // With cf = 4 and s0 = 12 this adds 1; with cf = 10 and s0 = 4 it adds 31 / 8 = 3.
    uint32_t extra = 2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / (2 * s0);
    upFreq = static_cast<uint8_t>(1 + extra);
  } else {
    upFreq = freq(oneState(pc));
  }
  // Works from the shortest context to the longest, so each child's suffix exists before it is
  // linked.
  do {
    uint32_t child = memory.allocContext();
    if (child == 0) return 0;
    setNumStats(child, 1);
    uint32_t s = oneState(child);
    symbol(s) = upSymbol;
    freq(s) = upFreq;
    setSuccessor(s, upSuccessor);
    setSuffix(child, pc);
    setSuccessor(list[--count], child);
    pc = child;
  } while (count != 0);
  return pc;
}

void PpmModel::updateModel() {
  uint8_t fs[6];
  std::memcpy(fs, at(foundState), 6);
  uint8_t fsSymbol = fs[0];
  uint32_t fsFreq = fs[1];
  uint32_t fsSuccessor;
  std::memcpy(&fsSuccessor, fs + 2, 4);
  uint32_t p = 0;
  uint32_t pc;
  uint32_t next;
  uint32_t ns, s0;

  if (fsFreq < kPpmMaxFreq / 4 && (pc = suffix(minContext)) != 0) {
    if (numStats(pc) != 1) {
      p = stats(pc);
      if (symbol(p) != fsSymbol) {
        p = findState(pc, fsSymbol);
        if (p == 0) goto restart;
        if (freq(p) >= freq(p - 6)) {
          swapStates(p, p - 6);
          p -= 6;
        }
      }
      // The limit keeps the frequency at 116 or less, so no rescale is needed here.
      if (freq(p) < kPpmMaxFreq - 9) {
        freq(p) += 2;
        setSummFreq(pc, summFreq(pc) + 2);
      }
    } else {
      p = oneState(pc);
      if (freq(p) < 32) freq(p)++;
    }
  }
  if (orderFall == 0) {
    uint32_t created = createSuccessors(true, p);
    setSuccessor(foundState, created);
    minContext = maxContext = created;
    if (created == 0) goto restart;
    return;
  }
  *at(memory.textPos) = fsSymbol;
  memory.textPos++;
  next = memory.textPos;
  if (memory.textPos >= memory.unitsFloor) goto restart;
  if (fsSuccessor != 0) {
    if (fsSuccessor <= memory.textPos) {
      fsSuccessor = createSuccessors(false, p);
      if (fsSuccessor == 0) goto restart;
    }
    // Back at full order, new states can refer to the real context instead of the text.
    if (--orderFall == 0) {
      next = fsSuccessor;
      if (maxContext != minContext) memory.textPos--;
    }
  } else {
    // First use of this state: it gets a text pointer, and coding goes on from minContext.
    setSuccessor(foundState, next);
    fsSuccessor = minContext;
  }

  ns = numStats(minContext);
  s0 = summFreq(minContext) - ns - (fsFreq - 1);
  for (pc = maxContext; pc != minContext; pc = suffix(pc)) {
    if (!valid(pc)) goto restart;
    uint32_t ns1 = numStats(pc);
    if (ns1 != 1) {
      // An even count fills its units, so the new state needs another; an odd count has half a
      // unit free.
      if ((ns1 & 1) == 0) {
        uint32_t grown = memory.expandUnits(stats(pc), static_cast<int>(ns1 >> 1));
        if (grown == 0) goto restart;
        setStats(pc, grown);
      }
      setSummFreq(
          pc, summFreq(pc) + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summFreq(pc) <= 8 * ns1)));
    } else {
      uint32_t block = memory.allocUnits(1);
      if (block == 0) goto restart;
      // Copy before setStats, which overwrites part of the overlaid state.
      std::memcpy(at(block), at(oneState(pc)), 6);
      setStats(pc, block);
      if (freq(block) < kPpmMaxFreq / 4 - 1)
        freq(block) = static_cast<uint8_t>(freq(block) * 2);
      else
        freq(block) = kPpmMaxFreq - 4;
      setSummFreq(pc, freq(block) + initEsc + (ns > 3));
    }
    // The new state inherits a frequency of 1..3 or 4..7. With fsFreq 4, summFreq 20 and s0 10, cf
    // is 208 and sf 30; 208 is not below 180, so it gets 4.
    uint32_t cf = 2 * fsFreq * (summFreq(pc) + 6);
    uint32_t sf = s0 + summFreq(pc);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      setSummFreq(pc, summFreq(pc) + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      setSummFreq(pc, summFreq(pc) + cf);
    }
    uint32_t s = stats(pc) + 6 * ns1;
    setSuccessor(s, next);
    symbol(s) = fsSymbol;
    freq(s) = static_cast<uint8_t>(cf);
    setNumStats(pc, ns1 + 1);
  }
  maxContext = minContext = fsSuccessor;
  __builtin_prefetch(peek(fsSuccessor));
  return;

restart:
  restartModel();
  // Zero tells finishSymbol to call clearMask, which sets escCount back to 1.
  escCount = 0;
}

}  // namespace voksfx
