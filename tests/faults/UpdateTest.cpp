// An update: version 1 of a program is installed, then the installer of
// version 2 runs, every existing file to be replaced (Yes to All), and fails
// in one of the ways a real run fails. Whatever the failure, every installed
// file is afterwards the complete old or the complete new one: none is
// missing, nothing else is left in the destination, and the exit code and
// the error lines are those of the failure.
//
// A run that ends fatally ends its process: such a run is a death test. On
// Windows the death test's child is a new process that runs the test again
// from its start; it finds the suite's folder in the environment, so that it
// works where the parent looks afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "messages/ErrorReporter.hpp"
#include "platform/DiskFile.hpp"
#include "platform/Process.hpp"
#include "platform/faults/FaultInjection.hpp"
#include "session/HeadlessOptions.hpp"
#include "session/HeadlessRun.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/SaltSource.hpp"
#include "tools/fixture/StreamPacker.hpp"

namespace voksfx {
namespace {

namespace fs = std::filesystem;
using faults::FaultInjection;
using faults::FaultKind;
using fixture::Bytes;

// The program's files in the order its installers hold them. The second one
// is large (several pieces of data: a run can fail in its middle) and does
// not pack; the others are text.
const char* const kNames[] = {"app/readme.txt", "app/program.bin", "app/data/table.txt",
                              "app/notes.txt"};
constexpr int kFiles = 4;
constexpr int kLarge = 1;
const char kLargeName[] = "app\\program.bin";

std::string Contents(int version, int file) {
  std::string data;
  unsigned x = static_cast<unsigned>(version * 100 + file);
  if (file == kLarge) {
    data.resize(version == 1 ? 250000 : 300000);
    for (char& c : data) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    return data;
  }
  static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "\r\n"};
  const size_t size = static_cast<size_t>(2000 + 3000 * file + 500 * version);
  while (data.size() < size) {
    x = x * 1103515245u + 12345u;
    data += words[(x >> 16) % 5];
  }
  data.resize(size);
  return data;
}

// The installer of a version; with volumeSize, the first of its volumes.
Bytes Installer(int version, const char* password, uint64_t volumeSize = 0) {
  fixture::ArchiveBuilder b;
  std::string error;
  b.setPacker(fixture::MakeStreamPacker(3, error, FilterChoice::None(), nullptr, false));
  b.storeIncompressible = true;
  b.setSalts(fixture::SaltSource(static_cast<uint32_t>(version)));
  if (password != nullptr) b.setPassword(password);
  b.setComment(fixture::ToBytes("Title=Example App\r\nOverwrite=0\r\n"));
  for (int i = 0; i < kFiles; i++) b.addFile(kNames[i], fixture::ToBytes(Contents(version, i)));
  Bytes archive = volumeSize == 0 ? b.build() : b.buildVolumes(volumeSize).at(0);
  EXPECT_FALSE(archive.empty()) << b.error();
  return archive;
}

// Where the (stored) data of the large file start in version 2's installer.
size_t LargeDataStart(const Bytes& installer) {
  const std::string text = fixture::ToText(installer);
  const size_t at = text.find(Contents(2, kLarge).substr(0, 64));
  EXPECT_NE(at, std::string::npos);
  return at;
}

// The suite's folder: made by the first process, inherited by death tests'
// children through the environment.
fs::path SuiteFolder() {
  static const fs::path folder = [] {
    constexpr const char* kVariable = "VOKSFX_UPDATE_TEST_FOLDER";
    char given[1024] = {};
    if (GetEnvironmentValue(kVariable, given, sizeof given) && given[0] != 0)
      return fs::path(given);
    test::ScratchFolder probe;  // a fresh name; the folder itself outlives it below
    const fs::path made = probe.path() + "-update";
    SetEnvironmentValue(kVariable, made.string().c_str());
    return made;
  }();
  return folder;
}

enum class Failure {
  None,
  WrongPassword,
  Truncated,
  DamagedEntry,
  FailingWrite,
  DiskFull,
  Cancel,
  CannotReplace,      // the new file cannot take the old one's place (it is in use)
  NextVolumeMissing,  // the large file goes on in a volume that is not there
};

// The session's side of the run: Yes to All, the password of the case, and
// the failure armed when the large file starts. Error lines also go to a
// file, which a death test's parent reads.
class UpdateUi : public SessionUi {
 public:
  UpdateUi(Failure failure, const fs::path& errorFile) : failure(failure), errorFile(errorFile) {}
  void logLine(const char* text) override {
    if (std::strcmp(text, (std::string("Extracting ") + kLargeName).c_str()) != 0) return;
    inLarge = true;
    // After the file's first piece, so that some of it is written.
    if (failure == Failure::FailingWrite) injection->failAt(FaultKind::Write, 2);
    if (failure == Failure::DiskFull) injection->failAt(FaultKind::DiskFull, 2);
    if (failure == Failure::CannotReplace) injection->failAt(FaultKind::Replace, 1);
  }
  void logError(const char* text) override {
    std::ofstream(errorFile, std::ios::app) << text << "\n";
  }
  void showProgress(int64_t, int64_t) override {
    if (failure == Failure::Cancel && inLarge && ++progressInLarge == 2)
      Session().cancelState = CancelRequested;
  }
  bool askPassword(char* buffer, int size, const char*) override {
    std::snprintf(buffer, static_cast<size_t>(size), "%s",
                  failure == Failure::WrongPassword ? "not the password" : "password");
    return true;
  }
  int askNextVolume(char*) override { return 0; }
  OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override {
    return OverwriteAnswer::ReplaceAll;
  }
  bool askRetryWrite(const char*) override { return false; }

