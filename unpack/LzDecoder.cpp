#include "unpack/LzDecoder.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/BuildLimits.hpp"
#include "platform/Memory.hpp"
#include "unpack/LzTables.hpp"

namespace voksfx {

namespace {

using namespace lz;

constexpr uint32_t kMask = LzDecoder::kWindowMask;

// The output is flushed once at most this many bytes of the window are free
// (see decodeLzSymbols). The target size is only looked at when it is, so a
// damaged stream runs on until the window is full (fuzz builds flush sooner).
constexpr uint32_t kFlushWhenFree = build::kLzFlushWhenFree;

// Copies length bytes forward in pieces of Piece bytes. Each piece reads
// bytes that are final already, as long as source and destination lie at
// least Piece bytes apart: the result is that of a copy byte by byte.
template <uint32_t Piece>
inline void CopyPieces(uint8_t* d, const uint8_t* s, uint32_t length) {
  uint32_t k = 0;
  for (; k + Piece <= length; k += Piece) std::memcpy(d + k, s + k, Piece);
  for (; k < length; k++) d[k] = s[k];
}

// Copies length bytes from distance back, byte by byte in effect: an
// overlapping source repeats the pattern and positions wrap at the window
// end. Returns the new write position (may equal kWindowSize, unmasked).
// Most matches are short, and a library call costs more than such a copy
// (the module's runtime copies with string instructions), so only long
// copies go to the library.
inline uint32_t CopyInWindow(uint8_t* window, uint32_t pos, uint32_t length, uint32_t distance) {
  uint32_t src = (pos - distance) & kMask;
  if (src + length <= LzDecoder::kWindowSize && pos + length <= LzDecoder::kWindowSize) {
    uint8_t* d = window + pos;
    const uint8_t* s = window + src;
    constexpr uint32_t kLongCopy = 64;
    if (src < pos) {
      uint32_t gap = pos - src;
      if (gap >= length && length >= kLongCopy) {
        std::memcpy(d, s, length);
      } else if (gap >= 8) {
        CopyPieces<8>(d, s, length);
      } else if (gap >= 4) {
        CopyPieces<4>(d, s, length);
      } else if (gap == 1) {
        if (length >= kLongCopy) {
          std::memset(d, *s, length);
        } else {
          for (uint32_t k = 0; k < length; k++) d[k] = *s;
        }
      } else {
        for (uint32_t k = 0; k < length; k++) d[k] = s[k];
      }
    } else if (src > pos) {
      // The source lies ahead: a forward copy reads each byte before the
      // destination reaches it, which is also what memmove does.
      uint32_t gap = src - pos;
      if (length >= kLongCopy) {
        std::memmove(d, s, length);
      } else if (gap >= 8) {
        CopyPieces<8>(d, s, length);
      } else {
        for (uint32_t k = 0; k < length; k++) d[k] = s[k];
      }
    }
    // src == pos copies every byte onto itself.
    return pos + length;
  }
  for (uint32_t k = 0; k < length; k++) {
    window[pos] = window[src];
    pos = (pos + 1) & kMask;
    src = (src + 1) & kMask;
  }
  return pos;
}

}  // namespace

LzDecoder::LzDecoder(UnpackChannel& channel) : channel(channel) {}

LzDecoder::~LzDecoder() {
  if (windowOwned) FreeBlock(window);
}

void LzDecoder::setWindow(uint8_t* buffer) {
  if (windowOwned) FreeBlock(window);
  writtenEnd = 0;
  if (buffer) {
    window = buffer;
    windowOwned = false;
  } else {
    window = static_cast<uint8_t*>(AllocateZeroed(kWindowSize));
    if (!window) ReportOutOfMemory();
    windowOwned = true;
  }
  resetState();
  startJob();
}

void LzDecoder::startJob() { filters.machine.commandAllowance = kFilterStreamBudget; }

void LzDecoder::resetState() {
  tablesValid = false;
  std::memset(recentDistances, 0, sizeof(recentDistances));
  lastMatchDistance = lastMatchLength = 0;
  std::memset(oldLengths, 0, sizeof(oldLengths));
  windowPos = flushPos = 0;
  ppmEscape = 2;
  filters.clear();
}

void LzDecoder::run(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (!window) return;
  if (!solid) resetState();
  reader.bytePos = reader.bitPos = 0;
  producedSize = 0;
  inputEnd = inputMark = 0;
  if (!fillInput()) return;
  if ((!solid || !tablesValid) && !readTables()) return;
  mainLoop();
}

bool LzDecoder::fillInput() {
  int32_t unread = inputEnd - reader.bytePos;
  if (unread < 0) return false;
  if (reader.bytePos > BitReader::kBufferSize / 2) {
    if (unread > 0) std::memmove(reader.buffer, reader.buffer + reader.bytePos, unread);
    reader.bytePos = 0;
    inputEnd = unread;
  }
  int want = (BitReader::kBufferSize - inputEnd) & ~15;
  int got = channel.readPacked(reader.buffer + inputEnd, want);
  if (got > want) got = want;  // a channel never hands more than asked
  if (got > 0) inputEnd += got;
  inputMark = inputEnd - 30;
  return got >= 0;
}

bool LzDecoder::readTables() {
  if (reader.bytePos > inputEnd - 25 && !fillInput()) return false;
  reader.alignToByte();
  uint32_t v = reader.peek16();
  if (v & 0x8000) {
    blockKind = PpmBlock;
    return startPpmBlock();
  }
  blockKind = LzBlock;
  lowRepeatValue = lowRepeatCount = 0;
  if (!(v & 0x4000)) std::memset(oldLengths, 0, sizeof(oldLengths));
  reader.skipBits(2);

  uint8_t preLengths[lz::kPreCodeCount];
  for (int i = 0; i < kPreCodeCount;) {
    uint32_t n = reader.getBits(4);
    if (n == 15) {
      uint32_t zeros = reader.getBits(4);
      if (zeros == 0) {
        preLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kPreCodeCount; zeros--) preLengths[i++] = 0;
      }
    } else {
      preLengths[i++] = static_cast<uint8_t>(n);
    }
  }
  preCodeTable.build(preLengths, kPreCodeCount);

