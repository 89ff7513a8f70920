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

  PpmModel model;

 private:
  void normalize();

  PpmByteSource* source = nullptr;
  uint32_t low = 0, code = 0, range = 0;
};

}  // namespace voksfx
