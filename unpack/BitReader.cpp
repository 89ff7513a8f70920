#include "unpack/BitReader.hpp"

#include <cstdlib>

#include "session/SfxSession.hpp"

namespace voksfx {

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(std::calloc(kBufferSize + kPadding, 1));
  if (!buffer) Session().errors.memoryError();
}

BitReader::~BitReader() { std::free(buffer); }

}  // namespace voksfx
