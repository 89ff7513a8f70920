// voksfx-headless running the setup script of an installer: every pass in
// its order, the options that stand in for the dialog, and the same tree,
// log lines and exit code on both systems.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"

namespace voksfx::test {
namespace {

namespace fs = std::filesystem;
using fixture::ArchiveBuilder;
using fixture::Bytes;
using fixture::ToBytes;

#ifdef _WIN32
// The tests point this variable at a scratch folder, so that whatever a run leaves in the
// temporary folder can be seen.
constexpr const char* kTempVariable = "TMP";
constexpr const char* kDefaultTemp = "";
#else
constexpr const char* kTempVariable = "TMPDIR";
constexpr const char* kDefaultTemp = "/tmp";
#endif

// Names in the script are written with backslashes.
std::string Back(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Lists files and folders below root as relative names with forward slashes, sorted because the
// order of a directory iteration is unspecified. A root that is missing or cannot be read sets
// error and gives an empty list, so an empty result does not prove that the folder exists.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    names.push_back(fs::relative(it->path(), root).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs voksfx-headless as a separate program on an installer built in a scratch folder, and keeps
// its output lines for the test. The probe programs that a script starts are told through
// environment variables where to write their log.
class HeadlessScript : public testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentValue("VOKSFX_PROBE_LOG", probeLog.c_str());
    SetEnvironmentValue("VOKSFX_PROBE_SLEEP", "0");
    SetEnvironmentValue("VOKSFX_PROBE_READY", scratch.file("ready").c_str());
    const char* temp = std::getenv(kTempVariable);
    // The value is copied into a string, since the pointer from getenv may become invalid once a
    // test changes the environment. An unset or empty variable is remembered as the default.
    savedTemp = temp != nullptr && temp[0] != 0 ? temp : kDefaultTemp;
  }
  // The system's temporary folder goes back before the scratch folder goes.
  void TearDown() override { SetEnvironmentValue(kTempVariable, savedTemp.c_str()); }
  // An installer: a module image, then the archive with the script as comment.
  int Run(const std::string& script, std::vector<std::string> args,
          const std::vector<std::pair<std::string, std::string>>& files = {{"a.txt", "new a"},
                                                                           {"sub/b.txt", "b"}}) {
    ArchiveBuilder b;
    b.setComment(ToBytes(script));
    for (const auto& [name, data] : files) b.addFile(name, ToBytes(data));
    // The archive begins at offset 30000, behind filler bytes, so the program has to find it
    // inside the file.
    Bytes file(30000, 0x90);
    const Bytes archiveBytes = b.build();
    file.insert(file.end(), archiveBytes.begin(), archiveBytes.end());
    EXPECT_TRUE(fixture::WriteFileBytes(installer, file));
    // The installer file comes first, options after it, then the tail.
    std::vector<std::string> ordered;
    std::vector<std::string> tail;
    bool inTail = false;
    for (const std::string& a : args) {
      if (a == "--") inTail = true;
      (inTail ? tail : ordered).push_back(a);
    }
    // The installer goes behind the options but before the --, since what follows -- is the tail
    // and not a file name. For example --dest d -s -- "x y" /z becomes --dest d -s setup.exe -- "x
    // y" /z.
    ordered.push_back(installer);
    ordered.insert(ordered.end(), tail.begin(), tail.end());
    const int code = RunProgram(ProgramPath("voksfx-headless"), ordered, scratch.file("out.txt"),
                                scratch.file("err.txt"));
    // Both lists are overwritten by each run, so a test that runs twice must check the first
    // output before the second run.
    out = SplitLines(ReadWholeFile(scratch.file("out.txt")));
    err = SplitLines(ReadWholeFile(scratch.file("err.txt")));
    return code;
  }
  std::string Probe() const { return Back(ProgramPath("tests/script_probe")); }
  // Each run of the probe adds two lines to the log: args= with every argument in brackets, then
  // cwd= with its working folder.
  std::string Record() const { return ReadWholeFile(probeLog); }

