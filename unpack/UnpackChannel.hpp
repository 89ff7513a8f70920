#pragma once
// What the decoders see of the data channel: the only way packed bytes come in
// and unpacked bytes go out. The extractor's DataChannel implements it; tests
// use memory-backed channels.

#include <cstddef>
#include <cstdint>

namespace voksfx {

class UnpackChannel {
public:
  // Places up to count bytes (count is a multiple of 16) into buffer.
  // Returns the number placed, 0 at the end of the packed data, -1 on failure.
  virtual int readPacked(uint8_t* buffer, int count) = 0;
  // Takes count decoded bytes (any count); the channel updates the CRC.
  virtual void writeUnpacked(const uint8_t* data, size_t count) = 0;

protected:
  ~UnpackChannel() = default;
};

}  // namespace voksfx
