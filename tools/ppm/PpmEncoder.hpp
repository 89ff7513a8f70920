#pragma once
// Encoder of PPM-coded blocks: the same context model as the decoder
// (unpack/PpmModel) driving a carry-less range encoder that is the exact
// inverse of the decoder's range decoder.

#include <cstdint>
#include <vector>

#include "unpack/PpmModel.hpp"

namespace voksfx {

class PpmEncoder {
 public:
  // Orders a block header can carry: 2..16 and 19..64 in steps of 3.
  static bool isValidOrder(int order);

  // Appends a block header to out and restarts the range encoder. With
  // restart the header carries order and arena size (1..256 MiB) and the
  // model starts afresh; without it the model keeps its statistics. A
  // newEscape of 0..255 is written as the block's escape symbol. False on a
  // bad parameter, on a model-keeping block before any model exists, or when
  // the arena cannot be allocated.
  bool startBlock(std::vector<uint8_t>* out, bool restart, int order, int megabytes,
                  int newEscape = -1);
  // Codes one symbol. False only if the model could not represent it (the
  // decoder would then fail at the same point).
  bool encodeSymbol(uint8_t sym);
  // Writes the encoder's final bytes; the decoder then stands exactly on the
  // byte that follows them.
  void flush();

  PpmModel model;

 private:
  void encode(const PpmInterval& iv);
  void encodeBinary(const PpmInterval& iv);
  void normalize();

  std::vector<uint8_t>* out = nullptr;
  uint32_t low = 0, range = 0;
};

}  // namespace voksfx