  FaultInjection* injection = nullptr;

 private:
  Failure failure;
  fs::path errorFile;
  bool inLarge = false;
  int progressInLarge = 0;
};

struct UpdateCase {
  const char* name;
  Failure failure;
  bool fatal;
  int code;
  std::vector<std::string> errors;  // the error lines, in order
  const char* after;                // per file in installer order: 'o' old, 'n' new
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }

class Update : public testing::TestWithParam<UpdateCase> {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(SuiteFolder(), ec);
    fs::create_directories(dest);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(SuiteFolder(), ec);
  }

  // One whole run of an installer into dest; the exit code.
  int Run(const Bytes& installer, Failure failure) {
    const fs::path file = SuiteFolder() / "setup.exe";
    EXPECT_TRUE(fixture::WriteFileBytes(file.string(), installer));
    SfxSession& s = Session();
    s.errors.reset();
    s.cancelState = Running;
    s.dialogErrors = 0;
    std::memset(s.password, 0, sizeof s.password);
    s.overwriteAll = false;
    s.skipExisting = false;
    char previous[1024] = {};
    GetCurrentFolder(previous, sizeof previous);
    HeadlessOptions options;
    options.moduleFile = file.string();
    options.hasDest = true;
    options.dest = dest.string();
    options.noRun = true;
    UpdateUi ui(failure, errorFile);
    FaultInjection injection;
    ui.injection = &injection;
    const int code = RunHeadless(options, ui);
    SetCurrentFolder(previous);
    return code;
  }

  // Version 2's installer, made to fail the case's way where the installer
  // itself carries the failure.
  Bytes FailingInstaller(Failure failure) {
    if (failure == Failure::NextVolumeMissing) return Installer(2, nullptr, 200000);
    Bytes installer = Installer(2, failure == Failure::WrongPassword ? "password" : nullptr);
    if (failure == Failure::Truncated) installer.resize(LargeDataStart(installer) + 100000);
    if (failure == Failure::DamagedEntry) installer[LargeDataStart(installer) + 1000] ^= 0x5A;
    return installer;
  }

  // Each file of the tree as 'o' (complete old), 'n' (complete new), '-'
  // (missing) or '?' (other contents); anything else in the tree is named
  // after them.
  std::string Tree() const {
    std::string state;
    std::vector<std::string> expected = {"app", "app/data"};
    for (int i = 0; i < kFiles; i++) {
      const fs::path file = dest / kNames[i];
      const std::string contents = test::ReadWholeFile(file.string());
      state += !fs::exists(file)            ? '-'
               : contents == Contents(1, i) ? 'o'
               : contents == Contents(2, i) ? 'n'
                                            : '?';
      expected.push_back(kNames[i]);
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dest, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = fs::relative(it->path(), dest).generic_string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        state += " and " + name;
    }
    return state;
  }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::ifstream in(errorFile);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dest = SuiteFolder() / "dest";
  fs::path errorFile = SuiteFolder() / "errors.txt";
};

TEST_P(Update, EveryFileIsTheOldOrTheNewOne) {
  const UpdateCase& c = GetParam();
  ASSERT_EQ(Run(Installer(1, nullptr), Failure::None), Success);
  ASSERT_EQ(Tree(), "oooo");
  std::error_code ec;
  fs::remove(errorFile, ec);
  const Bytes installer = FailingInstaller(c.failure);
  if (c.fatal) {
    EXPECT_EXIT(Run(installer, c.failure), testing::ExitedWithCode(c.code), "");
  } else {
    EXPECT_EQ(Run(installer, c.failure), c.code);
  }
  EXPECT_EQ(Tree(), c.after);
  EXPECT_EQ(ErrorLines(), c.errors);
}

const std::string kLargeCrc = std::string("CRC failed in ") + kLargeName;
const std::string kWriteError =
    std::string("Write error in the file ") + kLargeName + ". Probably the disk is full";

std::string WrongPassword(int file) {
  std::string name = kNames[file];
  for (char& ch : name)
    if (ch == '/') ch = '\\';
  return "CRC failed in the encrypted file " + name + " (wrong password ?)";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Update,
    testing::Values(
        UpdateCase{"WrongPassword",
                   Failure::WrongPassword,
                   false,
                   CrcError,
                   {WrongPassword(0), WrongPassword(1), WrongPassword(2), WrongPassword(3)},
                   "oooo"},
        UpdateCase{"Truncated",
                   Failure::Truncated,
                   false,
                   CrcError,
                   {kLargeCrc, "Unexpected end of archive"},
                   "nooo"},
        UpdateCase{"DamagedEntry", Failure::DamagedEntry, false, CrcError, {kLargeCrc}, "nonn"},
        UpdateCase{"FailingWrite", Failure::FailingWrite, true, WriteError, {kWriteError}, "nooo"},
        UpdateCase{"DiskFull", Failure::DiskFull, true, WriteError, {kWriteError}, "nooo"},
        UpdateCase{"Cancel", Failure::Cancel, true, UserBreak, {}, "nooo"},
        UpdateCase{"CannotReplace",
                   Failure::CannotReplace,
                   false,
                   CreateError,
                   {std::string("Cannot create ") + kLargeName},
                   "nonn"},
        UpdateCase{"NextVolumeMissing",
                   Failure::NextVolumeMissing,
                   false,
                   CrcError,
                   {"The required volume is absent", kLargeCrc},
                   "nooo"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace voksfx
