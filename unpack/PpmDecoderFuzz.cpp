// Feeds arbitrary bytes to the PPM decoder as a chain of up to four blocks,
// the way a packed stream does (a new block after an escape followed by 0),
// also after a failed decode. The input's flag bytes choose whether a block
// restarts the model; arena sizes are kept to 1 or 2 MiB.

#include <cstddef>
#include <cstdint>

#include "unpack/PpmDecoder.hpp"

namespace {

class FuzzSource : public voksfx::PpmByteSource {
 public:
  FuzzSource(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t nextByte() override {
    if (prefixPos < prefixLength) return prefix[prefixPos++];
    size_t p = pos++;
    return p < size ? data[p] : 0;
  }
  // The next block header: its flag byte (and size byte) rewritten.
  void headerFromInput(bool first) {
    uint8_t f = nextByte();
    if (first) f |= 0x20;
    prefix[0] = static_cast<uint8_t>(f | 0x80);
    prefixLength = 1;
    if (f & 0x20) prefix[prefixLength++] = nextByte() & 1;
    prefixPos = 0;
  }

  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t prefix[2] = {};
  int prefixLength = 0, prefixPos = 0;
};

// Symbols decoded per input, over all of its blocks.
constexpr size_t kSymbolsPerInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static voksfx::PpmDecoder decoder;
  FuzzSource src(data, size);
  int escape = 2;
  // Likely symbols take less than a bit each: without a bound a short input
  // could decode for very long, as no packed stream of its size would. A
  // stream's unpacked size bounds the decoder in the same way. The bound is
  // one for the whole input, not one per input byte: the fuzzer learns to
  // grow inputs whose every byte decodes to dozens of symbols, and a grown
  // corpus then spent milliseconds per input. Order-64 contexts, rescaling,
  // a full arena and its restart are all reached well within it at high
  // orders; see kSymbolsPerInput.
  size_t symbolsLeft = kSymbolsPerInput;
  for (int block = 0; block < 4 && src.pos < size && symbolsLeft > 0; block++) {
    src.headerFromInput(block == 0);
    if (!decoder.startBlock(src, escape) && block == 0) return 0;
    // Past the end the source reads zeros; once the four bytes after the
    // input are read, the code register holds none of it and the symbols
    // depend only on the padding (they were most of the work per input).
    while (src.pos <= size + 4 && symbolsLeft > 0) {
      symbolsLeft--;
      int s = decoder.decodeSymbol();
      if (s < 0) break;
      if (s == escape && decoder.decodeSymbol() == 0) break;
    }
  }
  return 0;
}
