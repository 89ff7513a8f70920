#pragma once
// A decoder channel over memory: packed bytes from a vector (optionally in
// small pieces, optionally failing at the end), unpacked bytes into a vector.

#include <algorithm>
#include <cstring>
#include <vector>

#include "unpack/UnpackChannel.hpp"

namespace voksfx::test {

class MemoryChannel : public UnpackChannel {
 public:
  std::vector<uint8_t> input;
  size_t readPos = 0;
  int pieceSize = 0;       // largest count handed per read, 0 = as asked
  bool failAtEnd = false;  // reads after the input report failure (-1)
  bool keepOutput = true;  // false: count the bytes only
  std::vector<uint8_t> output;
  size_t outputCount = 0;
  std::vector<int> requested;  // the count of every read

  void setInput(std::vector<uint8_t> bytes) {
    input = std::move(bytes);
    readPos = 0;
  }

  int readPacked(uint8_t* buffer, int count) override {
    requested.push_back(count);
    if (readPos >= input.size()) return failAtEnd ? -1 : 0;
    size_t n = std::min(static_cast<size_t>(count), input.size() - readPos);
    if (pieceSize > 0) n = std::min(n, static_cast<size_t>(pieceSize));
    std::memcpy(buffer, input.data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* data, size_t count) override {
    outputCount += count;
    if (keepOutput) output.insert(output.end(), data, data + count);
  }
};

}  // namespace voksfx::test
