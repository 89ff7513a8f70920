// Fuzz target: any bytes as an archive file, read the way the module reads
// it (locate with tolerance, every header, the comment). The input is served
// from memory through the file-call table; a fatal end of the run returns
// here instead of ending the process.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/ArchiveComment.hpp"
#include "archive/ArchivePrompts.hpp"
#include "archive/ArchiveReader.hpp"
#include "crypt/Crc32.hpp"
#include "messages/ErrorReporter.hpp"
#include "platform/faults/FaultInjection.hpp"
#include "tests/support/FatalReturn.hpp"

namespace {

constexpr const char* kInputName = "fuzz-input.vok";

class FuzzPrompts final : public voksfx::ArchivePrompts {
 public:
  bool askPassword(char* result, const char*) override {
    std::snprintf(result, 128, "%s", "fuzz");
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace voksfx;
  static faults::MemoryFiles files;
  static test::ThrowingRunLog log;
  static FuzzPrompts prompts;
  // An odd first byte puts a valid marker and main header (with flags from
  // the next two bytes) in front of the rest, so that the blocks behind
  // them are reached quickly; otherwise the bytes are the file as they are.
  std::vector<uint8_t> bytes;
  if (size >= 3 && (data[0] & 1)) {
    bytes.assign(kMarker, kMarker + kMarkerSize);
    const uint16_t flags = static_cast<uint16_t>((data[1] | (data[2] << 8)) & ~MainCryptVersion);
    uint8_t main[kMainHeaderSize] = {
        0, 0, MainHeaderType, uint8_t(flags), uint8_t(flags >> 8), kMainHeaderSize, 0};
    const uint32_t crc = Crc32(main + 2, kMainHeaderSize - 2);
    main[0] = static_cast<uint8_t>(crc);
    main[1] = static_cast<uint8_t>(crc >> 8);
    bytes.insert(bytes.end(), main, main + kMainHeaderSize);
    bytes.insert(bytes.end(), data + 3, data + size);
  } else {
    bytes.assign(data, data + size);
  }
  files.add(kInputName, bytes.data(), bytes.size());

  // A password is at hand, so encrypted headers are decrypted instead of
  // ending the run at the prompt.
  SetArchivePrompts(&prompts);
  SetRunLog(&log);
  Reporter().reset();

  try {
    ArchiveReader reader;
    if (reader.openArchive(kInputName, nullptr) && reader.locate(true)) {
      ByteBuffer comment;
      readComment(reader, comment);
      for (int i = 0; i < 4096 && GotHeader(reader.next()); ++i) {
        if (reader.type() == EndArchiveType) break;
        reader.skip();
      }
    }
  } catch (const test::FatalEnd& end) {
    // Reading from memory cannot fail: a fatal end here is a damaged
    // archive taken for a read, seek or close error.
    if (end.code == FatalError) __builtin_trap();
  }
  return 0;
}
