#pragma once
// LZ compressor of packing version 29/36 data over a 4 MiB window: hash
// chains and cost-guided lazy parsing at levels 1 to 4, a binary-tree match
// finder and near-optimal parsing by the prices of the current tables at
// level 5; repeat distances, the last-match and short-distance symbols, the
// low-distance repeat and new table sets when the statistics shift.
//
// A stream (one file, or the files of a solid archive) is packed in pieces of
// kPieceSize bytes, cut at fixed positions of the stream. Each piece is parsed
// with the stream's preceding window as its history and starts with a table
// set of its own and no distance history, so that pieces can be packed apart
// (on other threads) and their bytes joined into one valid stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/filters/FilterPlanner.hpp"
#include "tools/filters/FilterRecordWriter.hpp"
#include "tools/lz/LzStreamWriter.hpp"

namespace voksfx::lz {

class LzCompressor {
 public:
  // level 1 (fastest) .. 5 (smallest); values outside are clamped.
  explicit LzCompressor(int level);

  // Bytes of a stream between two cuts, and the most history a piece is
  // parsed with (the decoder's window).
  static constexpr size_t kPieceSize = size_t(4) << 20;
  static constexpr size_t kHistorySize = kWindowSize;

  // Appends the packed data of one file to out. solid continues the stream of
  // the previous file (its entry is decoded with the solid flag); otherwise
  // the stream starts afresh. Cuts the stream into pieces as the packer does.
  // Returns false only on an internal fault.
  bool compress(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);

  // Pieces one by one. startPiece begins a piece whose stream holds history
  // before it (none: the stream starts here, as a non-solid entry). packPart
  // appends a part of the piece: the rest of a file, or a file, that ends here
  // (endsFile), or the piece's last bytes of a file that goes on in the next
  // piece. endsPiece tells the last part of the piece (a part that does not
  // end its file must be the last). Parts hold kPieceSize bytes in all.
  void startPiece(const uint8_t* history, size_t historySize);
  bool packPart(const uint8_t* data, size_t size, bool endsFile, bool endsPiece,
                std::vector<uint8_t>& out);

  // A filter record for the next compress call: the block starts at file
  // offset blockStart; the record is written just before the symbol that
  // reaches it, with its start relative to that point.
  struct FilterMark {
    uint64_t blockStart;
    FilterRecordFields fields;
  };
  // Marks for the next compress or packPart call (blockStart relative to its
  // data), ordered by blockStart.
  void setFilterMarks(std::vector<FilterMark> marks);
  // compress with the filters planner picks for the data (the planner
  // follows this stream, so give it the same solid flag).
  bool compressFiltered(FilterPlanner& planner, const uint8_t* data, size_t size, bool solid,
                        std::vector<uint8_t>& out);

  // Told how many bytes of the current file are parsed, after every chunk
  // of tokens written; for a progress display. Does not change the output.
  std::function<void(uint64_t)> progress;

 private:
  enum Kind : uint8_t { Literal, Long, Short, Repeat, Last, Filter };
  struct Token {
    Kind kind;
    uint8_t index;    // recent-distance index of Repeat, the byte of Literal
    uint16_t length;  // copied length
    uint32_t distance;
  };
  struct Choice {
    Token token;
    int32_t gain;  // bits saved against literals (scaled by 16)
  };

  void startStream();
  void clearTables();
  void insertUpTo(uint32_t p);
  uint32_t matchLength(uint32_t from, uint32_t at, uint32_t max) const;
  Choice bestAt(uint32_t p);
  void parseUntil(uint32_t end);

  // Level 5: the cheapest token path through blocks of positions.
  struct Match {
    uint32_t length, distance;
  };
  // The long matches at p, each longer than the one before (nearest first).
  void findMatches(uint32_t p, uint32_t reach, std::vector<Match>& out);
  void treeInsert(uint32_t p, std::vector<Match>* out, uint32_t bestLen = 2);
  struct Node {
    int32_t cost;   // 1/16 bits from the block start
    uint32_t from;  // node the step starts at
    Token step;     // the token from there to here
    uint32_t recent[4];
    uint32_t lastDistance, lastLength;
  };
  void parseOptimal(uint32_t end);
  // Adds the tokens of the cheapest path to node `to` of the block at pos.
  void takePath(uint32_t to);
  void addToken(const Token& t);
  // addToken for a token covering buf[at, at + length): filter records whose
  // block starts there go first.
  void addTokenAt(uint32_t at, const Token& t);
  bool flushChunk(bool final);
  void planLowParts(int32_t startValue, std::vector<uint8_t>& plan) const;
  void countSymbols(const std::vector<uint8_t>& plan, uint32_t* freq) const;
  bool emit(const std::vector<uint8_t>& plan);
  void updatePrices();

  int32_t longCost(uint32_t length, uint32_t distance) const;

  // Level parameters.
  int chainDepth, niceLength, lazySteps;
  bool optimal;

  // History and pieces, one behind the other until the next does not fit.
  std::vector<uint8_t> buf;
  std::vector<int32_t> head, prev, head2, head3;  // prev: chain or tree links
  uint32_t filled = 0, pos = 0, inserted = 0, minPos = 0;
  // compress: bytes of the stream so far, and whether a piece is open.
  uint64_t streamBytes = 0;
  bool pieceOpen = false;
  uint64_t progressBase = 0;  // bytes of the file before the current part
  // The decoder's previous table set is known (zeros at a stream's start):
  // the next set may be coded against it.
  bool oldLengthsKnown = true;

  // Distance history as the decoder will have it after the parsed tokens.
  uint32_t recent[4] = {};
  uint32_t lastDistance = 0, lastLength = 0;

  std::vector<Token> tokens;  // parsed, not yet written
  std::vector<Node> nodes;
  std::vector<Match> found;
  std::vector<Token> path;
  // Filter records: the marks of the current file, the next one to place,
  // where the file starts in buf, and the encoded records that Filter tokens
  // (distance = index) refer to.
  std::vector<FilterMark> marks;
  size_t nextMark = 0;
  int64_t fileStart = 0;
  std::vector<std::vector<uint8_t>> records;
  LzStreamWriter writer;
  bool failed = false;

  // Prices in 1/16 bits from the current tables.
  int32_t price[kTableLengths];
  // Prices of the length codes (with their extra bits) by coded length.
  int32_t longLengthPrice[256], repeatLengthPrice[256];
  int32_t literalAverage = 8 * 16;
  // Symbol counts of the tokens written so far in this stream, fading with
  // age; new table sets are fitted to them as well as to their chunk.
  double seen[kTableLengths] = {};
};

}  // namespace voksfx::lz
