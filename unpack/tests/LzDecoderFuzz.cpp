// Random streams into the LZ decoder: the input is split into up to three
// files decoded one after another, solid or not as its flag byte says, with a
// bounded target size. The decoder must stay inside its window, input buffer
// and tables whatever the bits say (the sanitizers check it).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/LzDecoder.hpp"

namespace {

class FuzzChannel : public voksfx::UnpackChannel {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = size - pos < static_cast<size_t>(count) ? size - pos : static_cast<size_t>(count);
    if (n) std::memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* d, size_t count) override {
    if (count) sink ^= d[0] ^ d[count - 1];  // touch the bytes handed over
  }
  uint8_t sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzChannel channel;
  static voksfx::LzDecoder* decoder = [] {
    auto* d = new voksfx::LzDecoder(channel);
    d->setWindow(nullptr);
    return d;
  }();
  if (size < 2) return 0;
  decoder->startJob();  // each input on its own
  int files = 1 + data[0] % 3;
  uint8_t flags = data[1];
  data += 2;
  size -= 2;
  size_t piece = size / files;
  static std::vector<uint8_t> copy;
  for (int f = 0; f < files; f++) {
    // Each file starts with LZ tables: PPM blocks (and their large model
    // memory) have a fuzz target of their own; they are still reached
    // through later table sets.
    copy.assign(data + f * piece, data + (f + 1 == files ? size : (f + 1) * piece));
    if (!copy.empty()) copy[0] &= 0x7F;
    channel.data = copy.data();
    channel.size = copy.size();
    channel.pos = 0;
    decoder->targetSize = (flags & 0x80) ? (int64_t(1) << 16) : (flags & 0x0F) * 1024;
    decoder->run(f % 2 ? 36 : 29, f > 0 && ((flags >> (4 + f)) & 1));
  }
  return 0;
}
