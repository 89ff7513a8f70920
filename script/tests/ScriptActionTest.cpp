// The script commands that act on the system, run through RunScript with the
// platform's real services: programs (with a probe program of the test
// build), the temporary folder, Delete, shortcuts and the remembered
// destination.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.hpp"
#include "platform/Process.hpp"
#include "platform/Shell.hpp"
#include "platform/tests/ShellTestSupport.hpp"
#include "script/Script.hpp"
#include "script/ScriptActions.hpp"
#include "script/tests/ScriptTestHost.hpp"
#include "tests/support/TestSupport.hpp"

namespace voksfx::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// A constant rather than a macro, so the tests can choose with a plain if and both branches are
// compiled on each system.
constexpr bool kWindows = true;
constexpr const char* kProgramExtension = ".exe";
#else
constexpr bool kWindows = false;
constexpr const char* kProgramExtension = "";
#endif

// Backslashes, as scripts write names (the POSIX backend turns them into "/").
std::string Script(std::string text) {
  // Changes each slash in the whole text, switches included: "/s" would become "\s". Scripts that
  // pass such switches are therefore run without this helper.
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// The buffer starts zeroed, so a call that writes nothing gives an empty string.
std::string CurrentFolder() {
  char folder[1024] = {};
  GetCurrentFolder(folder, sizeof folder);
  return folder;
}

// Waits (bounded) until a file appears: the programs that are not waited for
// by the script write their record a moment later.
bool AppearsWithin(const std::string& path, int seconds) {
  // Twenty polls of 50 ms make one second: 30 seconds are 600 polls, a little more in real time.
  for (int i = 0; i < seconds * 20; i++) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, for a file that appears during the final sleep; with seconds at 0 this is the
  // single check.
  return FileExists(path);
}

// Points the system's temporary folder at folder for the scope.
class TempFolderScope {
 public:
  // Copies the old value into a string before the variable is changed, because the pointer from
  // getenv need not survive the change.
  explicit TempFolderScope(const std::string& folder) {
    const char* value = std::getenv(kName);
#ifdef _WIN32
    saved = value != nullptr ? value : "";
#else
    // An unset or empty TMPDIR is put back as "/tmp", so after the scope the variable holds a
    // usable folder in either case.
    saved = value != nullptr && value[0] != 0 ? value : "/tmp";
#endif
    SetEnvironmentValue(kName, folder.c_str());
  }
  ~TempFolderScope() { SetEnvironmentValue(kName, saved.c_str()); }

 private:
  static constexpr const char* kName = kWindows ? "TMP" : "TMPDIR";
  std::string saved;
};

// Gives each test its own destination folder as the current folder, a probe program to start and a
// recording host and window. Scripts name files relative to the current folder, and the probe
// reports its arguments and folder through the log, so a test runs a pass and then compares the
// log, the host and the window with what it expects.
class ScriptActions : public testing::Test {
 protected:
  void SetUp() override {
    saved = CurrentFolder();
    fs::create_directories(dest);
    ASSERT_TRUE(SetCurrentFolder(dest.c_str()));
    // Takes the spelling the system reports: the expected records compare "cwd=" with dest as
    // plain text, and another spelling of the same folder would fail.
    dest = CurrentFolder();
    // Set before a program is started, since a child process gets its environment at the start.
    // The sleep is reset as well, because a test may have left 700 or 3000 in this process.
    SetEnvironmentValue("VOKSFX_PROBE_LOG", log.c_str());
    SetEnvironmentValue("VOKSFX_PROBE_SLEEP", "0");
    SetEnvironmentValue("VOKSFX_PROBE_READY", scratch.file("ready").c_str());
  }
  // Leaves dest before the members are destroyed: Windows does not remove a folder that is some
  // process's current folder.
  void TearDown() override { SetCurrentFolder(saved.c_str()); }

  // Copies the probe program into the destination under name (no extension).
  std::string Probe(const std::string& name) {
    const std::string file = name + kProgramExtension;
    // A name may carry a folder: "My Tools/the probe" needs "My Tools" made first. For a bare name
    // the parent is empty and this is dest itself, which already exists.
    fs::create_directories(fs::path(dest) / fs::path(file).parent_path());
    fs::copy_file(ProgramPath("tests/script_probe"), fs::path(dest) / file,
                  fs::copy_options::overwrite_existing);
    return file;
  }
  // Host and window are shared by all calls within a test, so settings, lines and questions from
  // one pass are still there in the next.
  void Run(const std::string& script, ScriptPass pass) {
    RunScript(&window, script.c_str(), pass, host);
  }
  // Tests compare the whole text, so they remove the log between runs; otherwise an old record
  // could meet or spoil the next expectation.
  std::string Record() const { return ReadWholeFile(log); }

  // Must stay declared before dest and log, whose initialisers call it: members are initialised in
  // the order of declaration.
  ScratchFolder scratch;
  std::string saved;
  std::string dest = scratch.file("dest");
  std::string log = scratch.file("probe.log");
  TestHost host;
  TestWindow window;
};

TEST_F(ScriptActions, PresetupWaitsAndPassesTheCommandTail) {
  const std::string probe = Probe("probe");
  // The 700 ms keep the probe running long enough that a pass which did not wait would return
  // before it ended.
  SetEnvironmentValue("VOKSFX_PROBE_SLEEP", "700");
  Run("Presetup=" + probe + " first \"two words\"", ScriptPass::Presetup);
  // Waited for: the record is there as soon as the pass returns.
  EXPECT_EQ(Record(), "args=[first][two words]\ncwd=" + dest + "\n");
  // One program waited for means one hide and one matching show.
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(window.shows, 1);

  fs::remove(log);
  SetEnvironmentValue("VOKSFX_PROBE_SLEEP", "0");
  // This tail begins with a blank and is appended as it stands: "first" followed by the tail gives
  // three arguments, the quoted pair counting as one.
  host.tail = " /s \"tail arg\"";
  Run("Presetup=" + probe + " first", ScriptPass::Presetup);
  EXPECT_EQ(Record(), "args=[first][/s][tail arg]\ncwd=" + dest + "\n");

  fs::remove(log);
  host.tail = "-s";  // no blank of its own: one is put in front
  Run("Presetup=" + probe, ScriptPass::Presetup);
  EXPECT_EQ(Record(), "args=[-s]\ncwd=" + dest + "\n");
}

// The record is read at once, without polling, so the test passes only if the pass waited for the
// program.
TEST_F(ScriptActions, SetupInTemporaryModeIsWaitedFor) {
  const std::string probe = Probe("setup");
  host.values.tempMode = true;
  Run("Setup=" + probe + " a", ScriptPass::Setup);
  EXPECT_EQ(Record(), "args=[a]\ncwd=" + dest + "\n");
  // In any other pass Setup does nothing.
  fs::remove(log);
  // tempMode is still set, so a Setup that did run would be waited for and its record would be
  // there already. That is why the missing log can be checked without a delay.
  for (ScriptPass pass : {ScriptPass::Presetup, ScriptPass::Dialog, ScriptPass::Shortcuts})
    Run("Setup=" + probe + " a", pass);
  EXPECT_FALSE(FileExists(log));
}

TEST_F(ScriptActions, SetupStartsAndGoesOn) {
  const std::string probe = Probe("setup");
  host.tail = " /q";
  Run("Setup=" + probe, ScriptPass::Setup);
  EXPECT_EQ(window.hides, 0);  // not waited for
  // With tempMode off the pass returns while the program may still be running, so the record has
  // to be polled for.
  ASSERT_TRUE(RecordedWithin(log, 1, 30));
  EXPECT_EQ(Record(), "args=[/q]\ncwd=" + dest + "\n");
}

TEST_F(ScriptActions, QuotedProgramNameWithBlanks) {
  const std::string probe = Probe("My Tools/the probe");
  // The quotes keep "My Tools\the probe" together as the program's name. The two blanks between -x
  // and y separate arguments and yield no empty one.
  Run(Script("Presetup=\"" + probe + "\" -x  y"), ScriptPass::Presetup);
  EXPECT_EQ(Record(), "args=[-x][y]\ncwd=" + dest + "\n");
  // Unquoted, the name ends at the first blank: nothing of that name exists.
  fs::remove(log);
  Run(Script("Presetup=" + probe + " -x"), ScriptPass::Presetup);
  EXPECT_FALSE(FileExists(log));
}

// Tried with and without an extension: neither form starts anything or leaves a line in the log.
TEST_F(ScriptActions, PresetupOfAMissingProgramStartsNothing) {
  Run("Presetup=no-such-program.exe /x\nPresetup=no-such-program", ScriptPass::Presetup);
  EXPECT_FALSE(FileExists(log));
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(ScriptActions, WithoutProgramsEachOneIsNamedInTheLog) {
  const std::string probe = Probe("probe");
  host.startPrograms = false;
  host.tail = " -s";
  // The second program does not exist and gets no line: of the three commands in this test, two
  // are logged. The logged command line includes the host's tail, as in "a -s".
  Run("Presetup=" + probe + " a\nPresetup=missing.exe", ScriptPass::Presetup);
  Run("Setup=" + probe + " b", ScriptPass::Setup);
  EXPECT_EQ(host.lines, (std::vector<std::string>{"Not started: " + probe + " a -s",
                                                  "Not started: " + probe + " b -s"}));
  EXPECT_FALSE(FileExists(log));
}

TEST_F(ScriptActions, WindowsProgramsAndInstallFilesOnPosixAreOnlyLogged) {
  if (kWindows) GTEST_SKIP() << "they run on Windows (see the tests below)";
  // Both files must exist, because a missing program is passed over without a line and the test
  // would then see an empty log.
  WriteWholeFile(dest + "/setup.exe", "MZ");
  WriteWholeFile(dest + "/driver.inf", "[Version]\n");
  Run("Presetup=setup.exe /x\nPresetup=driver.inf", ScriptPass::Presetup);
  EXPECT_EQ(host.lines, (std::vector<std::string>{"Cannot run on this system: setup.exe /x",
                                                  "Cannot run on this system: driver.inf"}));
}

// The shell's verbs: the .inf verb "Install" and a document class, both
// pointing at the probe. Put back as they were at the end.
class ShellVerbs : public ScriptActions {
 protected:
  void SetUp() override {
    ScriptActions::SetUp();
    // Skipping here leaves out the test body, but GoogleTest still calls TearDown; changed is
    // still false then, so no class is touched.
    if (!kWindows) GTEST_SKIP() << "no shell verbs on POSIX";
    probe = dest + "\\" + Probe("verbprobe");
    std::string unused;
    ASSERT_TRUE(SetClassValue(".vokdoc", "VokSfxTestDocument", unused));
    ASSERT_TRUE(SetClassValue("VokSfxTestDocument\\shell\\open\\command",
                              "\"" + probe + "\" open \"%1\"", unused));
    // Unlike the two document classes, this one belongs to the system, so its former command is
    // kept in infCommand for TearDown to put back.
    ASSERT_TRUE(SetClassValue("inffile\\shell\\install\\command",
                              "\"" + probe + "\" install \"%1\"", infCommand));
    changed = true;
  }
  void TearDown() override {
    if (changed) {
      // The test's own classes are simply removed, while the system's .inf command is restored to
      // its saved value.
      RemoveClass(".vokdoc");
      RemoveClass("VokSfxTestDocument");
      RestoreClassValue("inffile\\shell\\install\\command", infCommand);
    }
    ScriptActions::TearDown();
  }
  std::string probe;
  std::string infCommand;
  bool changed = false;
};

TEST_F(ShellVerbs, InstallFileUsesTheInstallVerb) {
  WriteWholeFile(dest + "\\driver.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
  Run("Presetup=driver.inf", ScriptPass::Presetup);
  // Polled for although this is the Presetup pass: the test does not count on a program started
  // through a shell verb being waited for.
  ASSERT_TRUE(RecordedWithin(log, 1, 30));
  // The first argument, "install", comes from the registered command and shows which verb ran; the
  // shell replaces %1 with the file's full path.
  EXPECT_EQ(Record(), "args=[install][" + dest + "\\driver.inf]\ncwd=" + dest + "\n");
}

TEST_F(ShellVerbs, DocumentOpensWithItsAssociation) {
  WriteWholeFile(dest + "\\readme.vokdoc", "text");
  Run("Setup=readme.vokdoc", ScriptPass::Setup);
  ASSERT_TRUE(RecordedWithin(log, 1, 30));
  EXPECT_EQ(Record(), "args=[open][" + dest + "\\readme.vokdoc]\ncwd=" + dest + "\n");
}

TEST_F(ScriptActions, TemporaryFolderIsChosenUsedAndRemoved) {
  const std::string temp = scratch.file("temp");
  // VokSFX0 is already taken, so the pass has to go on to VokSFX1.
  fs::create_directories(fs::path(temp) / "VokSFX0");
  auto scope = std::make_unique<TempFolderScope>(temp);
  // The Flags pass sets the mode and asks nothing: after both passes the host holds a single
  // question, the one from the TempFolder pass. The value 2 is kStartsLocked, so the dialog starts
  // by itself with its destination field locked.
  Run("TempMode=Extract to a temporary folder?\\nSure@Question", ScriptPass::Flags);
  EXPECT_TRUE(host.values.tempMode);
  EXPECT_EQ(host.values.silentMode, 2);
  Run("TempMode=Extract to a temporary folder?\\nSure@Question", ScriptPass::TempFolder);
  // The old temporary folder is back from here on, so the removal below has to work from the path
  // stored in the settings.
  scope.reset();
  const std::string chosen = (fs::path(temp) / "VokSFX1").string();
  EXPECT_EQ(fs::path(host.values.tempFolder), fs::path(chosen));
  EXPECT_EQ(fs::path(window.destination), fs::path(chosen));
  EXPECT_EQ(host.questions,
            std::vector<std::string>{"Extract to a temporary folder?\nSure|Question"});
  EXPECT_FALSE(host.cancelled);

  // The installation makes the folder and works in it; at the end it goes.
  fs::create_directories(fs::path(chosen) / "sub");
  WriteWholeFile((fs::path(chosen) / "sub" / "f.txt").string(), "x");
  // Makes the folder to be removed the current one. RemoveTempFolder has to step out of it, and
  // the last check finds the process in its parent.
  ASSERT_TRUE(SetCurrentFolder(chosen.c_str()));
  RemoveTempFolder(host.values);
  EXPECT_FALSE(FileExists(chosen));
  EXPECT_TRUE(FileExists((fs::path(temp) / "VokSFX0").string()));  // not this run's
  EXPECT_EQ(fs::path(CurrentFolder()), fs::path(temp));
}

TEST_F(ScriptActions, DeclinedTemporaryFolderCancelsAndIsNotRemoved) {
  const std::string temp = scratch.file("temp");
  fs::create_directories(temp);
  auto scope = std::make_unique<TempFolderScope>(temp);
  // The host answers no to the question, which must both cancel the run and set tempDeclined.
  host.answer = false;
  Run("TempMode=Go on?,Caption", ScriptPass::TempFolder);
  scope.reset();
  EXPECT_EQ(host.questions, std::vector<std::string>{"Go on?|Caption"});
  EXPECT_TRUE(host.cancelled);
  EXPECT_TRUE(host.values.tempDeclined);
  const std::string chosen = host.values.tempFolder;
  // Made by hand under the very name that was chosen, so that the declined question is what keeps
  // it from being removed.
  fs::create_directories(chosen);
  RemoveTempFolder(host.values);
  EXPECT_TRUE(FileExists(chosen));
}

TEST_F(ScriptActions, TemporaryFolderWithoutQuestionOrWithTheSilentSwitch) {
  const std::string temp = scratch.file("temp");
  fs::create_directories(temp);
  auto scope = std::make_unique<TempFolderScope>(temp);
  Run("TempMode", ScriptPass::TempFolder);
  // The first run asked nothing because TempMode had no text; this one has a text, and the silent
  // switch suppresses it.
  host.values.silentSwitch = true;
  Run("TempMode=Ask?", ScriptPass::TempFolder);
  scope.reset();
  EXPECT_TRUE(host.questions.empty());
  // Both runs arrive at VokSFX0, since the pass picks a name without making the folder; had the
  // first run made it, the second would have chosen VokSFX1.
  EXPECT_EQ(fs::path(host.values.tempFolder), fs::path(temp) / "VokSFX0");
  // A folder of another name is never removed.
  std::strcpy(host.values.tempFolder, dest.c_str());
  // Nothing was declined here, so the folder's name alone has to keep dest from being removed.
  RemoveTempFolder(host.values);
  EXPECT_TRUE(FileExists(dest));
}

TEST_F(ScriptActions, DeleteFilesAndFoldersByMask) {
  for (const char* name : {"old1.log", "old2.log", "keep.txt", "sub/old3.log", "tree/a/b.txt"}) {
    fs::create_directories((fs::path(dest) / name).parent_path());
    WriteWholeFile((fs::path(dest) / name).string(), "x");
  }
  fs::permissions(fs::path(dest) / "old2.log", fs::perms::owner_write, fs::perm_options::remove);
  const std::string outside = scratch.file("outside.log");
  WriteWholeFile(outside, "x");
  // The first two commands remove a mask's files and a whole folder tree. The other three aim at
  // the same outside file in different ways: through "..", by its full path, and by going down
  // into sub and then up twice.
  Run(Script("Delete=*.log\nDelete=tree\nDelete=../outside.log\nDelete=" + outside +
             "\nDelete=sub/../../outside.log"),
      ScriptPass::Delete);
  EXPECT_FALSE(FileExists(dest + "/old1.log"));
  EXPECT_FALSE(FileExists(dest + "/old2.log"));  // read-only is no protection
  EXPECT_FALSE(FileExists(dest + "/tree"));
  EXPECT_TRUE(FileExists(dest + "/keep.txt"));
  EXPECT_TRUE(FileExists(dest + "/sub/old3.log"));  // the mask covers one folder
  EXPECT_TRUE(FileExists(outside));
  // Delete acts in its pass only.
  Run("Delete=keep.txt", ScriptPass::Presetup);
  EXPECT_TRUE(FileExists(dest + "/keep.txt"));
}

// Delete never reaches through a link in the destination: a mask whose
// folder part leads out of it through a link deletes nothing; a link that
// the mask matches, or that stands in a folder being removed, is removed
// itself (POSIX) or left as it is with a line where the system cannot remove
// a link without reaching its target (Wine); what it leads to stays.
struct DeleteThroughLinkCase {
  const char* label;
  const char* script;
  bool linksGo;  // the links matched are removed (on POSIX)
};

// GoogleTest finds this overload by the type's namespace and prints the label instead of the bytes
// of the struct.
void PrintTo(const DeleteThroughLinkCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time beside the one from ScriptActions.
class DeleteThroughLinks : public ScriptActions,
                           public testing::WithParamInterface<DeleteThroughLinkCase> {
 protected:
  void TearDown() override {
    for (const std::string& link : links) RemoveSymbolicLink(link);
    ScriptActions::TearDown();
  }
  void Link(const std::string& target, const std::string& link) {
    // Noted before the link is made, so TearDown also tries the ones whose creation reported a
    // failure.
    links.push_back(link);
    ASSERT_TRUE(MakeSymbolicLink(target, link));
  }
  std::vector<std::string> links;
};

TEST_P(DeleteThroughLinks, NeverReachWhatTheyLeadTo) {
  const DeleteThroughLinkCase& c = GetParam();
  const fs::path outside = scratch.file("outside");
  fs::create_directories(outside / "sub");
  ASSERT_TRUE(WriteWholeFile((outside / "a.txt").string(), "precious"));
  ASSERT_TRUE(WriteWholeFile((outside / "sub" / "b.txt").string(), "precious"));
  ASSERT_TRUE(WriteWholeFile(scratch.file("outside.txt"), "precious"));
  // Three links cover the cases: dl leads to a folder, fl.txt to a file, and tree/inner stands
  // inside a real folder that "Delete=*" removes as a whole.
  fs::create_directories(fs::path(dest) / "tree");
  Link(outside.string(), (fs::path(dest) / "dl").string());
  Link(scratch.file("outside.txt"), (fs::path(dest) / "fl.txt").string());
  Link(outside.string(), (fs::path(dest) / "tree" / "inner").string());
  Run(Script(c.script), ScriptPass::Delete);
  // Comparing the contents catches a target that was emptied or rewritten as well as one that was
  // deleted.
  EXPECT_EQ(ReadWholeFile((outside / "a.txt").string()), "precious");
  EXPECT_EQ(ReadWholeFile((outside / "sub" / "b.txt").string()), "precious");
  EXPECT_EQ(ReadWholeFile(scratch.file("outside.txt")), "precious");
  if (c.linksGo && !kWindows) {
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(dest) / "dl")));
    // "Delete=dl" matches one link, so the other entries are expected to be gone only for the mask
    // that covers everything.
    if (std::string(c.script) == "Delete=*") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(dest) / "fl.txt")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(dest) / "tree")));
    }
    // The streamed text is evaluated only when the expectation fails, and then the list has a
    // first element.
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
  } else {
    // Here the link must still be in place and lead to its target, and the log must say that
    // something was left undone. This holds for the masks through a link on each system, and for
    // all cases on Windows.
    EXPECT_TRUE(FileExists(dest + "/dl/a.txt"));
    EXPECT_FALSE(host.lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteThroughLinks,
    testing::Values(DeleteThroughLinkCase{"mask_through_a_link", "Delete=dl/*", false},
                    DeleteThroughLinkCase{"mask_deeper_through_a_link", "Delete=dl/sub/*", false},
                    DeleteThroughLinkCase{"the_link_itself", "Delete=dl", true},
                    DeleteThroughLinkCase{"everything", "Delete=*", true}),
    [](const testing::TestParamInfo<DeleteThroughLinkCase>& info) {
      // The label becomes part of the test's name, so it must be unique and made of letters,
      // digits and underscores.
      return std::string(info.param.label);
    });

TEST_F(ScriptActions, DeleteOfARunningProgramMovesItAside) {
  const std::string busy = Probe("busy");
  // Three seconds keep the program running while Delete works on its file.
  SetEnvironmentValue("VOKSFX_PROBE_SLEEP", "3000");
  intptr_t process = 0;
  ASSERT_EQ(StartProgram((dest + "/" + busy).c_str(), "", nullptr, false, process),
            StartResult::Started);
  // The ready file shows that the probe is really running; without this wait Delete could act
  // before the program has got going.
  ASSERT_TRUE(AppearsWithin(scratch.file("ready"), 30));
  Run("Delete=" + busy, ScriptPass::Delete);
  EXPECT_FALSE(FileExists(dest + "/" + busy));
  if (kWindows) {
    // A running program cannot be deleted, only renamed; it goes at restart.
    EXPECT_TRUE(FileExists(dest + "/" + busy + ".0.tmp"));
  } else {
    // POSIX can remove the name of a running program's file at once, so nothing has to be moved
    // aside.
    EXPECT_FALSE(FileExists(dest + "/" + busy + ".0.tmp"));
  }
  // The wait needs the handle, so it comes before the close; it also keeps the probe from
  // outliving the test.
  WaitForProgram(process);
  CloseProgram(process);
}

TEST_F(ScriptActions, DeleteWithWildcardsInADriveRootRemovesNoFolder) {
  if (!kWindows) GTEST_SKIP() << "the root of a POSIX system is not a test folder";
  // The mask below is relative, so the drive root has to be the current folder; TearDown changes
  // back.
  ASSERT_TRUE(SetCurrentFolder("C:\\"));
  fs::create_directories("C:\\voksfx-root-test-dir\\inner");
  // The mask does match the folder's name, yet with a wildcard in a drive root the folder and its
  // contents must stay.
  Run("Delete=voksfx-root-test-d*", ScriptPass::Delete);
  EXPECT_TRUE(FileExists("C:\\voksfx-root-test-dir\\inner"));
  Run("Delete=voksfx-root-test-dir", ScriptPass::Delete);  // named exactly: removed
  EXPECT_FALSE(FileExists("C:\\voksfx-root-test-dir"));
  std::error_code error;
  // Clears up if the expectation above failed; the overload with an error code does not throw when
  // there is nothing to remove.
  fs::remove_all("C:\\voksfx-root-test-dir", error);
}

// Shortcuts: every folder kind, read back. On POSIX the folders are the
// scratch folder's (HOME and the XDG variables point there).
class Shortcuts : public ScriptActions {
 protected:
  void SetUp() override {
    ScriptActions::SetUp();
    if (!kWindows) {
      home = scratch.file("home");
      SetEnvironmentValue("HOME", home.c_str());
      // Empty counts as not set, so the folders follow from HOME and the user's own settings play
      // no part.
      SetEnvironmentValue("XDG_DATA_HOME", "");
      SetEnvironmentValue("XDG_DESKTOP_DIR", "");
    }
    fs::create_directories(fs::path(dest) / "My App");
    WriteWholeFile(dest + "/My App/app.exe", "MZ");
  }
  void TearDown() override {
    // On Windows the links lie in the user's real special folders, outside the scratch folder, so
    // each one has to be removed by name.
    for (const std::string& link : made) {
      std::error_code error;
      fs::remove(link, error);
    }
    for (const std::string& folder : madeFolders) {
      std::error_code error;
      fs::remove_all(folder, error);
    }
    if (!kWindows) SetEnvironmentValue("HOME", savedHome.c_str());
    ScriptActions::TearDown();
  }
  std::string Folder(ShortcutFolder kind) {
    char folder[1024] = {};
    // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
    // returns a string.
    EXPECT_TRUE(SpecialFolderPath(kind, folder, sizeof folder));
    return folder;
  }
  std::string Link(ShortcutFolder kind, const std::string& name) {
    const std::string link = (fs::path(Folder(kind)) / (name + ShortcutExtension())).string();
    // Asking for a link's path also registers it for removal in TearDown, whether or not the link
    // exists.
    made.push_back(link);
    return link;
  }

  std::string home;
  // Read when the fixture is constructed, before SetUp points HOME at the scratch folder.
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::vector<std::string> made;
  std::vector<std::string> madeFolders;
};

TEST_F(Shortcuts, EachFolderKindAndTheTargetSplit) {
  const std::string target = (fs::path(dest) / "My App" / "app.exe").string();
  const std::string folder = (fs::path(dest) / "My App").string();
  // The fields are folder letter, target with arguments, subfolder, description, link name and
  // icon. The first line shows that an unquoted target may contain a blank: "My App/app.exe -x
  // -y" splits after app.exe, and the two blanks between the arguments are kept. In the second,
  // the quoted target leaves the blank in front of --quoted. The third uses a small letter for the
  // folder.
  Run(Script("Shortcut=D,My App/app.exe -x  -y,,Desktop link,VokSfx Desktop Test,icon.ico\n"
             "Shortcut=P,\"\"My App/app.exe\"\" --quoted,,,VokSfx Programs Test\n"
             "Shortcut=s,My App/app.exe,,,VokSfx Menu Test\n"),
      ScriptPass::Shortcuts);
  struct Expected {
    ShortcutFolder kind;
    const char* name;
    const char* arguments;
    const char* description;
  };
  for (const Expected& e :
       {Expected{ShortcutFolder::Desktop, "VokSfx Desktop Test", "-x  -y", "Desktop link"},
        Expected{ShortcutFolder::Programs, "VokSfx Programs Test", " --quoted", ""},
        Expected{ShortcutFolder::StartMenu, "VokSfx Menu Test", "", ""}}) {
    ShortcutInfo info;
    ASSERT_TRUE(ReadShortcut(Link(e.kind, e.name), info)) << e.name;
    // Compared as paths, so on Windows a slash and a backslash count as the same separator.
    EXPECT_EQ(fs::path(info.target), fs::path(target)) << e.name;
    // A desktop entry's command line cannot keep blanks in front of the arguments.
    std::string arguments = e.arguments;
    // " --quoted" becomes "--quoted". For text with nothing but blanks, or none at all,
    // find_first_not_of gives npos and the whole length is erased instead.
    if (!kWindows)
      arguments.erase(0, arguments.find_first_not_of(' ') == std::string::npos
                             ? arguments.size()
                             : arguments.find_first_not_of(' '));
    EXPECT_EQ(info.arguments, arguments) << e.name;
    EXPECT_EQ(info.description, e.description) << e.name;
    EXPECT_EQ(fs::path(info.workingFolder), fs::path(folder)) << e.name;
  }
  ShortcutInfo info;
  // The loop asked for the Desktop link first, so made[0] is the one shortcut that was given an
  // icon.
  ASSERT_TRUE(ReadShortcut(made[0], info));
  EXPECT_EQ(info.icon, "icon.ico");
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(Shortcuts, StartupFolderAndTheLinkNameRule) {
  WriteWholeFile(dest + "/vokapp-test.exe", "MZ");
  // No link name is given, so the target's file name serves, extension included: the link is
  // "vokapp-test.exe" plus the shortcut extension.
  Run("Shortcut=T,vokapp-test.exe", ScriptPass::Shortcuts);
  if (kWindows) {
    ShortcutInfo info;
    ASSERT_TRUE(ReadShortcut(Link(ShortcutFolder::Startup, "vokapp-test.exe"), info));
    EXPECT_EQ(fs::path(info.target), fs::path(dest) / "vokapp-test.exe");
    EXPECT_EQ(fs::path(info.workingFolder), fs::path(dest));
    EXPECT_TRUE(host.lines.empty());
  } else {
    char folder[1024];
    EXPECT_FALSE(SpecialFolderPath(ShortcutFolder::Startup, folder, sizeof folder));
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"No folder for the shortcut here: vokapp-test.exe"});
  }
  // A name that already ends in the shortcut extension keeps it.
  Run(std::string("Shortcut=D,vokapp-test.exe,,,VokSfx Named") + ShortcutExtension(),
      ScriptPass::Shortcuts);
  // Link appends the extension once, so finding the file shows that the script's name did not get
  // a second one.
  EXPECT_TRUE(FileExists(Link(ShortcutFolder::Desktop, "VokSfx Named")));
}

