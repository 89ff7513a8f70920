// Reader and extractor on arbitrary bytes: the input is served from memory as
// an archive file and extracted either in test-only mode or for real into a
// scratch folder (bit 1 of the first byte chooses; one run per input keeps
// the target fast). A fatal end of the run (which ends the process
// in the module) is turned into an exception by the ui, so the next input can
// run.
// Inputs whose first byte is odd get a valid marker and main header in front,
// so that most runs reach the block headers and the extraction itself.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ExtractOptions.hpp"
#include "crypt/Crc32.hpp"
#include "extract/Extractor.hpp"
#include "platform/Process.hpp"
#include "platform/faults/FaultInjection.hpp"
#include "platform/fuzz/ClimbsAbove.hpp"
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

// A folder held open for the walks after every input: its entries are read
// again from the start (no open or path lookup per walk) straight into a
// buffer on the stack (the library's directory iterator allocates a large
// buffer for each folder it opens).
class HeldFolder {
 public:
  explicit HeldFolder(std::string name) : name(std::move(name)) {}
  // Opens the folder again (after it was removed and made anew).
  void reopen() {
    if (fd >= 0) close(fd);
    fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Calls visit with the name of every entry but "." and ".."; false when
  // the folder cannot be read.
  template <typename Visit>
  bool forEachEntry(Visit visit) {
    if (fd < 0) reopen();
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
    alignas(dirent64) char buffer[4096];
    for (;;) {
      const ssize_t got = getdents64(fd, buffer, sizeof buffer);
      if (got < 0) return false;
      if (got == 0) return true;
      for (ssize_t at = 0; at < got;) {
        const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          visit(entry->d_name);
      }
    }
  }
  const std::string name;

 private:
  int fd = -1;
};

// Only the destination tree may exist in the scratch folder.
void CheckNothingEscaped(HeldFolder& root, HeldFolder& inner) {
  root.forEachEntry([](const char* name) {
    if (std::strcmp(name, "a") != 0) __builtin_trap();
  });
  inner.forEachEntry([](const char* name) {
    if (std::strcmp(name, "out") != 0) __builtin_trap();
  });
}

// The scratch folder: in memory where the machine has a tmpfs at /dev/shm
// (only folders are made on the disk, and a walk of a tmpfs folder costs
// less), else in the temporary folder; TMPDIR, when set, decides.
fs::path ScratchBase() {
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// Output files are made in memory, from inside the destination: every name
// the extractor hands to the file system must stay below it, relative and
// with no ".." climbing above where it started (a last ".." after a folder
// names that folder's parent, still inside). A colon is an ordinary
// character of POSIX names.
void CheckCreatedNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') __builtin_trap();
    if (voksfx::fuzz::ClimbsAbove(name)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzUi ui;
  static fs::path root = ScratchBase() / ("voksfx-extract-fuzz-" +
                                          std::to_string(static_cast<unsigned long>(getpid())));
  static fs::path dest = root / "a" / "out";
  static voksfx::faults::MemoryFiles files;
  static bool ready = false;
  std::error_code ec;
  if (!ready) {
    ready = true;
    voksfx::Session().ui = &ui;
    voksfx::SetPollImmediate(true);
    fs::remove_all(root, ec);
    fs::create_directories(dest, ec);
    files.createInMemory = true;
    // The scratch folder goes with the process (libFuzzer ends through exit).
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    });
  }
  static HeldFolder rootFolder(root.string());
  static HeldFolder innerFolder((root / "a").string());
  static HeldFolder destFolder(dest.string());
  // The name is absolute, so it is the same from inside the destination.
  static const std::string archive = (root / "in.vok").string();
  // Folders are made on the disk: a run that made some starts the next one
  // with an empty destination again (so does a destination that is gone).
  bool destEmpty = true;
  if (!destFolder.forEachEntry([&](const char*) { destEmpty = false; })) destEmpty = false;
  if (!destEmpty) {
    fs::remove_all(dest, ec);
    if (!fs::create_directory(dest, ec)) {
      fs::remove_all(root, ec);
      fs::create_directories(dest, ec);
      rootFolder.reopen();
      innerFolder.reopen();
    }
    destFolder.reopen();
  }
  const bool testOnly = size > 0 && (data[0] & 2) != 0;
  std::vector<uint8_t> bytes;
  if (size > 0 && (data[0] & 1)) {
    bytes = ArchiveStart(data[0]);
    ++data;
    --size;
  }
  bytes.insert(bytes.end(), data, data + size);
  files.clear();
  files.add(archive, bytes.data(), bytes.size());
  if (testOnly) {
    RunOnce(archive, true);
  } else {
    char previous[1024] = {};
    voksfx::GetCurrentFolder(previous, sizeof(previous));
    if (voksfx::SetCurrentFolder(destFolder.name.c_str())) {
      RunOnce(archive, false);
      voksfx::SetCurrentFolder(previous);
    }
  }
  CheckNothingEscaped(rootFolder, innerFolder);
  CheckCreatedNames(files.createdNames);
  return 0;
}
