#include "tools/lz/LzCompressor.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "tools/lz/HuffmanLengths.hpp"
#include "unpack/LzTables.hpp"

namespace voksfx::lz {

namespace {

constexpr uint32_t kWin = lz::kWindowSize;
// Room for a full history and piece, and for small streams behind them.
constexpr uint32_t kBuf =
    uint32_t(LzCompressor::kHistorySize + LzCompressor::kPieceSize) + (1u << 20);
constexpr int kHashBits = 20;   // chains of four-byte prefixes
constexpr int kHash3Bits = 16;  // latest position of each three-byte prefix
// Tokens a table set covers at most: the lazy parser's, and the optimal
// parser's, whose prices follow the tables and so gain from fresher ones.
constexpr size_t kChunkTokens = 0x4000, kOptimalChunkTokens = 0x2000;
// New table sets lean on the symbols of about this many recent tokens; the
// statistics behind them fade by half over kHistoryHalfLife tokens.
constexpr double kHistoryTokens = 1000, kHistoryHalfLife = 16384;
constexpr uint32_t kMaxLong = 258;  // coded length limit; the copy may add up to 2
constexpr uint32_t kMaxRepeat = 257;
constexpr uint8_t kNoLow = 0xFF;

inline uint32_t Hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}
inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHash3Bits);
}
inline uint32_t Hash2(const uint8_t* p) { return p[0] | (p[1] << 8); }

struct LevelParams {
  int chain, nice, lazy;
  bool optimal;
};
constexpr LevelParams kLevels[5] = {{4, 16, 0, false},
                                    {12, 48, 1, false},
                                    {32, 128, 1, false},
                                    {96, 258, 2, false},
                                    {128, 200, 0, true}};
// Positions one optimal parse looks at before it settles its path.
constexpr uint32_t kOptimalBlock = 0x1000;
constexpr int32_t kUnreached = INT32_MAX;
// Once a match this long is found, the rest of the chain is searched less.
constexpr uint32_t kGoodLength = 32;

}  // namespace

LzCompressor::LzCompressor(int level) {
  level = std::clamp(level, 1, 5);
  chainDepth = kLevels[level - 1].chain;
  niceLength = kLevels[level - 1].nice;
  lazySteps = kLevels[level - 1].lazy;
  optimal = kLevels[level - 1].optimal;
  if (optimal) nodes.resize(kOptimalBlock + kMaxLong + 8);
  buf.assign(kBuf + 16, 0);
  head.assign(1u << kHashBits, -1);
  head2.assign(1u << 16, -1);
  head3.assign(1u << kHash3Bits, -1);
  // Level 5 keeps a binary tree of the four-byte prefixes (two links a
  // position, in prev), the others a chain.
  prev.assign(optimal ? 2 * kWin : kWin, -1);
  startStream();
}

void LzCompressor::clearTables() {
  // Positions start again at the front of the buffer; the links need no
  // clearing, as a position's links are written when it is inserted.
  std::fill(head.begin(), head.end(), -1);
  std::fill(head2.begin(), head2.end(), -1);
  std::fill(head3.begin(), head3.end(), -1);
  filled = pos = inserted = minPos = 0;
}

void LzCompressor::startStream() {
  writer.history = LzHistory();
  writer.bits.take();
  std::memset(recent, 0, sizeof(recent));
  lastDistance = lastLength = 0;
  std::fill(std::begin(seen), std::end(seen), 0.0);
  tokens.clear();
  records.clear();
  updatePrices();
}

void LzCompressor::startPiece(const uint8_t* history, size_t historySize) {
  historySize = std::min(historySize, kHistorySize);
  // The history may come from this buffer (compress cuts its own stream).
  const uint8_t* b = buf.data();
  const bool inside = history >= b && history < b + buf.size();
  if (filled + historySize + kPieceSize > kBuf) {
    const size_t from = inside ? size_t(history - b) : 0;
    clearTables();
    if (inside) {
      std::memmove(buf.data(), buf.data() + from, historySize);
      history = buf.data();
    }
  }
  // Nothing before the history is matched: earlier pieces and streams in the
  // buffer are out of reach, whatever their positions left in the tables.
  minPos = filled;
  if (historySize && history != buf.data() + filled)
    std::memmove(buf.data() + filled, history, historySize);
  filled += uint32_t(historySize);
  inserted = minPos;
  insertUpTo(filled);
  pos = filled;
  // The decoder's distance history and tables at the cut are those of the
  // piece before, which this piece does not know: it starts without them.
  startStream();
  oldLengthsKnown = historySize == 0;
}

