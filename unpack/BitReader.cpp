#include "unpack/BitReader.hpp"

#include <cstdlib>

#include "platform/Memory.hpp"

namespace voksfx {

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(std::calloc(kBufferSize + kPadding, 1));
  if (!buffer) ReportOutOfMemory();
}

BitReader::~BitReader() { std::free(buffer); }

}  // namespace voksfx