  uint8_t lengths[kTableLengths];
  for (int i = 0; i < kTableLengths;) {
    if (reader.bytePos > inputEnd - 5 && !fillInput()) return false;
    uint32_t s = preCodeTable.decode(reader);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + oldLengths[i]) & 15);
      i++;
    } else if (s < 18) {
      // Repeat of the previous length: there is none before the first.
      if (i == 0) return false;
      uint32_t n = s == 16 ? reader.getBits(3) + 3 : reader.getBits(7) + 11;
      for (; n > 0 && i < kTableLengths; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = s == 18 ? reader.getBits(3) + 3 : reader.getBits(7) + 11;
      for (; n > 0 && i < kTableLengths; n--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (reader.bytePos > inputEnd) return false;
  mainTable.build(lengths, kMainCount);
  distanceTable.build(lengths + kMainCount, kDistanceCount);
  lowDistanceTable.build(lengths + kMainCount + kDistanceCount, kLowDistanceCount);
  repeatLengthTable.build(lengths + kMainCount + kDistanceCount + kLowDistanceCount,
                          kRepeatLengthCount);
  std::memcpy(oldLengths, lengths, sizeof(oldLengths));
  return true;
}

void LzDecoder::mainLoop() {
  for (;;) {
    if (blockKind == PpmBlock) {
      windowPos &= kMask;
      if (reader.bytePos > inputMark && !fillInput()) break;
      if (flushPos != windowPos && ((flushPos - windowPos) & kMask) < kFlushWhenFree) {
        flushOutput();
        if (producedSize > targetSize) return;
      }
      if (!decodePpmSymbols()) break;
      continue;
    }
    bool stop = false;
    if (!decodeLzSymbols(&stop)) {
      if (stop) return;
      break;
    }
  }
  flushOutput();
}

bool LzDecoder::decodeLzSymbols(bool* stop) {
  // The hot state lives in locals: stores into the window would otherwise
  // force the compiler to reload every member after each byte. It is saved
  // back before any call that uses the members.
  uint8_t* const win = window;
  const uint8_t* const in = reader.buffer;
  // The input position in bits, one register instead of a byte and a bit
  // position. A position past the buffer (left by a damaged PPM block) is
  // held just past it, which fails the next refill as the real one would.
  uint32_t bp, wp, fp;
  int32_t mark;
  auto save = [&] {
    reader.bytePos = static_cast<int32_t>(bp >> 3);
    reader.bitPos = static_cast<int32_t>(bp & 7);
    windowPos = wp & kMask;
  };
  auto load = [&] {
    constexpr int32_t kPastBuffer = BitReader::kBufferSize + 1;
    const int32_t at = reader.bytePos > kPastBuffer ? kPastBuffer : reader.bytePos;
    bp = static_cast<uint32_t>(at) * 8 + static_cast<uint32_t>(reader.bitPos);
    wp = windowPos;
    mark = inputMark;
    fp = flushPos;
  };
  load();
  auto peek = [&] {
    return BitReader::Peek16At(in, static_cast<int32_t>(bp >> 3), static_cast<int32_t>(bp & 7));
  };
  auto skip = [&](uint32_t n) { bp += n; };
  auto bits = [&](uint32_t n) {
    uint32_t v = peek() >> (16 - n);
    skip(n);
    return v;
  };
  auto decode = [&](const HuffmanTable& t) {
    uint32_t len;
    uint32_t s = t.decodeValue(peek(), &len);
    skip(len);
    return s;
  };

  // Most matches are short, lie behind the write position at least 8 bytes
  // back and stay clear of the window's end: those are copied here, in
  // 8-byte pieces, and only the others take the call.
  auto copyMatch = [&](uint32_t length, uint32_t distance) {
    const uint32_t src = (wp - distance) & kMask;
    if (src < wp && wp - src >= 8 && length < 64 && wp + length <= kWindowSize) {
      CopyPieces<8>(win + wp, win + src, length);
      wp += length;
    } else {
      wp = CopyInWindow(win, wp, length, distance);
    }
  };

  for (;;) {
    wp &= kMask;
    if (static_cast<int32_t>(bp >> 3) > mark) {
      save();
      bool ok = fillInput();
      load();
      if (!ok) return false;
    }
    // Flush while at most 260 bytes are free: the longest LZ match writes 260
    // bytes, and filling the window up to flushPos would make the unwritten
    // output look like an empty window.
    if (fp != wp && ((fp - wp) & kMask) <= kFlushWhenFree) {
      save();
      flushOutput();
      load();
      if (producedSize > targetSize) {
        *stop = true;
        return false;
      }
    }

    uint32_t s = decode(mainTable);
    if (s < 256) {
      win[wp++] = static_cast<uint8_t>(s);
      continue;
    }
    if (s >= 271) {
      uint32_t k = s - 271;
      uint32_t length = kLengthBase[k] + 3u;
      if (kLengthBits[k]) length += bits(kLengthBits[k]);
      uint32_t slot = decode(distanceTable);
      uint32_t distance = kDistance.base[slot] + 1;
      uint32_t extra = kDistance.bits[slot];
      if (extra) {
        if (slot <= 9) {
          distance += bits(extra);
        } else {
          if (extra > 4) distance += bits(extra - 4) << 4;
          if (lowRepeatCount > 0) {
            lowRepeatCount--;
            distance += lowRepeatValue;
          } else {
            uint32_t low = decode(lowDistanceTable);
            if (low == 16) {
              lowRepeatCount = 15;
              distance += lowRepeatValue;
            } else {
              distance += low;
              lowRepeatValue = static_cast<int32_t>(low);
            }
          }
        }
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      recentDistances[3] = recentDistances[2];
      recentDistances[2] = recentDistances[1];
      recentDistances[1] = recentDistances[0];
      recentDistances[0] = distance;
      lastMatchLength = length;
      lastMatchDistance = distance;
      copyMatch(length, distance);
      continue;
    }
    if (s == 256) {
      uint32_t v = peek();
      if (v & 0x8000) {
        skip(1);
        tablesValid = false;
        save();
        bool ok = readTables();
        load();
        if (!ok) return false;
        if (blockKind == PpmBlock) return true;
        continue;
      }
      skip(2);
      tablesValid = !(v & 0x4000);
      save();
      return false;
    }
    if (s == 257) {
      save();
      bool ok = readFilterRecordLz();
      load();
      if (!ok) return false;
      continue;
    }
    if (s == 258) {
      if (lastMatchLength != 0) copyMatch(lastMatchLength, lastMatchDistance);
      continue;
    }
    if (s < 263) {
      uint32_t index = s - 259;
      uint32_t distance = recentDistances[index];
      for (; index > 0; index--) recentDistances[index] = recentDistances[index - 1];
      recentDistances[0] = distance;
      uint32_t k = decode(repeatLengthTable);
      uint32_t length = kLengthBase[k] + 2u;
      if (kLengthBits[k]) length += bits(kLengthBits[k]);
      lastMatchLength = length;
      lastMatchDistance = distance;
      copyMatch(length, distance);
      continue;
    }
    // 263..270: two bytes from a short distance.
    uint32_t k = s - 263;
    uint32_t distance = kShortBase[k] + 1u + bits(kShortBits[k]);
    recentDistances[3] = recentDistances[2];
    recentDistances[2] = recentDistances[1];
    recentDistances[1] = recentDistances[0];
    recentDistances[0] = distance;
    lastMatchLength = 2;
    lastMatchDistance = distance;
    copyMatch(2, distance);
  }
}

uint8_t LzDecoder::PpmInput::nextByte() {
  BitReader& r = decoder.reader;
  if (r.bytePos > BitReader::kBufferSize - 30) decoder.fillInput();
  if (r.bytePos < BitReader::kBufferSize) return r.buffer[r.bytePos++];
  // Only truncated or damaged data get here (the refill near the end failed
  // or found no more input): the bytes read as 0 and the position keeps
  // counting, so the main loop's next refill sees the input is used up.
  if (r.bytePos < 0x40000000) r.bytePos++;
  return 0;
}

bool LzDecoder::startPpmBlock() { return ppm.startBlock(ppmInput, ppmEscape); }

// PPM literals go straight into the window for as long as neither check of
// the main loop (input refill, output flush) can fire; the symbol that ends
// the run, an escape or -1, is then handled as one symbol.
bool LzDecoder::decodePpmSymbols() {
  // With room bytes free (the whole window when everything is flushed), the
  // flush check fires once fewer than 260 are left: room - 259 literals fit.
  // A filter block still being decoded holds the flush at its start, and one
  // announced longer than the window never lets it move on: then the room
  // stays below 260 and one symbol per round keeps the input moving.
  const uint32_t room = flushPos == windowPos ? kWindowSize : (flushPos - windowPos) & kMask;
  const uint32_t count = room > 260 ? room - 259 : 1;
  int c = ppm.decodeLiterals(window, windowPos, kMask, count, ppmEscape, reader.bytePos, inputMark);
  if (c == PpmDecoder::kLiteralsDone) return true;
  return handlePpmSymbol(c);
}

// One PPM symbol c, or the escape sequence it starts.
bool LzDecoder::handlePpmSymbol(int c) {
  if (c < 0) return false;
  if (c == ppmEscape) {
    int e = ppm.decodeSymbol();
    switch (e) {
      case 0:  // a new block (tables of either kind) follows
        return readTables();
      case -1:
      case 2:  // end of the file's data
        return false;
      case 3:
        return readFilterRecordPpm();
      case 4: {  // three distance bytes, most significant first, then a length
        uint32_t distance = 0;
        for (int i = 0; i < 3; i++) {
          int b = ppm.decodeSymbol();
          if (b < 0) return false;
          distance = distance << 8 | static_cast<uint32_t>(b);
        }
        int length = ppm.decodeSymbol();
        if (length < 0) return false;
        return copyPpmMatch(static_cast<uint32_t>(length) + 32, distance + 2);
      }
      case 5: {  // a run of the last byte
        int length = ppm.decodeSymbol();
        if (length < 0) return false;
        return copyPpmMatch(static_cast<uint32_t>(length) + 4, 1);
      }
      default:  // the escape symbol itself is a literal
        break;
    }
  }
  window[windowPos++] = static_cast<uint8_t>(c);
  return true;
}

bool LzDecoder::copyPpmMatch(uint32_t length, uint32_t distance) {
  // The main loop flushes once fewer than 260 bytes of the window are free,
  // but a PPM match may be 287 bytes long: written over unflushed output it
  // would destroy it (and, reaching flushPos exactly, make a full window look
  // empty). Flush first in that case.
  uint32_t space = (flushPos - windowPos) & kMask;
  if (flushPos != windowPos && space <= length) {
    flushOutput();
    if (producedSize > targetSize) return false;
  }
  windowPos = CopyInWindow(window, windowPos, length, distance);
  return true;
}

// Filter records: the same layout in LZ and PPM blocks. In PPM blocks every
// byte is a PPM symbol; in LZ blocks 8 bits, and the record bytes keep the
// input filled (a refill failing before the last byte fails the record).
bool LzDecoder::readFilterRecordPpm() {
  return filters.readRecord([&](bool, bool) { return ppm.decodeSymbol(); }, windowPos, flushPos);
}

bool LzDecoder::readFilterRecordLz() {
  return filters.readRecord(
      [&](bool recordByte, bool last) -> int {
        if (recordByte && reader.bytePos >= inputEnd - 1 && !fillInput() && !last) return -1;
        return static_cast<int>(reader.getBits(8));
      },
      windowPos, flushPos);
}

void LzDecoder::FilterSink::writeFilterResult(const uint8_t* data, uint32_t size) {
  if (size) decoder.channel.writeUnpacked(data, size);
  decoder.producedSize += size;
}

void LzDecoder::flushOutput() {
  if constexpr (build::kKeepBuffersAcrossRuns) {
    // Bytes are only written from flushPos up to windowPos, and every run
    // flushes before it returns: below flushPos the writes wrapped.
    if (windowPos < flushPos)
      writtenEnd = kWindowSize;
    else if (windowPos > writtenEnd)
      writtenEnd = windowPos > kWindowSize ? kWindowSize : windowPos;
  }
  flushPos = filters.flush(window, flushPos, windowPos, filterSink);
}

void LzDecoder::writeWindowArea(uint32_t from, uint32_t to) {
  if (to >= from) {
    writeLimited(window + from, to - from);
  } else {
    writeLimited(window + from, kWindowSize - from);
    writeLimited(window, to);
  }
}

void LzDecoder::writeLimited(const uint8_t* data, uint32_t size) {
  if (producedSize < targetSize) {
    int64_t n = targetSize - producedSize;
    if (n > size) n = size;
    if (n > 0) channel.writeUnpacked(data, static_cast<size_t>(n));
  }
  producedSize += size;
}

}  // namespace voksfx