void LzCompressor::updatePrices() {
  const uint8_t* len = writer.currentLengths();
  if (!writer.history.tablesValid) {
    // No statistics yet: rough costs of a typical table set.
    for (int i = 0; i < kTableLengths; i++) price[i] = 16 * 6;
    for (int i = 0; i < 256; i++) price[i] = 16 * 8;
    price[kLastMatch] = 16 * 6;
    for (int i = 0; i < 4; i++) price[kRepeatFirst + i] = 16 * (6 + i);
    for (int i = 0; i < 8; i++) price[kShortFirst + i] = 16 * 7;
    for (int i = 0; i < 28; i++) price[kLongFirst + i] = 16 * (6 + i / 6);
    for (int i = 0; i < kLowDistanceCount; i++) price[kLowDistanceOffset + i] = 16 * 4;
    for (int i = 0; i < kRepeatLengthCount; i++) price[kRepeatLengthOffset + i] = 16 * 4;
    literalAverage = 16 * 8;
  } else {
    // Symbols without a code would need new tables: price them high, though
    // not so high that the next tables never give them one.
    int longest = 1;
    for (int i = 0; i < kTableLengths; i++) longest = std::max<int>(longest, len[i]);
    const int32_t missing = optimal ? 16 * std::min(longest + 2, 16) : 16 * 16;
    for (int i = 0; i < kTableLengths; i++) price[i] = len[i] ? 16 * len[i] : missing;
    uint64_t sum = 0, n = 0;
    for (size_t i = 0; i < 256; i++)
      if (len[i]) sum += price[i], n++;
    literalAverage = n ? static_cast<int32_t>(sum / n) : 16 * 8;
  }
  for (uint32_t c = 0; c < 256; c++) {
    int k = LzStreamWriter::LengthSlot(c);
    longLengthPrice[c] = price[kLongFirst + k] + 16 * kLengthBits[k];
    repeatLengthPrice[c] = price[kRepeatLengthOffset + k] + 16 * kLengthBits[k];
  }
}

void LzCompressor::insertUpTo(uint32_t p) {
  const uint8_t* b = buf.data();
  for (; inserted < p; inserted++) {
    uint32_t q = inserted;
    if (q + 1 < filled) head2[Hash2(b + q)] = static_cast<int32_t>(q);
    if (q + 2 < filled) head3[Hash3(b + q)] = static_cast<int32_t>(q);
    if (q + 3 >= filled) continue;
    if (optimal) {
      treeInsert(q, nullptr);
      continue;
    }
    uint32_t h = Hash4(b + q);
    prev[q & (kWin - 1)] = head[h];
    head[h] = static_cast<int32_t>(q);
  }
}

// Puts p at the root of the tree of its four-byte prefix, the earlier
// positions sorted by what follows them, and (with out) lists the matches
// met on the way down that are longer than any before.
void LzCompressor::treeInsert(uint32_t p, std::vector<Match>* out, uint32_t bestLen) {
  const uint8_t* b = buf.data();
  uint32_t h = Hash4(b + p);
  int32_t cand = head[h];
  head[h] = static_cast<int32_t>(p);
  // Nothing before the stream start (p may lie before it: positions skipped
  // by the last match of the previous stream are inserted late) or beyond
  // the window.
  const int64_t lowest = std::max<int64_t>(minPos, int64_t(p) - int64_t(kWin - 1));
  // Suffixes are compared over at most the longest match, never past the
  // data given so far; two that agree over the longest match count as equal,
  // and p takes c's place. Where p's suffix reaches the end of the data
  // first, its order against c is not known yet (the next file of a solid
  // stream continues it): the tree is cut there, c and its subtrees left
  // out, so that every link stays true whatever bytes follow. (Taking c's
  // place there made later searches trust prefixes that the next file's
  // bytes broke, and emit matches longer than the data agree.)
  const uint32_t longest = kMaxLong + 2;
  const uint32_t maxLen = std::min(filled - p, longest);
  int32_t* smaller = &prev[2 * (p & (kWin - 1))];  // link to fill with a smaller suffix
  int32_t* larger = smaller + 1;
  uint32_t smallerLen = 0, largerLen = 0;
  for (int depth = chainDepth;; depth--) {
    if (cand < lowest || cand >= static_cast<int32_t>(p) || depth == 0) {
      *smaller = *larger = -1;
      return;
    }
    uint32_t c = static_cast<uint32_t>(cand);
    int32_t* pair = &prev[2 * (c & (kWin - 1))];
    uint32_t len = std::min(smallerLen, largerLen);
    len += matchLength(c + len, p + len, maxLen - len);
    if (out && len > bestLen) {
      uint32_t d = p - c;
      if (len >= 3 + LzStreamWriter::LengthBonus(d)) {
        bestLen = len;
        out->push_back({std::min(len, kMaxLong + LzStreamWriter::LengthBonus(d)), d});
      }
    }
    if (len >= maxLen) {
      if (maxLen < longest) {
        *smaller = *larger = -1;
      } else {
        *smaller = pair[0];
        *larger = pair[1];
      }
      return;
    }
    if (b[c + len] < b[p + len]) {
      *smaller = cand;
      smaller = pair + 1;
      cand = *smaller;
      smallerLen = len;
    } else {
      *larger = cand;
      larger = pair;
      cand = *larger;
      largerLen = len;
    }
  }
}

