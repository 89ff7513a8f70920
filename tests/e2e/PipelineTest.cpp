// The whole pipeline through the build's programs: vokpack packs a generated
// tree, voksfx-headless (and, on Windows, the installer itself) extracts it,
// and the extracted tree, the exit codes and the log and error lines are
// compared with what the tree and the options call for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "tests/e2e/E2eSupport.hpp"
#include "tests/support/SessionScope.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ModuleImage.hpp"

namespace voksfx::test::e2e {
namespace {

namespace fs = std::filesystem;

const char kScript[] =
    "; setup script\r\nTitle=\"End to end\"\r\nText\r\n{\r\nThe <b>tree</b> of the suite.\r\n}\r\n"
    "Path=\".\\tree-dest\"\r\nOverwrite=1\r\n";

// One translation per kind the block carries; the module looks them up by key.
const char kTranslations[] =
    "message \"Extracting %s\" = \"Auspacken %s\"\n"
    "message \"Close\" = \"Schlie\\\"ssen\"\n"
    "dialog STARTDLG \"Install\" = \"Installieren\"\n"
    "scale STARTDLG 120*110\n";

// The source trees, made once for the whole suite.
class Sources {
 public:
  Sources() {
    MakeSourceTree(folder.file("small"), false);
    MakeSourceTree(folder.file("big"), true);
    WriteWholeFile(folder.file("script.txt"), kScript);
    WriteWholeFile(folder.file("de.txt"), kTranslations);
    // On the host a stand-in module image (headers, filler and the module's
    // mark) comes in front of the archive; on
    // Windows the real module, so that the installer itself can run.
#ifdef _WIN32
    module = ProgramPath("voksfx");
#else
    module = folder.file("module.exe");
    WriteWholeFile(module, fixture::ToText(fixture::StandInModule({.codeSize = 150000})));
#endif
  }
  fs::path tree(bool big) const { return folder.file(big ? "big" : "small"); }
  std::string script() const { return folder.file("script.txt"); }
  std::string translations() const { return folder.file("de.txt"); }
  std::string module;