  // Must stay the first member: the paths below are built from it during construction.
  ScratchFolder scratch;
  std::string installer = scratch.file("setup.exe");
  std::string dest = scratch.file("dest");
  std::string probeLog = scratch.file("probe.log");
  std::vector<std::string> out, err;
  std::string savedTemp;
};

TEST_F(HeadlessScript, EveryPassInOrderGivesTheSameTreeLinesAndCode) {
  fs::create_directories(dest);
  // old.txt is not in the archive, so only Delete can remove it. a.txt is in both places, and the
  // default answer Skip would keep the old text if Overwrite=1 had no effect.
  WriteWholeFile(dest + "/old.txt", "stale");
  WriteWholeFile(dest + "/a.txt", "old a");
  const std::string script = "Title=Test installer\r\nPath=" + Back(dest) +
                             "\r\nText=Welcome\r\nDelete=old.txt\r\nOverwrite=1\r\n"
                             "Presetup=" +
                             Probe() + " pre\r\nSetup=" + Probe() + " post\r\n";
  // There is no --dest here, so the destination can only come from Path.
  EXPECT_EQ(Run(script, {}), 0);
  EXPECT_EQ(out, (std::vector<std::string>{"Extracting a.txt", "Extracting sub\\b.txt"}));
  EXPECT_TRUE(err.empty());
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "new a");  // Overwrite=1, no --replace
  // Presetup ran first and was waited for; Setup followed the extraction.
  ASSERT_TRUE(RecordedWithin(probeLog, 2, 30));
  // The probe reports its folder with the system's own separators, so the slashes in dest are
  // converted before the comparison.
  const std::string current = fs::path(dest).make_preferred().string();
  EXPECT_EQ(SplitLines(Record()), (std::vector<std::string>{"args=[pre]", "cwd=" + current,
                                                            "args=[post]", "cwd=" + current}));
}

// A program that cannot be started is passed over: no message, no code, and
// no question of the system's shell that nobody could answer.
TEST_F(HeadlessScript, SetupOfAMissingProgramIsPassedOver) {
  // The two lines cover a bare name with an argument behind it and a quoted name with a blank in
  // it.
  EXPECT_EQ(Run("Setup=no-such-program.exe /x\nSetup=\"no such\\program\"", {"--dest", dest}), 0);
  EXPECT_EQ(out, (std::vector<std::string>{"Extracting a.txt", "Extracting sub\\b.txt"}));
  EXPECT_TRUE(err.empty());
}

TEST_F(HeadlessScript, DestOptionOverridesThePath) {
  const std::string unused = scratch.file("unused");
  EXPECT_EQ(Run("Path=" + Back(unused), {"--dest", dest}), 0);
  EXPECT_FALSE(FileExists(unused));
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
}

TEST_F(HeadlessScript, NoRunStartsNothingAndNamesEachProgram) {
  const std::string script = "Presetup=" + Probe() + " pre\nSetup=" + Probe() + " post";
  EXPECT_EQ(Run(script, {"--dest", dest, "--no-run"}), 0);
  // The notices stand where the programs would have started, Presetup before the first file and
  // Setup after the last, so --no-run leaves the order of the passes alone.
  EXPECT_EQ(out, (std::vector<std::string>{"Not started: " + Probe() + " pre", "Extracting a.txt",
                                           "Extracting sub\\b.txt",
                                           "Not started: " + Probe() + " post"}));
  EXPECT_FALSE(FileExists(probeLog));
}

TEST_F(HeadlessScript, SilentSwitchAndTailReachTheSetupProgram) {
  EXPECT_EQ(Run("Presetup=" + Probe() + " first", {"--dest", dest, "-s", "--", "x y", "/z"}), 0);
  // Stops the test when no record arrives, as index 0 below would then be read from an empty list.
  ASSERT_TRUE(RecordedWithin(probeLog, 1, 30));
  // The script's own argument comes first, then the switch, then the tail. "x y" is still one
  // argument, so its quoting survived the way through the command line.
  EXPECT_EQ(SplitLines(Record())[0], "args=[first][-s][x y][/z]");
}

// One row: the script, the answer given on the command line, and the text a.txt must hold after
// the run.
struct OverwriteCase {
  const char* script;
  const char* replace;  // --replace answer, or null
  const char* result;
};

// The base is already a test fixture, so the parameter is added with WithParamInterface and not
// TestWithParam.
class HeadlessOverwrite : public HeadlessScript,
                          public testing::WithParamInterface<OverwriteCase> {};

TEST_P(HeadlessOverwrite, CommentDecidesWithoutAsking) {
  fs::create_directories(dest);
  WriteWholeFile(dest + "/a.txt", "old a");
  std::vector<std::string> args = {"--dest", dest};
  if (GetParam().replace != nullptr) {
    args.push_back("--replace");
    args.push_back(GetParam().replace);
  }
  EXPECT_EQ(Run(GetParam().script, args), 0);
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), GetParam().result);
}