uint32_t LzCompressor::matchLength(uint32_t from, uint32_t at, uint32_t max) const {
  const uint8_t* a = buf.data() + from;
  const uint8_t* b = buf.data() + at;
  uint32_t n = 0;
  while (n + 8 <= max) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < max && a[n] == b[n]) n++;
  return n;
}

int32_t LzCompressor::longCost(uint32_t length, uint32_t distance) const {
  uint32_t coded = length - 3 - LzStreamWriter::LengthBonus(distance);
  int k = LzStreamWriter::LengthSlot(coded);
  int slot = LzStreamWriter::DistanceSlot(distance);
  int bits = kDistance.bits[slot];
  int32_t c = price[kLongFirst + k] + 16 * kLengthBits[k] + price[kDistanceOffset + slot];
  if (slot <= 9)
    c += 16 * bits;
  else
    c += 16 * (bits - 4) + 16 * 3;  // the low part costs about three bits
  return c;
}

LzCompressor::Choice LzCompressor::bestAt(uint32_t p) {
  Choice best{{Literal, 0, 1, 0}, 0};
  if (p >= filled) return best;
  insertUpTo(p);
  const uint8_t* b = buf.data();
  uint32_t avail = filled - p;
  // The chain heads of the next position are needed soon: start loading them.
  if (avail >= 5) {
    __builtin_prefetch(&head[Hash4(b + p + 1)]);
    __builtin_prefetch(&head3[Hash3(b + p + 1)]);
  }
  uint32_t reach = p - minPos;  // farthest distance inside this stream
  if (reach > kWin - 1) reach = kWin - 1;
  auto consider = [&](const Token& t, int32_t cost) {
    int32_t gain = literalAverage * t.length - cost;
    if (gain > best.gain) best = {t, gain};
  };

  if (lastLength && lastDistance <= reach && lastLength <= avail &&
      matchLength(p - lastDistance, p, lastLength) == lastLength)
    consider({Last, 0, static_cast<uint16_t>(lastLength), lastDistance}, price[kLastMatch]);

  uint32_t repeatBest = 0;
  for (int i = 0; i < 4; i++) {
    uint32_t d = recent[i];
    if (d == 0 || d > reach) continue;
    uint32_t len = matchLength(p - d, p, std::min(avail, kMaxRepeat));
    if (len < 2) continue;
    repeatBest = std::max(repeatBest, len);
    int k = LzStreamWriter::LengthSlot(len - 2);
    consider({Repeat, static_cast<uint8_t>(i), static_cast<uint16_t>(len), d},
             price[kRepeatFirst + i] + price[kRepeatLengthOffset + k] + 16 * kLengthBits[k]);
  }
  // A long repeat is as good as it gets here.
  if (repeatBest >= static_cast<uint32_t>(niceLength)) return best;

  if (avail >= 2) {
    int32_t c = head2[Hash2(b + p)];
    if (c >= static_cast<int32_t>(minPos) && p - c <= 256) {
      uint32_t d = p - c;
      int k = LzStreamWriter::ShortSlot(d);
      consider({Short, 0, 2, d}, price[kShortFirst + k] + 16 * kShortBits[k]);
    }
  }

  if (avail >= 3) {
    uint32_t lowest = p - reach;
    uint32_t maxLen = std::min(avail, kMaxLong + 2);
    uint32_t bestLen = 2;
    // True when the match is long enough to stop searching.
    auto tryCandidate = [&](uint32_t c) {
      if (b[c + bestLen] != b[p + bestLen]) return false;
      uint32_t d = p - c;
      uint32_t bonus = LzStreamWriter::LengthBonus(d);
      uint32_t len = matchLength(c, p, std::min(maxLen, kMaxLong + bonus));
      if (len >= 3 + bonus && len > bestLen) {
        bestLen = len;
        consider({Long, 0, static_cast<uint16_t>(len), d}, longCost(len, d));
      }
      return bestLen >= static_cast<uint32_t>(niceLength) || bestLen >= maxLen;
    };
    // Three-byte matches: only the latest position with that prefix.
    int32_t c3 = head3[Hash3(b + p)];
    bool done = c3 >= static_cast<int32_t>(lowest) && tryCandidate(static_cast<uint32_t>(c3));
    if (avail >= 4 && !done) {
      int32_t cand = head[Hash4(b + p)];
      int depth = chainDepth;
      while (cand >= static_cast<int32_t>(lowest) && depth-- > 0) {
        uint32_t c = static_cast<uint32_t>(cand);
        if (tryCandidate(c)) break;
        if (bestLen >= kGoodLength && depth > chainDepth / 4) depth = chainDepth / 4;
        cand = prev[c & (kWin - 1)];
        if (cand >= 0) __builtin_prefetch(b + cand + bestLen);
      }
    }
  }
  return best;
}