 private:
  ScratchFolder folder;
};

Sources& Shared() {
  static Sources* sources = new Sources;  // lives until the process ends
  return *sources;
}

enum class Comment { None, Text, Utf16 };

struct RoundTrip {
  const char* name;
  std::vector<std::string> pack;  // options of vokpack create
  bool big = false;               // the tree with the file of more than 1 MiB
  // The files vokpack writes; the first one is run. With more than one the
  // volume size is chosen from a first packing so that exactly these appear.
  std::vector<std::string> files = {"out.vok"};
  Comment comment = Comment::None;
  bool installer = false;  // module and translation block in front
  bool wine = false;       // also in the lean Windows run
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// The password of every encrypted case.
const char kPassword[] = "s3cret pass";

bool Has(const std::vector<std::string>& args, const std::string& option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

const RoundTrip kRoundTrips[] = {
    // Every method with both versions, over the tree with the large file.
    {"m0_v29", {"-m0", "--version", "29"}, true, {"out.vok"}, Comment::None, false, true},
    {"m0_v36", {"-m0", "--version", "36"}, true},
    {"m1_v29", {"-m1", "--version", "29"}, true},
    {"m1_v36", {"-m1", "--version", "36"}, true},
    {"m2_v29", {"-m2", "--version", "29"}, true},
    {"m2_v36", {"-m2", "--version", "36"}, true},
    {"m3_v29", {"-m3", "--version", "29"}, true, {"out.vok"}, Comment::None, false, true},
    {"m3_v36", {"-m3", "--version", "36"}, true},
    {"m4_v29", {"-m4", "--version", "29"}, true},
    {"m4_v36", {"-m4", "--version", "36"}},
    {"m5_v29", {"-m5", "--version", "29"}, true},
    {"m5_v36", {"-m5", "--version", "36"}, false, {"out.vok"}, Comment::None, false, true},
    // Solid archives: every file continues the decoder state of the one before.
    {"solid_m1_v29", {"-m1", "--solid"}, true},
    {"solid_m3_v36",
     {"-m3", "--solid", "--version", "36"},
     true,
     {"out.vok"},
     Comment::None,
     false,
     true},
    {"solid_m5_v29", {"-m5", "--solid"}},
    {"solid_stored", {"-m0", "--solid"}},
    // Filters: the default (auto) runs in every packed case above; these pick
    // them by name, and a solid archive reuses the filters defined before.
    {"filters_none_m3", {"-m3", "--filters", "none"}},
    {"filters_e8_delta_solid_m4_v36",
     {"-m4", "--solid", "--filters", "e8,delta", "--version", "36"}},
    {"filters_e8e9_rgb_audio_volumes_encrypted",
     {"-m2", "--filters", "e8e9,rgb,audio", "--password", kPassword},
     false,
     {"out.part1.vok", "out.part2.vok", "out.part3.vok"},
     Comment::None,
     false,
     true},
    // Encrypted data, with and without encrypted headers.
    {"password_m2_v29", {"-m2", "--password", kPassword}},
    {"password_m0_v36", {"-m0", "--password", kPassword, "--version", "36"}},
    {"password_headers_m3_v36",
     {"-m3", "--password", kPassword, "--encrypt-headers", "--version", "36"},
     true,
     {"out.vok"},
     Comment::None,
     false,
     true},
    {"password_headers_solid_m4_v29",
     {"-m4", "--solid", "--password", kPassword, "--encrypt-headers"}},
    // Volumes, both numberings, split inside the large file.
    {"volumes_new_m0", {"-m0"}, true, {"out.part1.vok", "out.part2.vok", "out.part3.vok"}},
    {"volumes_old_m0",
     {"-m0", "--old-numbering"},
     true,
     {"out.vok", "out.v00", "out.v01"},
     Comment::None,
     false,
     true},
    {"volumes_old_solid_m2_v36",
     {"-m2", "--solid", "--old-numbering", "--version", "36"},
     true,
     {"out.vok", "out.v00", "out.v01"}},
    // The full combination: encrypted, solid, packed, encrypted headers, three volumes.
    {"volumes_encrypted_solid_headers_m3_v36",
     {"-m3", "--solid", "--password", kPassword, "--encrypt-headers", "--version", "36"},
     true,
     {"out.part1.vok", "out.part2.vok", "out.part3.vok"},
     Comment::None,
     false,
     true},
    {"volumes_encrypted_solid_headers_m5_v29",
     {"-m5", "--solid", "--password", kPassword, "--encrypt-headers", "--old-numbering"},
     false,
     {"out.vok", "out.v00", "out.v01"}},
    // The comment, stored and packed, as 8-bit and as 16-bit text.
    {"comment_stored", {"-m0"}, false, {"out.vok"}, Comment::Text},
    {"comment_packed_v29", {"-m3"}, false, {"out.vok"}, Comment::Text},
    {"comment_packed_utf16_v36", {"-m2", "--version", "36"}, false, {"out.vok"}, Comment::Utf16},
    {"comment_encrypted_headers",
     {"-m1", "--password", kPassword, "--encrypt-headers"},
     false,
     {"out.vok"},
     Comment::Text},
    // Installers: module image, translation block, archive.
    {"installer_messages_m3", {"-m3", "--solid"}, false, {"setup.exe"}, Comment::Text, true, true},
    {"installer_volumes_m2_v36",
     {"-m2", "--version", "36"},
     true,
     {"setup.part1.exe", "setup.part2.vok", "setup.part3.vok"},
     Comment::Text,
     true,
     true},
};

// Packs the case's tree; returns vokpack's result. The output name is the
// first file's name with a volume set's numbering taken off. A sizing run
// leaves out what hardly changes the size but costs time or does not count
// against the volume size: encryption (a key per salt) and the module.
RunResult Pack(const RoundTrip& c, const fs::path& work, uint64_t volumeSize, bool sizing = false) {
  std::string out = c.files.front();
  if (c.files.size() > 1) {
    size_t part = out.find(".part1");
    if (part != std::string::npos) out.erase(part, 6);
  }
  std::vector<std::string> args = {
      "create", (work / out).string(), "--mtime", "2024-02-29 13:14:16", "--seed", "7"};
  for (size_t i = 0; i < c.pack.size(); ++i) {
    if (sizing && c.pack[i] == "--password") {
      ++i;
    } else if (!sizing || c.pack[i] != "--encrypt-headers") {
      args.push_back(c.pack[i]);
    }
  }
  if (c.comment != Comment::None) {
    args.push_back("--comment");
    args.push_back(Shared().script());
    if (c.comment == Comment::Utf16) args.push_back("--comment-utf16");
  }
  if (c.installer && !sizing) {
    args.insert(args.end(), {"--sfx", Shared().module, "--messages", Shared().translations()});
  }
  if (volumeSize) args.insert(args.end(), {"--volume-size", std::to_string(volumeSize)});
  args.push_back("tree");
  return RunIn(Shared().tree(c.big), "vokpack", args);
}

// The files of a folder, sorted.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Packs the case into work: as one archive, or, when it names more than one
// file, as a set split at 2/5 of the size of one archive of the same content,
// which gives exactly three volumes whatever the compressor achieves.
// Checks that exactly the case's files appear.
void PackCase(const RoundTrip& c, const fs::path& work) {
  fs::create_directories(work);
  uint64_t volumeSize = 0;
  if (c.files.size() > 1) {
    const fs::path sizing = work.string() + "-sizing";
    fs::create_directories(sizing);
    RunResult whole = Pack(c, sizing, 0, true);
    ASSERT_EQ(whole.code, 0) << Joined(whole.err);
    uint64_t size = 0;
    for (const std::string& name : FilesIn(sizing)) size += fs::file_size(sizing / name);
    volumeSize = size * 2 / 5;
  }
  RunResult packed = Pack(c, work, volumeSize);
  ASSERT_EQ(packed.code, 0) << Joined(packed.err);
  // No warning; a numbered volume set is said to be one.
  std::string said = Joined(packed.err);
  if (said.rfind("vokpack: a volume set is numbered: ", 0) == 0 && c.files.size() > 1)
    said.erase(0, said.find('\n') + 1);
  EXPECT_EQ(said, "");
  std::vector<std::string> expectedFiles = c.files;
  std::sort(expectedFiles.begin(), expectedFiles.end());
  ASSERT_EQ(FilesIn(work), expectedFiles);
}

// A user interface that answers the password prompt, for the in-process
// comment read.
class CommentUi : public RecordingUi {
 public:
  bool askPassword(char* buffer, int size, const char*) override {
    std::snprintf(buffer, size_t(size), "%s", kPassword);
    return true;
  }
};

// The comment as the module reads it from the file.
std::string ModuleComment(const std::string& file) {
  SfxSession& session = Session();
  SessionUi* previous = session.ui;
  CommentUi ui;
  session.ui = &ui;
  session.cancelState = Running;
  loadArchiveComment(file.c_str());
  std::string text;
  if (session.scriptLength > 0 && session.scriptText) text = session.scriptText;
  delete[] session.scriptText;
  session.scriptText = nullptr;
  session.scriptLength = 0;
  std::memset(session.password, 0, sizeof(session.password));
  session.errors.reset();
  session.ui = previous;
  EXPECT_EQ(Joined(ui.errors), "");
  return text;
}

// A case's folders: the packed files in work, the extracted tree in dest.
template <typename Case>
class PipelineCase : public testing::TestWithParam<Case> {
 protected:
  // The headless run of archive into dest, with the options before it.
  RunResult Extract(const std::string& archive, std::vector<std::string> options) {
    std::vector<std::string> args = {"--dest", dest.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(archive);
    return RunIn(scratch.path(), "voksfx-headless", args);
  }

  ScratchFolder scratch;
  fs::path work = scratch.file("work");
  fs::path dest = scratch.file("dest");
};

using PipelineRoundTrip = PipelineCase<RoundTrip>;

TEST_P(PipelineRoundTrip, ExtractsTheTreeByteForByte) {
  const RoundTrip& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(PackCase(c, work));

  const std::string first = (work / c.files.front()).string();
  std::vector<std::string> options;
  if (Has(c.pack, "--password")) options = {"--password", kPassword};
  RunResult run = Extract(first, options);
  EXPECT_EQ(run.code, 0) << Joined(run.err);
  EXPECT_EQ(Joined(run.err), "");
  EXPECT_EQ(CompareTrees(Shared().tree(c.big), dest), "");

  // One "Extracting" line per entry in the archive's order, and one
  // "Extracting from" line for every volume after the first, in order.
  std::vector<std::string> entries, volumes;
  for (const std::string& line : run.out) {
    if (line.rfind("Extracting from ", 0) == 0)
      volumes.push_back(line.substr(16));
    else
      entries.push_back(line);
  }
  // The installer's translation block replaces the message of the file lines.
  const std::string fileLine = c.installer ? "Auspacken " : "Extracting ";
  std::vector<std::string> expectedEntries;
  for (const std::string& name : StoredNames(Shared().tree(c.big)))
    expectedEntries.push_back(fileLine + name);
  EXPECT_EQ(Joined(entries), Joined(expectedEntries));
  EXPECT_EQ(Joined(volumes), Joined(std::vector<std::string>(c.files.begin() + 1, c.files.end())));

  if (c.comment != Comment::None) {
    EXPECT_EQ(ModuleComment(first), kScript);
  }

#ifdef _WIN32
  if (c.installer) {
    // The installer itself, silent, into the script's Path below its
    // current folder.
    fs::path installed = scratch.file("installed");
    fs::create_directories(installed);
    int code = RunWithTail(installed, first, "-s");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CompareTrees(Shared().tree(c.big), installed / "tree-dest"), "");
  }
#endif
}

// Runs that must fail: the exit code, the exact log and error lines, and
// what the destination holds afterwards.
struct Failure {
  const char* name;
  std::vector<std::string> pack;
  bool big = false;
  std::vector<std::string> files = {"out.vok"};
  const char* removed = nullptr;  // a file of the set taken away before the run
  std::vector<std::string> run;   // options of the headless run
  int code = 0;
  std::vector<std::string> out;
  std::vector<std::string> err;  // "{archive}" stands for the full name of the archive
  std::vector<std::string> left;
  bool wine = false;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kFirstFiveLines = {
    "Extracting tree", "Extracting tree\\a", "Extracting tree\\a\\b", "Extracting tree\\a\\b\\c",
    "Extracting tree\\a\\b\\c\\deep.txt"};
const std::vector<std::string> kAllSmallLines = {"Extracting tree",
                                                 "Extracting tree\\a",
                                                 "Extracting tree\\a\\b",
                                                 "Extracting tree\\a\\b\\c",
                                                 "Extracting tree\\a\\b\\c\\deep.txt",
                                                 "Extracting tree\\a\\empty-folder",
                                                 "Extracting tree\\bin",
                                                 "Extracting tree\\bin\\noise.bin",
                                                 "Extracting tree\\bin\\table.bin",
                                                 "Extracting tree\\empty.dat",
                                                 "Extracting tree\\media",
                                                 "Extracting tree\\media\\picture.bmp",
                                                 "Extracting tree\\media\\setup.exe",
                                                 "Extracting tree\\media\\sound.wav",
                                                 "Extracting tree\\one.bin",
                                                 "Extracting tree\\readme.txt"};
// With a wrong password every file fails its CRC and is deleted, except the
// empty one: its CRC holds whatever the key.
const std::vector<std::string> kWrongPasswordErrors = {
    "CRC failed in the encrypted file tree\\a\\b\\c\\deep.txt (wrong password ?)",
    "CRC failed in the encrypted file tree\\bin\\noise.bin (wrong password ?)",
    "CRC failed in the encrypted file tree\\bin\\table.bin (wrong password ?)",
    "CRC failed in the encrypted file tree\\media\\picture.bmp (wrong password ?)",
    "CRC failed in the encrypted file tree\\media\\setup.exe (wrong password ?)",
    "CRC failed in the encrypted file tree\\media\\sound.wav (wrong password ?)",
    "CRC failed in the encrypted file tree\\one.bin (wrong password ?)",
    "CRC failed in the encrypted file tree\\readme.txt (wrong password ?)"};
const std::vector<std::string> kFoldersAndEmptyFile = {
    "tree/",     "tree/a/",        "tree/a/b/",  "tree/a/b/c/", "tree/a/empty-folder/",
    "tree/bin/", "tree/empty.dat", "tree/media/"};
const std::vector<std::string> kThreeVolumes = {"out.part1.vok", "out.part2.vok", "out.part3.vok"};
// The large file runs through all three volumes; without the third one it is
// cut off, and the archive ends there.
const std::vector<std::string> kUpToTheLargeFile = {"Extracting tree",
                                                    "Extracting tree\\a",
                                                    "Extracting tree\\a\\b",
                                                    "Extracting tree\\a\\b\\c",
                                                    "Extracting tree\\a\\b\\c\\deep.txt",
                                                    "Extracting tree\\a\\empty-folder",
                                                    "Extracting tree\\big",
                                                    "Extracting tree\\big\\large.log",
                                                    "Extracting from out.part2.vok"};
const std::vector<std::string> kBeforeTheLargeFile = {"tree/",
                                                      "tree/a/",
                                                      "tree/a/b/",
                                                      "tree/a/b/c/",
                                                      "tree/a/b/c/deep.txt",
                                                      "tree/a/empty-folder/",
                                                      "tree/big/"};

const Failure kFailures[] = {
    // Encrypted data: a missing password ends the run at the first encrypted
    // file as a cancel; a wrong one fails every file's CRC.
    {"data_password_missing",
     {"-m2", "--password", kPassword},
     false,
     {"out.vok"},
     nullptr,
     {},
     255,
     kFirstFiveLines,
     {"Wrong password for tree\\a\\b\\c\\deep.txt"},
     {"tree/", "tree/a/", "tree/a/b/", "tree/a/b/c/"}},
    {"data_password_wrong",
     {"-m2", "--password", kPassword},
     false,
     {"out.vok"},
     nullptr,
     {"--password", "wrong"},
     3,
     kAllSmallLines,
     kWrongPasswordErrors,
     kFoldersAndEmptyFile,
     true},
    {"data_password_wrong_solid_v36",
     {"-m3", "--solid", "--version", "36", "--password", kPassword},
     false,
     {"out.vok"},
     nullptr,
     {"--password", "wrong"},
     3,
     kAllSmallLines,
     kWrongPasswordErrors,
     kFoldersAndEmptyFile},
    // Encrypted headers: without a password nothing can be read, and the run
    // ends as a cancel; a wrong one fails the first header, once when the
    // comment is read and once when the extraction starts.
    {"headers_password_missing",
     {"-m2", "--password", kPassword, "--encrypt-headers"},
     false,
     {"out.vok"},
     nullptr,
     {},
     255,
     {},
     {},
     {}},
    {"headers_password_wrong",
     {"-m2", "--password", kPassword, "--encrypt-headers", "--version", "36"},
     false,
     {"out.vok"},
     nullptr,
     {"--password", "wrong"},
     3,
     {},
     {"CRC failed in the encrypted file {archive} (wrong password ?)"},
     {},
     true},
    // A set whose last volume is missing.
    {"volume_missing",
     {"-m0"},
     true,
     kThreeVolumes,
     "out.part3.vok",
     {},
     3,
     kUpToTheLargeFile,
     {"The required volume is absent", "CRC failed in tree\\big\\large.log"},
     kBeforeTheLargeFile,
     true},
    {"volume_missing_encrypted_solid_headers",
     // LZ only: the volume split below depends on the packed sizes.
     {"-m3", "--no-ppm", "--solid", "--password", kPassword, "--encrypt-headers"},
     true,
     kThreeVolumes,
     "out.part3.vok",
     {"--password", kPassword},
     3,
     kUpToTheLargeFile,
     {"The required volume is absent",
      "CRC failed in the encrypted file tree\\big\\large.log (wrong password ?)"},
     kBeforeTheLargeFile},
};

std::string WithArchive(std::string line, const std::string& archive) {
  size_t at = line.find("{archive}");
  if (at != std::string::npos) line.replace(at, 9, archive);
  return line;
}

using PipelineFailure = PipelineCase<Failure>;

TEST_P(PipelineFailure, EndsWithItsCodeAndMessages) {
  const Failure& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(PackCase(RoundTrip{c.name, c.pack, c.big, c.files}, work));
  if (c.removed) fs::remove(work / c.removed);

  const std::string archive = (work / c.files.front()).string();
  RunResult run = Extract(archive, c.run);
  EXPECT_EQ(run.code, c.code);
  EXPECT_EQ(Joined(run.out), Joined(c.out));
  std::vector<std::string> err;
  for (const std::string& line : c.err) err.push_back(WithArchive(line, archive));
  EXPECT_EQ(Joined(run.err), Joined(err));
  EXPECT_EQ(Joined(ListTree(dest)), Joined(c.left));
}

// The cases of a table; the Windows run takes only those marked for it.
template <typename Case, size_t N>
std::vector<Case> Selected(const Case (&table)[N]) {
  std::vector<Case> cases;
  for (const Case& c : table) {
#ifdef _WIN32
    if (!c.wine) continue;
#endif
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineRoundTrip, testing::ValuesIn(Selected(kRoundTrips)),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                           return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Cases, PipelineFailure, testing::ValuesIn(Selected(kFailures)),
                         [](const testing::TestParamInfo<Failure>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace voksfx::test::e2e
