// The order in which a run is prepared (PrepareRun): what the ui is asked to
// show and to answer, in which order, and what the start dialog is told to
// do next.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/Memory.hpp"
#include "session/SessionDriver.hpp"
#include "session/SessionRun.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"

namespace voksfx::test {
namespace {

using Events = std::vector<std::string>;

// Writes every call of the ui and of the dialog window into one list.
class OrderUi : public SessionUi, public ScriptWindow {
 public:
  // Answers set before the run: PrepareRun gets them through the overrides below, so a case can
  // decide every question without a window.
  bool asks = true;
  bool acceptLicence = true;
  bool answerYes = true;
  // One list for both interfaces, because the test compares the order between ui calls and dialog
  // calls, not only their contents.
  Events events;

  bool answersQuestions() override { return asks; }
  void showHelpText() override { events.push_back("help"); }
  void showText(const char* text) override { events.push_back(std::string("text ") + text); }
  bool askLicense(const char* caption, const char* text) override {
    // Caption and text share one event, parted by a bar, so a single comparison checks both, as in
    // "licence Terms|Be nice.\r\n".
    events.push_back(std::string("licence ") + caption + "|" + text);
    return acceptLicence;
  }
  bool askYesNo(const char* question, const char*) override {
    events.push_back(std::string("question ") + question);
    return answerYes;
  }
  void logLine(const char*) override {}
  void logError(const char* text) override { events.push_back(std::string("error ") + text); }
  bool askPassword(char* buffer, int size, const char*) override {
    // A refused prompt leaves an empty string behind; the size check keeps a buffer of length zero
    // untouched.
    if (size > 0) buffer[0] = 0;
    return false;
  }
  int askNextVolume(char*) override { return 0; }
  OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override { return OverwriteAnswer::Skip; }
  bool askRetryWrite(const char*) override { return false; }

  void setCaption(const char* text) override { events.push_back(std::string("caption ") + text); }
  void setDestination(const char*) override {}
  void addDestinationChoice(const char*) override {}
};

// One row: what the archive and the user supply, then what PrepareRun must return, the calls it
// must make in order, and what it must leave in the session.
struct PrepareCase {
  const char* name;
  const char* script;  // null: no comment
  bool asks, acceptLicence, answerYes;
  Prepared prepared;
  Events events;
  bool cancelled;
  int exitCode;
};

// gtest picks this overload by the argument's type and prints the row's name in its messages
// instead of raw bytes.
void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

// Puts the session back to its starting values around each row, since all rows work on the one
// object behind Session().
class PrepareOrder : public testing::TestWithParam<PrepareCase> {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // The ui is a local object of the test body, so its address must not stay in the session for
    // the next test.
    Session().ui = nullptr;
  }
  static void Reset() {
    SfxSession& session = Session();
    // Has to run before the lines below: it leaves cancelState at Closing, which would overwrite a
    // Running set earlier.
    FinishSession();
    // Assigns only the ScriptSettings part of the session, so settings read from one row's script
    // do not carry over into the next.
    static_cast<ScriptSettings&>(session) = ScriptSettings();
    session.errors.reset();
    session.cancelState = Running;
    session.dialogErrors = 0;
  }
  ScratchFolder scratch;
};

TEST_P(PrepareOrder, ShowsAsksAndStartsInTheRunsOrder) {
  const PrepareCase& c = GetParam();
  fixture::ArchiveBuilder b;
  // A null script leaves the comment out altogether, which is the case of an archive without any
  // setup script.
  if (c.script != nullptr) b.setComment(fixture::ToBytes(c.script));
  b.addFile("a.txt", fixture::ToBytes("a"));
  const std::string module = scratch.file("setup.exe");
  ASSERT_TRUE(fixture::WriteFileBytes(module, b.build()));

  OrderUi ui;
  ui.asks = c.asks;
  ui.acceptLicence = c.acceptLicence;
  ui.answerYes = c.answerYes;
  SfxSession& session = Session();
  session.ui = &ui;
  // PrepareRun takes no path; the archive written above reaches it through the session's module
  // path.
  CopyTextFit(session.modulePath, module.c_str(), sizeof session.modulePath);

  EXPECT_EQ(PrepareRun(ui), c.prepared);
  EXPECT_EQ(ui.events, c.events);
  // A declined question shows up here and not in the exit code, which stays 0: FinishSession turns
  // a cancel without a recorded code into UserBreak later.
  EXPECT_EQ(session.cancelState != Running, c.cancelled);
  EXPECT_EQ(session.errors.exitCode, c.exitCode);
  // Nothing of the licence outlives its question.
  EXPECT_EQ(session.licenseText, nullptr);
}

// The lines between the braces are the licence text. Their line ends are plain \n here but reach
// the ui as \r\n, as the expected events show. No Silent line, so this script waits for the user.
const char* const kFull = "Title=Setup of A\nText=Welcome\nLicense=Terms\n{\nBe nice.\n}\n";

// In these rows Silent=1 gives InstallNow and shows no more than the caption, Silent=2 gives
// InstallOnceShown but still asks for the licence, and a script without Silent waits for the user.
// Ended comes from a declined question, or from a ui that cannot ask while the script is not
// silent; only the latter records FatalError.
INSTANTIATE_TEST_SUITE_P(
    Run, PrepareOrder,
    testing::Values(
        PrepareCase{
            "NoComment", nullptr, true, true, true, Prepared::WaitForUser, {"help"}, false, 0},
        PrepareCase{"Interactive",
                    kFull,
                    true,
                    true,
                    true,
                    Prepared::WaitForUser,
                    {"help", "caption Setup of A", "text Welcome", "licence Terms|Be nice.\r\n"},
                    false,
                    0},
        PrepareCase{"SilentShowsAndAsksNothing",
                    "Silent=1\nTitle=T\nText=Welcome\nLicense=Terms\n{\nBe nice.\n}\n",
                    true,
                    true,
                    true,
                    Prepared::InstallNow,
                    {"caption T"},
                    false,
                    0},
        PrepareCase{"StartsByItselfAfterTheLicence",
                    "Silent=2\nLicense=Terms\n{\nBe nice.\n}\n",
                    true,
                    true,
                    true,
                    Prepared::InstallOnceShown,
                    {"licence Terms|Be nice.\r\n"},
                    false,
                    0},
        PrepareCase{"DeclinedLicenceEndsBeforeTheTemporaryFolder",
                    "License=Terms\n{\nBe nice.\n}\nTempMode=Go on?,Caption\n",
                    true,
                    false,
                    true,
                    Prepared::Ended,
                    {"licence Terms|Be nice.\r\n"},
                    true,
                    0},
        PrepareCase{"DeclinedTemporaryFolderEnds",
                    "TempMode=Go on?,Caption\n",
                    true,
                    true,
                    false,
                    Prepared::Ended,
                    {"question Go on?"},
                    true,
                    0},
        PrepareCase{"NothingCanBeAskedWithoutSilentMode",
                    kFull,
                    false,
                    true,
                    true,
                    Prepared::Ended,
                    {"help", "caption Setup of A", "text Welcome"},
                    false,
                    FatalError},
        PrepareCase{"NothingNeedsAskingInSilentMode",
                    "Silent=1\nLicense=Terms\n{\nBe nice.\n}\n",
                    false,
                    true,
                    true,
                    Prepared::InstallNow,
                    {},
                    false,
                    0}),
    [](const testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace voksfx::test