void LzCompressor::setFilterMarks(std::vector<FilterMark> m) {
  marks = std::move(m);
  nextMark = 0;
}

bool LzCompressor::compressFiltered(FilterPlanner& planner, const uint8_t* data, size_t size,
                                    bool solid, std::vector<uint8_t>& out) {
  std::vector<uint8_t> filtered(data, data + size);
  std::vector<PlannedFilter> planned;
  planner.plan(filtered, solid, planned);
  std::vector<FilterMark> m;
  for (PlannedFilter& p : planned) m.push_back({p.blockStart, std::move(p.fields)});
  setFilterMarks(std::move(m));
  return compress(filtered.data(), filtered.size(), solid, out);
}

void LzCompressor::addTokenAt(uint32_t at, const Token& t) {
  while (nextMark < marks.size()) {
    int64_t block = fileStart + int64_t(marks[nextMark].blockStart);
    if (block >= int64_t(at) + t.length) break;
    FilterRecordFields fields = marks[nextMark].fields;
    // A block behind this point cannot be announced any more; records are
    // placed before the first token that reaches their block, so this only
    // guards against marks out of order.
    if (block < int64_t(at)) {
      failed = true;
      return;
    }
    fields.start = uint32_t(block - at);
    records.push_back(EncodeFilterRecord(fields));
    tokens.push_back({Filter, 0, 0, uint32_t(records.size() - 1)});
    nextMark++;
  }
  addToken(t);
}

void LzCompressor::addToken(const Token& t) {
  tokens.push_back(t);
  switch (t.kind) {
    case Literal:
    case Filter:
      return;
    case Last:
      return;
    case Repeat: {
      uint32_t d = recent[t.index];
      for (int i = t.index; i > 0; i--) recent[i] = recent[i - 1];
      recent[0] = d;
      break;
    }
    case Short:
    case Long:
      recent[3] = recent[2];
      recent[2] = recent[1];
      recent[1] = recent[0];
      recent[0] = t.distance;
      break;
  }
  lastDistance = t.distance;
  lastLength = t.length;
}

