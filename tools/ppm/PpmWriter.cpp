/*
 * Codes bytes as PPM symbols, with escape sequences for everything that is not a plain literal.
 * compress appends its input to history, then at each position tries a run of the last byte, a
 * copy from earlier history and finally a literal. The copy search uses hash heads and chained
 * links that hold positions in history, so trimming history must shift them all together. An
 * output must be set and a block begun before symbols are written, and endBlock or endFile flushes
 * the encoder.
 */
#include "tools/ppm/PpmWriter.hpp"

#include <algorithm>

#include "unpack/LzTables.hpp"

namespace voksfx {

namespace {
// Shortest runs and copies coded as matches. Below these the model codes the
// bytes about as cheaply and keeps learning from them; a copy costs six
// symbols, and the three distance bytes are hard to predict. On English text
// copies from 80 bytes on made the output smallest (and the fewer, longer
// copies decode faster than many short ones).
constexpr size_t kMinRun = 32;
constexpr size_t kMinFar = 80;
// Earlier positions with the same hash tried for each copy.
constexpr int kChainDepth = 8;
// The length travels as one symbol, so the longest run is 4 + 255 and the longest copy below 32 +
// 255.
constexpr size_t kMaxRun = 259;
constexpr size_t kMaxFar = 287;
constexpr uint32_t kMaxDistance = lz::kWindowMask;
constexpr size_t kKeepHistory = lz::kWindowSize;
constexpr int kHashBits = 18;

// Reads four bytes, which the caller must have. The top 18 bits of the product are kept, since
// they depend on all the input bits, and they index the 2^18 heads directly.
uint32_t Hash4(const uint8_t* p) {
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return (v * 2654435761u) >> (32 - kHashBits);
}
}  // namespace

bool PpmWriter::beginBlock(bool restart, int order, int megabytes, int newEscape) {
  if (out == nullptr || !encoder.startBlock(out, restart, order, megabytes, newEscape))
    return false;
  // Changes only once the block has started; a negative value keeps the symbol in force.
  if (newEscape >= 0) escapeSymbol = newEscape;
  return true;
}

bool PpmWriter::literal(uint8_t byte) {
  // A byte equal to the escape symbol would be read as the start of a sequence. With escape 2, the
  // byte 2 goes out as the symbols 2, 1.
  if (byte == escapeSymbol) return escaped(1);
  return symbol(byte);
}

bool PpmWriter::runMatch(int length) {
  if (length < 4 || length > 259) return false;
  return escaped(5) && symbol(length - 4);
}

bool PpmWriter::farMatch(uint32_t distance, int length) {
  if (length < 32 || length > 287 || distance < 2 || distance > kMaxDistance) return false;
  // The distance is stored less its minimum of 2, high byte first: 258 becomes 256 and is sent as
  // 0, 1, 0.
  uint32_t d = distance - 2;
  return escaped(4) && symbol((d >> 16) & 0xFF) && symbol((d >> 8) & 0xFF) && symbol(d & 0xFF) &&
         symbol(length - 32);
}

bool PpmWriter::filterRecord(uint8_t flags, const uint8_t* bytes, size_t count) {
  if (count == 0 || count > 0xFFFF) return false;
  flags &= 0xF8;
  if (!escaped(3)) return false;
  bool ok;
  // The low three bits of the flags tell how the count is stored. A count of 5 sets them to 4; 100
  // sets 6 and adds the symbol 93; 300 sets 7 and adds 1 and 44.
  if (count <= 6) {
    ok = symbol(flags | (count - 1));
  } else if (count <= 7 + 255) {
    ok = symbol(flags | 6) && symbol(static_cast<int>(count - 7));
  } else {
    ok = symbol(flags | 7) && symbol(static_cast<int>(count >> 8)) &&
         symbol(static_cast<int>(count & 0xFF));
  }
  for (size_t i = 0; ok && i < count; i++) ok = symbol(bytes[i]);
  return ok;
}

bool PpmWriter::endBlock() {
  if (!escaped(0)) return false;
  encoder.flush();
  return true;
}

bool PpmWriter::endFile() {
  if (!escaped(2)) return false;
  encoder.flush();
  return true;
}

void PpmWriter::hashUpTo(size_t end) {
  // Heads and links hold position + 1, so 0 can mean that there is no earlier position.
  if (hashHeads.empty()) hashHeads.assign(size_t{1} << kHashBits, 0);
  if (chain.empty()) chain.assign(lz::kWindowSize, 0);
  // Hashing needs four bytes, so the last three positions of history wait here until more bytes
  // are appended.
  for (; hashedUpTo < end && hashedUpTo + 4 <= history.size(); hashedUpTo++) {
    uint32_t& head = hashHeads[Hash4(&history[hashedUpTo])];
    chain[chainSlot(hashedUpTo)] = head;
    head = static_cast<uint32_t>(hashedUpTo + 1);
  }
}

void PpmWriter::trimHistory() {
  // Waiting for twice the window before cutting back to one keeps the costly erase and table pass
  // rare. Callers trim before they append, so positions stay valid throughout a compress call.
  if (history.size() <= 2 * kKeepHistory) return;
  size_t drop = history.size() - kKeepHistory;
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
  // With drop 1000, an entry of 1001 (position 1000) becomes 1 (position 0), while 1000 and below
  // become 0, meaning none.
  for (uint32_t& head : hashHeads) head = head > drop ? static_cast<uint32_t>(head - drop) : 0;
  for (uint32_t& link : chain) link = link > drop ? static_cast<uint32_t>(link - drop) : 0;
  // Keeps dropped + position unchanged for the bytes that stay, so their links are still found in
  // the same ring slots.
  dropped += drop;
  hashedUpTo = hashedUpTo > drop ? hashedUpTo - drop : 0;
}

size_t PpmWriter::longestCopy(size_t pos, size_t most, size_t* distance) {
  // Stops before pos, so that pos cannot be found as its own source.
  hashUpTo(pos);
  // Copies shorter than kMinFar are not used: start from that length.
  size_t length = kMinFar - 1;
  uint32_t link = hashHeads[Hash4(&history[pos])];
  for (int tries = 0; link != 0 && tries < kChainDepth;
       tries++, link = chain[chainSlot(link - 1)]) {
    size_t from = link - 1;
    // Links lead from newer to older positions, so all that follow are further away still, and
    // their ring slots may have been reused.
    if (pos - from > kMaxDistance) break;
    // The coded form has no distance 1; such a candidate still uses up a try.
    if (pos - from < 2) continue;
    // Only a copy longer than the best so far matters: check its last byte first.
    if (history[from + length] != history[pos + length]) continue;
    // The comparison may pass pos itself. Such an overlapping copy is valid because a byte-by-byte
    // copy produces each source byte before it is needed.
    size_t n = 0;
    while (n < most && history[from + n] == history[pos + n]) n++;
    if (n > length) {
      length = n;
      *distance = pos - from;
      if (n == most) break;
    }
  }
  return length >= kMinFar ? length : 0;
}

bool PpmWriter::compress(const uint8_t* data, size_t size, bool useMatches) {
  trimHistory();
  size_t pos = history.size();
  history.insert(history.end(), data, data + size);
  size_t end = history.size();
  const size_t start = pos;
  // Without a callback the threshold is never reached, so the empty function is not called.
  size_t nextReport = progress ? pos + kProgressStep : SIZE_MAX;
  while (pos < end) {
    if (pos >= nextReport) {
      progress(pos - start);
      nextReport = pos + kProgressStep;
    }
    // Both match forms refer to earlier bytes, so the first byte of a stream has to be a literal.
    if (useMatches && pos > 0) {
      size_t limit = std::min(end - pos, kMaxRun);
      uint8_t last = history[pos - 1];
      size_t run = 0;
      while (run < limit && history[pos + run] == last) run++;
      // A run repeats the byte before it, so its first byte is coded another way. If no copy is
      // found, 300 equal bytes after a different one become a literal, a run of 259 and a run of
      // 40.
      if (run >= kMinRun) {
        if (!runMatch(static_cast<int>(run))) return false;
        runsCoded++;
        pos += run;
        continue;
      }
      // Gives longestCopy the lookahead it relies on, both for hashing and for its check at the
      // current best length.
      if (end - pos >= kMinFar) {
        size_t distance = 0;
        size_t length = longestCopy(pos, std::min(end - pos, kMaxFar), &distance);
        if (length != 0) {
          if (!farMatch(static_cast<uint32_t>(distance), static_cast<int>(length))) return false;
          farMatchesCoded++;
          farMatchBytes += length;
          pos += length;
          continue;
        }
      }
    }
    if (!literal(history[pos])) return false;
    pos++;
  }
  return true;
}

}  // namespace voksfx
