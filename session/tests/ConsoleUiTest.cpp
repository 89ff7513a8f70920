/*
 * Runs the console ui on real files and checks what it writes and what it answers. ConsoleFixture
 * gives each stream its own temporary file; SharedLog appends both to one file, so that the order
 * and the moment of each write can be seen. Answers are set up in ConsoleAnswers, then asked
 * either from the ui directly or through the session's prompts, which also change the process-wide
 * Session(). The fixtures therefore reset the session fields that their tests depend on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "session/ConsoleUi.hpp"
#include "session/Prompts.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/TestSupport.hpp"

namespace voksfx {
namespace {

// Rewinding first writes out what the stream still buffers and makes the change from writing to
// reading legal; without it the last lines could be missing.
std::string Contents(FILE* f) {
  std::string text;
  std::rewind(f);
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  return text;
}

struct ConsoleFixture : testing::Test {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  void SetUp() override {
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    Session().overwriteAll = false;
    Session().skipExisting = false;
    Session().cancelState = Running;
  }
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
    // The tests point this at a ConsoleUi on their own stack, which is gone by now.
    Session().ui = nullptr;
    Session().overwriteAll = false;
    Session().skipExisting = false;
    Session().cancelState = Running;
  }
};

TEST_F(ConsoleFixture, LinesGoToTheirStreamsVerbatim) {
  ConsoleAnswers answers;
  ConsoleUi ui(answers, out, err);
  // The text is already formatted, so %s has to come out as it stands. Each call adds one line
  // break, also for an empty line.
  ui.logLine("Extracting a%s.txt");
  ui.logError("CRC failed in b.txt");
  ui.logLine("");
  EXPECT_EQ(Contents(out), "Extracting a%s.txt\n\n");
  EXPECT_EQ(Contents(err), "CRC failed in b.txt\n");
}

// The console only answers; the session's prompt applies the answer.
TEST_F(ConsoleFixture, ReplaceAnswersAndTheirSessionEffects) {
  // "all" and "none" come back from AskOverwrite as a plain Replace or Skip; the part that lasts
  // beyond this file is in overwriteAll or skipExisting.
  struct Case {
    const char* value;
    OverwriteAnswer answer;
    bool overwriteAll, skipExisting, cancelled;
  } cases[] = {
      {"yes", OverwriteAnswer::Replace, false, false, false},
      {"no", OverwriteAnswer::Skip, false, false, false},
      {"all", OverwriteAnswer::Replace, true, false, false},
      {"none", OverwriteAnswer::Skip, false, true, false},
      {"cancel", OverwriteAnswer::Cancel, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A kept "all" or "none" would settle the next case before its console is asked. The streams
    // are opened by the member initializers, so calling SetUp again leaves them alone.
    SetUp();
    ConsoleAnswers answers;
    ASSERT_TRUE(answers.setReplace(c.value));
    ConsoleUi ui(answers, out, err);
    Session().ui = &ui;
    char name[1024] = "f.txt";
    EXPECT_EQ(AskOverwrite(name, 10, 0), c.answer);
    EXPECT_EQ(Session().overwriteAll, c.overwriteAll);
    EXPECT_EQ(Session().skipExisting, c.skipExisting);
    EXPECT_EQ(Session().cancelState != Running, c.cancelled);
    EXPECT_STREQ(name, "f.txt");
  }
  ConsoleAnswers answers;
  // Unknown words are refused, and so is the short form "y".
  EXPECT_FALSE(answers.setReplace("maybe"));
  EXPECT_FALSE(answers.setLicense("sure"));
  EXPECT_FALSE(answers.setQuestion("y"));
}

TEST_F(ConsoleFixture, PasswordNextVolumeLicenceAndQuestion) {
  ConsoleAnswers none;
  ConsoleUi cancelling(none, out, err);
  char buffer[128] = "old";
  Session().ui = &cancelling;
  // A remembered password could be used without asking the ui, and the cancel would not be seen.
  std::fill(std::begin(Session().password), std::end(Session().password), '\0');
  EXPECT_FALSE(AskPassword(buffer, "a.txt"));
  // A cancelled prompt leaves an empty string, not the earlier content.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Session().cancelState, CancelRequested);
  Session().cancelState = Running;
  Session().ui = nullptr;

  ConsoleAnswers answers;
  answers.setPassword("secret words");
  answers.setNextVolume("vol/part2.vok");
  ASSERT_TRUE(answers.setLicense("decline"));
  ASSERT_TRUE(answers.setQuestion("no"));
  ConsoleUi ui(answers, out, err);
  EXPECT_TRUE(ui.askPassword(buffer, sizeof buffer, "a.txt"));
  EXPECT_STREQ(buffer, "secret words");
  // Four bytes hold three characters and the terminator, so "secret words" is cut to "sec" and
  // still counts as answered.
  char small[4];
  EXPECT_TRUE(ui.askPassword(small, sizeof small, "a.txt"));
  EXPECT_STREQ(small, "sec");
  char volume[1024] = "proposed";
  EXPECT_EQ(ui.askNextVolume(volume), 1);
  EXPECT_STREQ(volume, "vol/part2.vok");
  // Asked again, the same path would be refused again: the prompt is cancelled.
  EXPECT_EQ(ui.askNextVolume(volume), 0);
  EXPECT_FALSE(ui.askLicense("", "terms"));
  EXPECT_FALSE(ui.askYesNo("Extract to a temporary folder?", ""));
  EXPECT_FALSE(ui.askRetryWrite("Write error"));
  // The refusals above were asked of the ui itself. Only the session's prompts turn an answer into
  // a cancelled run.
  EXPECT_EQ(Session().cancelState, Running);

  ConsoleAnswers cancelVolume;
  cancelVolume.setNextVolume("cancel");
  ConsoleUi volumeUi(cancelVolume, out, err);
  // Here "cancel" is an answer and not a path, so even the first request is cancelled.
  EXPECT_EQ(volumeUi.askNextVolume(volume), 0);
  // With no answer set, the licence is accepted and the question gets Yes.
  EXPECT_TRUE(volumeUi.askLicense("", "terms"));
  EXPECT_TRUE(volumeUi.askYesNo("q", "c"));
}

// Both streams appended to one file, as with `>log 2>&1`: what the file holds
// is the order in which the lines left the program.
struct SharedLog : testing::Test {
  // The order of these members matters: path needs the folder, and both streams need path.
  test::ScratchFolder scratch;
  std::string path = scratch.file("log.txt");
  // In append mode each write lands at the current end of the file, so neither stream overwrites
  // the other's lines.
  FILE* out = std::fopen(path.c_str(), "ab");
  FILE* err = std::fopen(path.c_str(), "ab");
  void SetUp() override {
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    Session().cancelState = Running;
  }
  void TearDown() override {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
  }
  // Reads through the path and not through the streams, so it sees only what has left their
  // buffers.
  std::string written() const { return test::ReadWholeFile(path); }
};

TEST_F(SharedLog, NormalLinesAreCollectedAndComeOutBeforeErrorsAndPrompts) {
  ConsoleAnswers answers;
  answers.setReplace("yes");
  {
    ConsoleUi ui(answers, out, err);
    ui.logLine("Extracting a.txt");
    ui.logLine("Extracting b.txt");
    // Not written yet: one write takes many lines.
    EXPECT_EQ(written(), "");
    ui.logError("CRC failed in b.txt");
    EXPECT_EQ(written(), "Extracting a.txt\nExtracting b.txt\nCRC failed in b.txt\n");
    ui.logLine("Extracting c.txt");
    char name[1024] = "c.txt";
    // The answer is preset and adds no text of its own, yet asking still brings out the collected
    // line.
    ui.askOverwrite(name, 1, 0);
    EXPECT_EQ(written(),
              "Extracting a.txt\nExtracting b.txt\nCRC failed in b.txt\n"
              "Extracting c.txt\n");
    ui.logLine("Extracting d.txt");
    // No retry answer is set, so the console takes Cancel and notes that after the message.
    ui.askRetryWrite("Write error in d.txt");
    ui.logLine("Extracting e.txt");
  }
  // The rest when the run ends.
  EXPECT_EQ(written(),
            "Extracting a.txt\nExtracting b.txt\nCRC failed in b.txt\nExtracting c.txt\n"
            "Extracting d.txt\nWrite error in d.txt [Cancel]\nExtracting e.txt\n");
}

TEST_F(SharedLog, CollectedLinesSurviveAFatalEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "the death test's child is a new process there, with a scratch folder of its own";
#endif
  ConsoleAnswers answers;
  // The block runs in a child process that stop ends on the spot, so the destructor of ui does not
  // get to write the lines. The parent then reads them from the file they share.
  EXPECT_EXIT(
      {
        ConsoleUi ui(answers, out, err);
        ui.logLine("Extracting a.txt");
        ui.logLine("Extracting b.txt");
        Session().errors.stop(FatalError);
      },
      testing::ExitedWithCode(FatalError), "");
  EXPECT_EQ(written(), "Extracting a.txt\nExtracting b.txt\n");
}

}  // namespace
}  // namespace voksfx