void LzCompressor::parseUntil(uint32_t end) {
  if (optimal) return parseOptimal(end);
  const uint8_t* b = buf.data();
  while (pos < end) {
    Choice c = bestAt(pos);
    if (c.gain > 0 && c.token.length < static_cast<uint32_t>(niceLength)) {
      for (int step = 1; step <= lazySteps; step++) {
        Choice next = bestAt(pos + step);
        // Literals now, the later match instead, when that saves more.
        if (next.gain > c.gain + 16 * (step - 1) * 4) {
          for (int i = 0; i < step; i++) addTokenAt(pos + i, {Literal, b[pos + i], 1, 0});
          pos += step;
          c = next;
          step = 0;
          if (c.token.length >= static_cast<uint32_t>(niceLength)) break;
        }
      }
    }
    if (c.gain <= 0) {
      addTokenAt(pos, {Literal, b[pos], 1, 0});
      pos++;
    } else {
      addTokenAt(pos, c.token);
      pos += c.token.length;
    }
    if (tokens.size() >= kChunkTokens) {
      if (!flushChunk(false)) return;
      if (progress) progress(progressBase + static_cast<uint64_t>(int64_t(pos) - fileStart));
    }
  }
}

void LzCompressor::findMatches(uint32_t p, uint32_t reach, std::vector<Match>& out) {
  out.clear();
  insertUpTo(p);
  const uint8_t* b = buf.data();
  const uint32_t avail = filled - p;
  if (avail < 3) return;
  // The latest three-byte match first (the tree holds four-byte prefixes).
  uint32_t bestLen = 2;
  int32_t c3 = head3[Hash3(b + p)];
  if (c3 >= static_cast<int32_t>(p - reach)) {
    uint32_t d = p - static_cast<uint32_t>(c3);
    uint32_t bonus = LzStreamWriter::LengthBonus(d);
    uint32_t len = matchLength(p - d, p, std::min(avail, kMaxLong + bonus));
    if (len >= 3 + bonus) {
      bestLen = len;
      out.push_back({len, d});
    }
  }
  // p itself joins the tables here.
  head2[Hash2(b + p)] = static_cast<int32_t>(p);
  head3[Hash3(b + p)] = static_cast<int32_t>(p);
  if (avail >= 4) treeInsert(p, &out, bestLen);
  inserted = p + 1;
}

void LzCompressor::takePath(uint32_t to) {
  path.clear();
  for (uint32_t n = to; n > 0; n = nodes[n].from) path.push_back(nodes[n].step);
  uint32_t at = pos;
  for (size_t i = path.size(); i-- > 0;) {
    addTokenAt(at, path[i]);
    at += path[i].length;
  }
  pos = at;
}

