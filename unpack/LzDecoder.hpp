#pragma once
// Decoder of packing versions 29 and 36: LZ blocks with Huffman tables over a
// 4 MiB sliding window. One decoder serves every file of an extraction, so
// that solid files continue its state.

#include <cstdint>

#include "unpack/BitReader.hpp"
#include "unpack/FilterQueue.hpp"
#include "unpack/HuffmanTable.hpp"
#include "unpack/LzTables.hpp"
#include "unpack/PpmDecoder.hpp"
#include "unpack/UnpackChannel.hpp"

namespace voksfx {

class LzDecoder {
 public:
  static constexpr uint32_t kWindowSize = lz::kWindowSize;
  static constexpr uint32_t kWindowMask = lz::kWindowMask;
  explicit LzDecoder(UnpackChannel& channel);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Uses buffer (kWindowSize bytes, not freed by the decoder) as the window,
  // or allocates one when buffer is null. Resets the state as a non-solid
  // start does, and starts a new job (startJob).
  void setWindow(uint8_t* buffer);
  // A new job: the filter programs of its streams may spend the budget of
  // all runs together (kFilterStreamBudget) again. Non-solid starts keep what
  // is left, so that a job of many small files cannot spend it many times.
  void startJob();
  // Decodes one file's packed data. Versions other than 29 and 36 return at
  // once. solid continues the state left by the previous run.
  void run(int version, bool solid);

  int64_t targetSize = 0;    // bytes the caller wants, set before each run
  int64_t producedSize = 0;  // bytes counted as produced in this run

  // With kKeepBuffersAcrossRuns: how far from its start the window was
  // written since it was set (the whole window once the writes wrapped), so
  // that a caller that reuses one window for every input need only clear
  // that much of it. 0 in other builds.
  uint32_t windowWrittenEnd() const { return writtenEnd; }

 private:
  enum BlockKind { LzBlock, PpmBlock };

  void resetState();
  bool fillInput();
  bool readTables();
  void mainLoop();
  // LZ symbols until the next event; false when the loop is left (end of
  // data or failure), true when it goes on (a switch to PPM). *stop is set
  // when producedSize passed targetSize (return without final flush).
  bool decodeLzSymbols(bool* stop);
  bool decodePpmSymbols();
  bool handlePpmSymbol(int c);
  bool startPpmBlock();
  bool readFilterRecordPpm();
  // A PPM match: flushes first when the copy would reach unwritten output.
  bool copyPpmMatch(uint32_t length, uint32_t distance);
  bool readFilterRecordLz();
  void copyMatch(uint32_t length, uint32_t distance);
  void flushOutput();
  void writeWindowArea(uint32_t from, uint32_t to);
  void writeLimited(const uint8_t* data, uint32_t size);

  // The PPM decoder's byte source: whole bytes from the input buffer, which
  // it refills itself near the buffer's end.
  class PpmInput : public PpmByteSource {
   public:
    explicit PpmInput(LzDecoder& owner) : decoder(owner) {}
    uint8_t nextByte() override;

   private:
    LzDecoder& decoder;
  };

  // Where the filter queue's flush writes: the window within targetSize,
  // filter results whole.
  class FilterSink : public FilterOutput {
   public:
    explicit FilterSink(LzDecoder& owner) : decoder(owner) {}
    void writeWindowArea(uint32_t from, uint32_t to) override { decoder.writeWindowArea(from, to); }
    void writeFilterResult(const uint8_t* data, uint32_t size) override;
    int64_t producedSize() const override { return decoder.producedSize; }

   private:
    LzDecoder& decoder;
  };

  BitReader reader;
  UnpackChannel& channel;
  PpmDecoder ppm;
  PpmInput ppmInput{*this};
  // Filters defined in the stream, blocks waiting for them and the machine.
  FilterQueue filters;
  FilterSink filterSink{*this};

  bool tablesValid = false;
  HuffmanTable mainTable, distanceTable, lowDistanceTable, repeatLengthTable, preCodeTable;
  uint32_t recentDistances[4] = {};
  uint32_t lastMatchDistance = 0, lastMatchLength = 0;
  uint32_t windowPos = 0;
  uint32_t flushPos = 0;
  int32_t inputEnd = 0;
  int32_t inputMark = 0;
  uint8_t oldLengths[lz::kTableLengths] = {};
  BlockKind blockKind = LzBlock;
  uint8_t* window = nullptr;
  bool windowOwned = false;
  int32_t lowRepeatValue = 0;
  int32_t lowRepeatCount = 0;
  int32_t ppmEscape = 2;
  uint32_t writtenEnd = 0;
};

}  // namespace voksfx
