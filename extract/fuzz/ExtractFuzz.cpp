// Reader and extractor on arbitrary bytes: the input is written as an archive
// file and extracted twice, once in test-only mode and once for real into a
// scratch folder. A fatal end of the run (which ends the process in the
// module) is turned into an exception by the ui, so the next input can run.
// Inputs whose first byte is odd get a valid marker and main header in front,
// so that most runs reach the block headers and the extraction itself.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/ExtractOptions.hpp"
#include "crypt/Crc32.hpp"
#include "extract/Extractor.hpp"
#include "platform/Process.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace {

struct FatalStop {};

class FuzzUi : public voksfx::SessionUi {
 public:
  void logLine(const char*) override {}
  void logError(const char*) override {}
  void waitForCloseAfterFatalError() override { throw FatalStop{}; }
  bool askPassword(char* buffer, int size, const char*) override {
    std::snprintf(buffer, size, "%s", "fuzz");
    return true;
  }
  int askNextVolume(char*) override { return 0; }
  voksfx::OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override {
    return voksfx::OverwriteAnswer::Replace;
  }
  bool askRetryWrite(const char*) override { return false; }
};

namespace fs = std::filesystem;

void RunOnce(const std::string& archive, bool testOnly) {
  voksfx::SfxSession& s = voksfx::Session();
  s.errors.reset();
  s.cancelState = voksfx::Running;
  s.dialogErrors = 0;
  std::memset(s.password, 0, sizeof(s.password));
  s.overwriteAll = s.skipExisting = false;
  try {
    voksfx::ExtractOptions options;
    options.archiveNames = {voksfx::ExtractOptions::ArchiveName{archive, {}}};
    options.testOnly = testOnly;
    voksfx::Extractor extractor;
    extractor.run(options);
  } catch (const FatalStop&) {
  }
}

// Marker and a main header (13 bytes, flags from the input) with its checksum.
std::vector<uint8_t> ArchiveStart(uint8_t flags) {
  std::vector<uint8_t> start = {0x56, 0x6F, 0x6B, 0x21, 0x1A, 0x07, 0x00};
  uint8_t header[13] = {0, 0, 0x73, static_cast<uint8_t>(flags & 0x18), 0, 13, 0, 0, 0, 0, 0, 0, 0};
  uint16_t crc = static_cast<uint16_t>(voksfx::Crc32(header + 2, 11));
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
  start.insert(start.end(), header, header + 13);
  return start;
}

// Only the archive and the destination tree may exist in the scratch folder.
void CheckNothingEscaped(const fs::path& root) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
    std::string name = entry.path().filename().string();
    if (name != "in.vok" && name != "a") __builtin_trap();
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "a", ec)) {
    if (entry.path().filename() != "out") __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzUi ui;
  static fs::path root =
      fs::temp_directory_path() /
      ("voksfx-extract-fuzz-" + std::to_string(static_cast<unsigned long>(getpid())));
  static bool ready = false;
  if (!ready) {
    ready = true;
    voksfx::Session().ui = &ui;
    voksfx::SetPollImmediate(true);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::path dest = root / "a" / "out";
  fs::create_directories(dest, ec);
  std::string archive = (root / "in.vok").string();
  {
    std::ofstream out(archive, std::ios::binary);
    if (size > 0 && (data[0] & 1)) {
      std::vector<uint8_t> start = ArchiveStart(data[0]);
      out.write(reinterpret_cast<const char*>(start.data()),
                static_cast<std::streamsize>(start.size()));
      ++data;
      --size;
    }
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  RunOnce(archive, true);
  char previous[1024] = {};
  voksfx::GetCurrentFolder(previous, sizeof(previous));
  if (voksfx::SetCurrentFolder(dest.string().c_str())) {
    RunOnce(archive, false);
    voksfx::SetCurrentFolder(previous);
  }
  CheckNothingEscaped(root);
  return 0;
}