void LzCompressor::parseOptimal(uint32_t end) {
  const uint8_t* b = buf.data();
  while (pos < end && !failed) {
    const uint32_t limit = std::min(end - pos, kOptimalBlock);
    Node& start = nodes[0];
    start.cost = 0;
    start.from = 0;
    std::memcpy(start.recent, recent, sizeof(recent));
    start.lastDistance = lastDistance;
    start.lastLength = lastLength;
    uint32_t far = 0;  // last node with a cost
    auto relax = [&](uint32_t from, uint32_t to, int32_t cost, const Token& t) {
      while (far < to) nodes[++far].cost = kUnreached;
      Node& n = nodes[to];
      if (cost >= n.cost) return;
      const Node& f = nodes[from];
      n.cost = cost;
      n.from = from;
      n.step = t;
      switch (t.kind) {
        case Literal:
        case Filter:
        case Last:
          std::memcpy(n.recent, f.recent, sizeof(n.recent));
          n.lastDistance = f.lastDistance;
          n.lastLength = f.lastLength;
          return;
        case Repeat:
          n.recent[0] = f.recent[t.index];
          for (int k = 1; k < 4; k++) n.recent[k] = f.recent[k - (k <= t.index ? 1 : 0)];
          break;
        case Short:
        case Long:
          n.recent[0] = t.distance;
          for (int k = 1; k < 4; k++) n.recent[k] = f.recent[k - 1];
          break;
      }
      n.lastDistance = t.distance;
      n.lastLength = t.length;
    };

    uint32_t i = 0;
    Token big{Literal, 0, 0, 0};  // a long match that ends the block early
    for (; i < limit && (i == 0 || i < far); i++) {
      const uint32_t p = pos + i;
      const Node cur = nodes[i];
      const int32_t c0 = cur.cost;
      const uint32_t avail = filled - p;
      uint32_t reach = p - minPos;
      if (reach > kWin - 1) reach = kWin - 1;
      insertUpTo(p);
      if (avail >= 5) {
        __builtin_prefetch(&head[Hash4(b + p + 1)]);
        __builtin_prefetch(&head3[Hash3(b + p + 1)]);
      }
      relax(i, i + 1, c0 + price[b[p]], {Literal, b[p], 1, 0});
      if (avail < 2) continue;

      if (cur.lastLength && cur.lastDistance <= reach && cur.lastLength <= avail &&
          matchLength(p - cur.lastDistance, p, cur.lastLength) == cur.lastLength)
        relax(i, i + cur.lastLength, c0 + price[kLastMatch],
              {Last, 0, static_cast<uint16_t>(cur.lastLength), cur.lastDistance});

      uint32_t repeatLongest = 0, repeatIndex = 0;
      for (int k = 0; k < 4; k++) {
        uint32_t d = cur.recent[k];
        if (d == 0 || d > reach) continue;
        if (b[p - d] != b[p] || b[p - d + 1] != b[p + 1]) continue;
        uint32_t len = matchLength(p - d, p, std::min(avail, kMaxRepeat));
        if (len > repeatLongest) repeatLongest = len, repeatIndex = static_cast<uint32_t>(k);
        int32_t base = c0 + price[kRepeatFirst + k];
        for (uint32_t l = 2; l <= len; l++)
          relax(i, i + l, base + repeatLengthPrice[l - 2],
                {Repeat, static_cast<uint8_t>(k), static_cast<uint16_t>(l), d});
      }
      if (repeatLongest >= static_cast<uint32_t>(niceLength)) {
        big = {Repeat, static_cast<uint8_t>(repeatIndex), static_cast<uint16_t>(repeatLongest),
               cur.recent[repeatIndex]};
        break;
      }

      int32_t c2 = head2[Hash2(b + p)];
      if (c2 >= static_cast<int32_t>(minPos) && p - c2 <= 256) {
        uint32_t d = p - c2;
        int k = LzStreamWriter::ShortSlot(d);
        relax(i, i + 2, c0 + price[kShortFirst + k] + 16 * kShortBits[k], {Short, 0, 2, d});
      }

      findMatches(p, reach, found);
      if (found.empty()) continue;
      if (found.back().length >= static_cast<uint32_t>(niceLength)) {
        big = {Long, 0, static_cast<uint16_t>(found.back().length), found.back().distance};
        break;
      }
      uint32_t l = 3;
      for (const Match& m : found) {
        uint32_t bonus = LzStreamWriter::LengthBonus(m.distance);
        int slot = LzStreamWriter::DistanceSlot(m.distance);
        int bits = kDistance.bits[slot];
        int32_t base = c0 + price[kDistanceOffset + slot];
        if (slot <= 9) {
          base += 16 * bits;
        } else if (bits) {
          uint32_t low = (m.distance - 1 - kDistance.base[slot]) & 15;
          base += 16 * (bits - 4) + price[kLowDistanceOffset + low];
        }
        for (l = std::max(l, 3 + bonus); l <= m.length; l++)
          relax(i, i + l, base + longLengthPrice[l - 3 - bonus],
                {Long, 0, static_cast<uint16_t>(l), m.distance});
      }
    }
    takePath(i);
    if (big.length) {
      addTokenAt(pos, big);
      pos += big.length;
    }
    if (tokens.size() >= kOptimalChunkTokens) {
      if (!flushChunk(false)) return;
      if (progress) progress(progressBase + static_cast<uint64_t>(int64_t(pos) - fileStart));
    }
  }
}

void LzCompressor::planLowParts(int32_t value, std::vector<uint8_t>& plan) const {
  plan.assign(tokens.size(), kNoLow);
  std::vector<size_t> lowAt;  // tokens that need a low part
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token& t = tokens[i];
    if (t.kind != Long) continue;
    int slot = LzStreamWriter::DistanceSlot(t.distance);
    if (slot >= 10 && kDistance.bits[slot]) lowAt.push_back(i);
  }
  int32_t count = 0;
  for (size_t n = 0; n < lowAt.size(); n++) {
    uint32_t low = (tokens[lowAt[n]].distance - 1 -
                    kDistance.base[LzStreamWriter::DistanceSlot(tokens[lowAt[n]].distance)]) &
                   15;
    if (count > 0) {
      count--;
      continue;  // supplied by the repeat
    }
    bool run = static_cast<int32_t>(low) == value && n + kLowRepeatCount < lowAt.size();
    for (size_t m = n + 1; run && m <= n + kLowRepeatCount; m++) {
      uint32_t d = tokens[lowAt[m]].distance;
      run = ((d - 1 - kDistance.base[LzStreamWriter::DistanceSlot(d)]) & 15) == low;
    }
    if (run) {
      plan[lowAt[n]] = kLowRepeatSymbol;
      count = kLowRepeatCount;
    } else {
      plan[lowAt[n]] = static_cast<uint8_t>(low);
      value = static_cast<int32_t>(low);
    }
  }
}