TEST_F(Shortcuts, SubfolderIsMadeAndMayNotLeaveTheSpecialFolder) {
  const std::string sub = (fs::path(Folder(ShortcutFolder::Programs)) / "VokSfx Vendor").string();
  // Registered before the script runs, so the folder is removed even if a later expectation fails.
  madeFolders.push_back(sub);
  Run(Script("Shortcut=P,My App/app.exe,VokSfx Vendor/Tools,,Tool"), ScriptPass::Shortcuts);
  EXPECT_TRUE(
      FileExists((fs::path(sub) / "Tools" / (std::string("Tool") + ShortcutExtension())).string()));
  const std::string escaped =
      (fs::path(Folder(ShortcutFolder::Programs)).parent_path() / "VokSfxEscaped").string();
  // Two ways out are tried, one through the subfolder field and one through the link name; the
  // checks below look for the folder the first would make and the link the second would make.
  Run(Script("Shortcut=P,My App/app.exe,../VokSfxEscaped,,Tool\n"
             "Shortcut=P,My App/app.exe,,,../VokSfxEscaped"),
      ScriptPass::Shortcuts);
  EXPECT_FALSE(FileExists(escaped));
  EXPECT_FALSE(FileExists(escaped + ShortcutExtension()));
}

TEST_F(ScriptActions, RememberedDestinationIsWrittenAndReadBack) {
  const std::string scriptPath = kWindows ? "C:\\VokSfx Test\\App" : "/voksfx-test/app";
  if (!kWindows) SetEnvironmentValue("XDG_CONFIG_HOME", scratch.file("config").c_str());
  // The value's name is the proposed path with each colon, backslash and slash turned into "%":
  // "C:\" therefore becomes "C%%".
  const std::string valueName = kWindows ? "C%%VokSfx Test%App" : "%voksfx-test%app";
  host.values.savePath = true;
  const std::string script = "SavePath\nPath=" + scriptPath;
  Run(script, ScriptPass::Dialog);
  EXPECT_EQ(window.destination, scriptPath);  // nothing remembered yet

  // The value is filed under scriptPath, which the Dialog pass above stored in host.values, so
  // that pass has to come first.
  SaveRememberedPath("D:\\Chosen", host.values);
  std::string stored;
  ASSERT_TRUE(ReadStoredDestination(valueName, stored));
  EXPECT_EQ(stored, "D:\\Chosen");

  // A fresh window plays the next run, so what it receives comes from the second Dialog pass
  // alone.
  TestWindow again;
  RunScript(&again, script.c_str(), ScriptPass::Dialog, host);
  EXPECT_EQ(again.destination, "D:\\Chosen");
  // The remembered folder goes to the window while scriptPath keeps the script's proposal; the
  // stored value would otherwise be looked up under another name next time.
  EXPECT_STREQ(host.values.scriptPath, scriptPath.c_str());
  EXPECT_EQ(again.choices, (std::vector<std::string>{scriptPath, "D:\\Chosen"}));

  // Without SavePath neither side is used.
  TestHost plain;
  TestWindow third;
  RunScript(&third, ("Path=" + scriptPath).c_str(), ScriptPass::Dialog, plain);
  EXPECT_EQ(third.destination, scriptPath);
  // With savePath false this must write nothing, so the value read back below is still the earlier
  // one.
  SaveRememberedPath("E:\\Other", plain.values);
  ASSERT_TRUE(ReadStoredDestination(valueName, stored));
  EXPECT_EQ(stored, "D:\\Chosen");
  // Removed by hand, so that a later run of this test again starts with nothing remembered.
  RemoveStoredDestination(valueName);
  if (!kWindows) SetEnvironmentValue("XDG_CONFIG_HOME", "");
}

}  // namespace
}  // namespace voksfx::test
