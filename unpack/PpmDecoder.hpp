#pragma once
// Decoder of PPM-coded blocks: the block parameters, the context model of
// PpmModel and a carry-less range decoder that takes its bytes one at a time
// from the LZ decoder's input buffer.

#include <cstdint>

#include "unpack/PpmModel.hpp"

namespace voksfx {

// Where the range decoder takes its bytes. The LZ decoder's input buffer
// implements it (refilling itself near its end); tests use memory.
class PpmByteSource {
 public:
  virtual uint8_t nextByte() = 0;

 protected:
  ~PpmByteSource() = default;
};

class PpmDecoder {
 public:
  PpmDecoder() = default;
  PpmDecoder(const PpmDecoder&) = delete;
  PpmDecoder& operator=(const PpmDecoder&) = delete;

  // Reads a block header from source (positioned on its flag byte), restarts
  // the range decoder and, when the header asks for it, the model. May replace
  // escape (the LZ decoder's PPM escape symbol). False when the block cannot
  // be decoded: no arena and none requested, order 1, or no root context.
  // An arena that cannot be allocated ends the run (out of memory).
  bool startBlock(PpmByteSource& source, int& escape);
  // The next symbol 0..255, or -1 when the model or the input is found
  // inconsistent (then the caller stops decoding).
  int decodeSymbol();
  // Decodes literals into window[pos], pos advancing within mask, until
  // count (at least 1) of them are written, a symbol is -1 or stopSymbol
  // (returned; it is not written), or, checked after each literal, inputPos
  // has passed inputMark (the caller's input needs a refill; the first symbol
  // is decoded without that check). kLiteralsDone when it stopped on the
  // count or the input.
  static constexpr int kLiteralsDone = -2;
  int decodeLiterals(uint8_t* window, uint32_t& pos, uint32_t mask, uint32_t count, int stopSymbol,
                     const int32_t& inputPos, const int32_t& inputMark);

  PpmModel model;

 private:
  PpmByteSource* source = nullptr;
  uint32_t low = 0, code = 0, range = 0;
};

}  // namespace voksfx
