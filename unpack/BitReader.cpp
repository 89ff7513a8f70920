/*
 * Allocates the zeroed buffer with its padding and frees it with the reader.
 */
#include "unpack/BitReader.hpp"

#include "platform/Memory.hpp"

namespace voksfx {

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(AllocateZeroed(kBufferSize + kPadding));
  if (!buffer) ReportOutOfMemory();
}

BitReader::~BitReader() { FreeBlock(buffer); }

}  // namespace voksfx
