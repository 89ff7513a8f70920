#pragma once
// Writes the PPM side of a packed stream: block headers, literals, the escape
// sequences the LZ decoder's main loop interprets (new tables, end of data,
// filter records, the two match forms, the literal escape symbol) and a
// compressor that picks matches where they pay off.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/ppm/PpmEncoder.hpp"
#include "unpack/LzTables.hpp"

namespace voksfx {

class PpmWriter {
 public:
  // The escape symbol the decoder uses after a non-solid start.
  static constexpr int kDefaultEscape = 2;

  // Where the following blocks go. Each file's packed data is its own buffer;
  // the model and the escape symbol carry over (as in a solid archive).
  void setOutput(std::vector<uint8_t>* output) { out = output; }
  // A non-solid start: the decoder forgets its escape symbol and window.
  void resetForNewStream() {
    escapeSymbol = kDefaultEscape;
    history.clear();
    hashHeads.clear();
    hashedUpTo = 0;
    dropped = 0;
  }

  // Starts a PPM block at the current (byte-aligned) end of the output.
  bool beginBlock(bool restart, int order, int megabytes, int newEscape = -1);
  bool literal(uint8_t byte);
  // Escape 5: length (4..259) copies of the last byte.
  bool runMatch(int length);
  // Escape 4: length (32..287) bytes from distance (2..0x3FFFFF).
  bool farMatch(uint32_t distance, int length);
  // Escape 3: a filter record; flags bits 3..7 are the record's flags, the
  // byte count (1..65535) goes into its low bits and the following symbols.
  bool filterRecord(uint8_t flags, const uint8_t* bytes, size_t count);
  // Escape 0: the block ends, a table read (of either kind) follows at the
  // next byte.
  bool endBlock();
  // Escape 2: the file's packed data end.
  bool endFile();

  // Records bytes that reached the decoder's window by other means (LZ
  // blocks of the same stream), so that later matches measure distances right.
  void noteWindowBytes(const uint8_t* data, size_t size) {
    trimHistory();
    history.insert(history.end(), data, data + size);
  }
  // Codes data, using matches against everything coded so far in this
  // stream (the decoder's window) where they pay off.
  bool compress(const uint8_t* data, size_t size, bool useMatches = true);
  // Told how many bytes of the current compress call are coded, every
  // kProgressStep bytes; for a progress display. Does not change the output.
  std::function<void(uint64_t)> progress;
  static constexpr size_t kProgressStep = size_t(1) << 20;

  // How often compress chose each match form, and how many bytes the copies
  // covered.
  size_t runsCoded = 0, farMatchesCoded = 0, farMatchBytes = 0;

  int escape() const { return escapeSymbol; }
  const PpmModel& model() const { return encoder.model; }

 private:
  bool symbol(int s) { return encoder.encodeSymbol(static_cast<uint8_t>(s)); }
  bool escaped(int code) { return symbol(escapeSymbol) && symbol(code); }
  void hashUpTo(size_t end);
  // The longest copy (at most most bytes, at least the shortest worth coding)
  // of the bytes at pos that starts at one of the last positions with the
  // same hash; 0 when there is none. most is at least that shortest length.
  size_t longestCopy(size_t pos, size_t most, size_t* distance);
  void trimHistory();

  PpmEncoder encoder;
  std::vector<uint8_t>* out = nullptr;
  int escapeSymbol = kDefaultEscape;
  // What the decoder's window holds: the last bytes coded in this stream.
  std::vector<uint8_t> history;
  // Most recent position + 1 of each 4-byte hash; positions below hashedUpTo
  // are in the table.
  std::vector<uint32_t> hashHeads;
  // For each hashed position of the window, the previous position + 1 with
  // the same hash, in a ring indexed by the position in the whole stream
  // (dropped counts the bytes trimmed from the front of history); older
  // positions are too far away to be copied from. A new stream keeps the
  // ring: its links are reached only from positions hashed in the stream,
  // whose slots were written when they were hashed.
  std::vector<uint32_t> chain;
  size_t chainSlot(size_t pos) const { return (dropped + pos) & (lz::kWindowSize - 1); }
  size_t hashedUpTo = 0;
  size_t dropped = 0;
};

}  // namespace voksfx