void LzCompressor::countSymbols(const std::vector<uint8_t>& plan, uint32_t* freq) const {
  std::fill(freq, freq + kTableLengths, 0);
  freq[kEndOfBlock] = 1;  // always coded: end of file and new tables need it
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Literal:
        freq[t.index]++;
        break;
      case Filter:
        freq[kFilterRecord]++;
        break;
      case Last:
        freq[kLastMatch]++;
        break;
      case Repeat:
        freq[kRepeatFirst + t.index]++;
        freq[kRepeatLengthOffset + LzStreamWriter::LengthSlot(t.length - 2)]++;
        break;
      case Short:
        freq[kShortFirst + LzStreamWriter::ShortSlot(t.distance)]++;
        break;
      case Long:
        freq[kLongFirst +
             LzStreamWriter::LengthSlot(t.length - 3 - LzStreamWriter::LengthBonus(t.distance))]++;
        freq[kDistanceOffset + LzStreamWriter::DistanceSlot(t.distance)]++;
        if (plan[i] != kNoLow) freq[kLowDistanceOffset + plan[i]]++;
        break;
    }
  }
}

bool LzCompressor::emit(const std::vector<uint8_t>& plan) {
  LzStreamWriter& w = writer;
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token& t = tokens[i];
    bool ok = false;
    switch (t.kind) {
      case Literal:
        ok = w.literal(t.index);
        break;
      case Filter:
        ok = w.symbol(kFilterRecord);
        for (uint8_t b : records[t.distance]) w.rawBits(b, 8);
        break;
      case Last:
        ok = w.lastMatch();
        break;
      case Repeat:
        ok = w.repeatMatch(t.index, t.length);
        break;
      case Short:
        ok = w.shortMatch(t.distance);
        break;
      case Long:
        ok = w.longMatch(t.length, t.distance, plan[i] == kLowRepeatSymbol) &&
             w.history.lastMatchDistance == t.distance;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

bool LzCompressor::flushChunk(bool final) {
  if (failed) return false;
  if (tokens.empty() && writer.history.tablesValid) return true;

  std::vector<uint8_t> plan, keepPlan;
  uint32_t freq[kTableLengths];
  planLowParts(0, plan);
  countSymbols(plan, freq);
  // The new set is fitted to this chunk's symbols plus the recent ones,
  // weighed as kHistoryTokens tokens. At the end of each file of a solid
  // stream the chunk may be a few hundred tokens; a set fitted to those alone
  // lacks codes for symbols the next files use, and each of them would then
  // need a set of its own (tens of bytes each). For a full chunk the history
  // is a small share and the set follows the chunk.
  uint32_t mixed[kTableLengths];
  double seenTotal = 0;
  for (int i = 0; i < kMainCount; i++) seenTotal += seen[i];
  const double scale = seenTotal > 0 ? 16 * kHistoryTokens / seenTotal : 0;
  for (int i = 0; i < kTableLengths; i++)
    mixed[i] = freq[i] * 16 + static_cast<uint32_t>(std::lround(seen[i] * scale));
  uint8_t lengths[kTableLengths];
  BuildCodeLengths(mixed, kMainCount, 15, lengths);
  BuildCodeLengths(mixed + kDistanceOffset, kDistanceCount, 15, lengths + kDistanceOffset);
  BuildCodeLengths(mixed + kLowDistanceOffset, kLowDistanceCount, 15, lengths + kLowDistanceOffset);
  BuildCodeLengths(mixed + kRepeatLengthOffset, kRepeatLengthCount, 15,
                   lengths + kRepeatLengthOffset);
  const uint8_t* old = writer.history.oldLengths;
  uint64_t deltaBits = LzStreamWriter::tableBits(lengths, old, true);
  uint64_t plainBits = LzStreamWriter::tableBits(lengths, old, false);
  // After a cut the decoder's previous set is the last piece's, unknown here.
  bool delta = deltaBits <= plainBits && oldLengthsKnown;
  uint64_t costNew = std::min(deltaBits, plainBits);
  for (int i = 0; i < kTableLengths; i++) costNew += uint64_t(freq[i]) * lengths[i];

  bool keep = false;
  if (writer.history.tablesValid) {
    planLowParts(writer.history.lowRepeatValue, keepPlan);
    uint32_t keepFreq[kTableLengths];
    countSymbols(keepPlan, keepFreq);
    const uint8_t* cur = writer.currentLengths();
    uint64_t costKeep = 0;
    keep = true;
    for (int i = 0; i < kTableLengths && keep; i++) {
      if (keepFreq[i] && !cur[i]) keep = false;
      costKeep += uint64_t(keepFreq[i]) * cur[i];
    }
    // The marker of a new set costs the end-of-block code and one bit.
    keep = keep && costKeep <= costNew + cur[kEndOfBlock] + 1;
  }
  if (keep) {
    plan.swap(keepPlan);
  } else {
    if (writer.history.tablesValid && !writer.newTablesFollow()) return failed = true, false;
    writer.writeTables(lengths, delta);
    oldLengthsKnown = true;
  }
  // The symbols written now join the recent statistics, which fade by half
  // every kHistoryHalfLife tokens.
  uint32_t used[kTableLengths];
  countSymbols(plan, used);
  const double fade = std::exp2(-static_cast<double>(tokens.size()) / kHistoryHalfLife);
  for (int i = 0; i < kTableLengths; i++) seen[i] = seen[i] * fade + used[i];
  if (!emit(plan)) {
    failed = true;
    return false;
  }
  tokens.clear();
  records.clear();
  if (!final) updatePrices();
  return true;
}

bool LzCompressor::packPart(const uint8_t* data, size_t size, bool endsFile, bool endsPiece,
                            std::vector<uint8_t>& out) {
  if (failed) return false;
  if (size > kBuf - filled || (!endsFile && !endsPiece)) {
    failed = true;
    return false;
  }
  fileStart = filled;
  if (size) std::memcpy(buf.data() + filled, data, size);
  filled += uint32_t(size);
  parseUntil(filled);
  if (nextMark < marks.size()) failed = true;  // a block beyond the data
  marks.clear();
  nextMark = 0;
  if (failed || !flushChunk(true)) return false;
  // At the piece's end the decoder is told that a table set follows: the
  // next piece starts with one.
  if (!(endsFile ? writer.endOfFile(endsPiece) : writer.newTablesFollow())) return false;
  std::vector<uint8_t> bytes = writer.bits.take();
  out.insert(out.end(), bytes.begin(), bytes.end());
  updatePrices();
  return true;
}

bool LzCompressor::compress(const uint8_t* data, size_t size, bool solid,
                            std::vector<uint8_t>& out) {
  if (failed) return false;
  if (!solid) {
    streamBytes = 0;
    pieceOpen = false;
  }
  std::vector<FilterMark> all;
  all.swap(marks);
  size_t fileMark = 0;
  size_t in = 0;
  do {
    if (!pieceOpen) {
      // A cut: the history is the stream's last window of bytes.
      size_t h = streamBytes ? std::min<size_t>(kHistorySize, filled - minPos) : 0;
      startPiece(buf.data() + filled - h, h);
      pieceOpen = true;
    }
    size_t room = kPieceSize - size_t(streamBytes % kPieceSize);
    size_t n = std::min(room, size - in);
    bool endsPiece = n == room;
    std::vector<FilterMark> part;
    for (; fileMark < all.size() && all[fileMark].blockStart < in + n; fileMark++) {
      part.push_back(all[fileMark]);
      part.back().blockStart -= in;
    }
    setFilterMarks(std::move(part));
    progressBase = in;
    if (!packPart(data + in, n, in + n == size, endsPiece, out)) return false;
    in += n;
    streamBytes += n;
    if (endsPiece) pieceOpen = false;
  } while (in < size);
  progressBase = 0;
  return fileMark == all.size() || (failed = true, false);
}

}  // namespace voksfx::lz