// Overwrite=1 and a bare Overwrite replace the file with no answer given, and Overwrite=2 keeps it
// even against yes. Overwrite=0 leaves the choice to --replace: yes replaces, and without the
// option the default Skip keeps the old file.
INSTANTIATE_TEST_SUITE_P(Cases, HeadlessOverwrite,
                         testing::Values(OverwriteCase{"Overwrite=1", nullptr, "new a"},
                                         OverwriteCase{"Overwrite", nullptr, "new a"},
                                         OverwriteCase{"Overwrite=2", "yes", "old a"},
                                         OverwriteCase{"Overwrite=0", "yes", "new a"},
                                         OverwriteCase{"Overwrite=0", nullptr, "old a"},
                                         OverwriteCase{"Overwrite=x", "yes", "new a"}));

TEST_F(HeadlessScript, PathThatCannotBeMadeEndsWithTheFolderMessage) {
  // A plain file where a parent folder is needed makes creating the subfolder fail on every
  // system, whatever rights the user has.
  WriteWholeFile(scratch.file("file"), "not a folder");
  EXPECT_EQ(Run("Path=" + Back(scratch.file("file")) + "\\sub\nSetup=" + Probe(), {}), 1);
  // Must hold before err[1] is read, or the index would be out of range.
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[1], "folder is not accessible");
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(FileExists(probeLog));  // no Setup after an error line
}

TEST_F(HeadlessScript, ErrorLinesSkipTheSetupPass) {
  // Run has no way to give an entry a wrong checksum, so the installer is built by hand here, with
  // no module image in front.
  ArchiveBuilder b;
  b.setComment(ToBytes("Setup=" + Probe() + "\nTempMode"));
  b.addFile("bad.txt", ToBytes("x")).storedDataCrc = 5;
  ASSERT_TRUE(fixture::WriteFileBytes(installer, b.build()));
  const std::string temp = scratch.file("temp");
  fs::create_directories(temp);
  // Set before the program starts, and pointing at an empty folder, so anything left behind shows
  // up in Tree.
  SetEnvironmentValue(kTempVariable, temp.c_str());
  const int code = RunProgram(ProgramPath("voksfx-headless"), {installer}, scratch.file("out.txt"),
                              scratch.file("err.txt"));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(SplitLines(ReadWholeFile(scratch.file("err.txt"))),
            std::vector<std::string>{"CRC failed in bad.txt"});
  EXPECT_FALSE(FileExists(probeLog));
  EXPECT_TRUE(Tree(temp).empty());  // the temporary folder went at the end
}

TEST_F(HeadlessScript, TemporaryModeRunsSetupInsideAndRemovesTheFolder) {
  const std::string temp = scratch.file("temp");
  fs::create_directories(temp);
  SetEnvironmentValue(kTempVariable, temp.c_str());
  EXPECT_EQ(
      Run("TempMode=Unpack to a temporary folder?\nSetup=" + Probe() + " t", {"--dest", dest}), 0);
  EXPECT_FALSE(FileExists(dest));  // the destination field is locked to the folder
  // The folder is gone by the time of this check; its name is known only from the working folder
  // that the probe recorded.
  const std::string folder = fs::path(temp + "/VokSFX0").make_preferred().string();
  // Read without RecordedWithin: the record must be complete when Run returns.
  EXPECT_EQ(SplitLines(Record()), (std::vector<std::string>{"args=[t]", "cwd=" + folder}));
  EXPECT_EQ(Tree(temp), std::vector<std::string>{});

  // Declined: nothing is extracted and the run is a user break.
  EXPECT_EQ(Run("TempMode=Unpack to a temporary folder?", {"--temp-answer", "no"}), 255);
  EXPECT_TRUE(Tree(temp).empty());
  EXPECT_TRUE(out.empty());
}

// The temporary folder is new, so only a name that occurs twice in the archive can raise the
// overwrite question.
TEST_F(HeadlessScript, FatalEndInTemporaryModeRemovesTheFolder) {
  const std::string temp = scratch.file("temp");
  fs::create_directories(temp);
  SetEnvironmentValue(kTempVariable, temp.c_str());
  // The second a.txt asks to replace the first; Cancel ends the run.
  EXPECT_EQ(Run("TempMode", {"--replace", "cancel"}, {{"a.txt", "1"}, {"a.txt", "2"}}), 255);
  EXPECT_TRUE(Tree(temp).empty());
}

TEST_F(HeadlessScript, DeclinedLicenceInstallsNothing) {
  const std::string script = "License=Terms\n{\nYou agree.\n}\nSetup=" + Probe();
  EXPECT_EQ(Run(script, {"--dest", dest, "--license", "decline"}), 255);
  // The destination was not even created, so the licence question comes before the folder is made.
  EXPECT_FALSE(FileExists(dest));
  EXPECT_EQ(Run(script, {"--dest", dest, "-s", "--license", "decline"}), 0);  // not asked
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
}

}  // namespace
}  // namespace voksfx::test
