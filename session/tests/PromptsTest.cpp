/*
 * Checks that AskPassword and AskOverwrite ask the ui only when the session has no answer yet, and
 * that a cancel reaches the session's cancel state. ScriptedUi gives fixed answers and counts the
 * questions, which tells a remembered answer from a new one. Session() returns state that outlives
 * a single test, so the fixture resets the fields involved before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/Prompts.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {
namespace {

// Counts the questions and answers them from its fields.
class ScriptedUi : public SessionUi {
 public:
  const char* password = nullptr;  // null: the prompt is cancelled
  OverwriteAnswer overwrite = OverwriteAnswer::Skip;
  int passwordAsked = 0;
  int overwriteAsked = 0;

  void logLine(const char*) override {}
  void logError(const char*) override {}
  bool askPassword(char* buffer, int size, const char*) override {
    ++passwordAsked;
    // A cancelled prompt returns false and leaves the buffer untouched, so clearing it is left to
    // AskPassword.
    if (!password) return false;
    std::strncpy(buffer, password, size - 1);
    return true;
  }
  int askNextVolume(char*) override { return 0; }
  OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override {
    ++overwriteAsked;
    return overwrite;
  }
  bool askRetryWrite(const char*) override { return false; }
};

class Prompts : public testing::Test {
 protected:
  void SetUp() override {
    SfxSession& s = Session();
    // A password left by an earlier test would be returned without a question and spoil the count.
    std::memset(s.password, 0, sizeof(s.password));
    s.cancelState = Running;
    s.overwriteAll = s.skipExisting = false;
    s.ui = &ui;
  }
  void TearDown() override {
    // SetUp also installs the ui again, so the pointer has to be cleared after it. The ui is a
    // member of the fixture and is destroyed soon after, while the session lives on.
    SetUp();
    Session().ui = nullptr;
  }
  ScriptedUi ui;
};

TEST_F(Prompts, PasswordIsAskedOncePerRun) {
  ui.password = "secret";
  char result[128] = "junk";
  EXPECT_TRUE(AskPassword(result, "a.txt"));
  EXPECT_STREQ(result, "secret");
  EXPECT_TRUE(AskPassword(result, "b.txt"));
  // The buffer already held the password before the second call, so it is this count that shows
  // the session answered for b.txt.
  EXPECT_EQ(ui.passwordAsked, 1);
  EXPECT_EQ(Session().cancelState, Running);
}

TEST_F(Prompts, CancelledPasswordCancelsTheRun) {
  char result[128] = "junk";
  EXPECT_FALSE(AskPassword(result, "a.txt"));
  // The old content of the buffer must not survive a cancel, or the caller could take it for a
  // password.
  EXPECT_STREQ(result, "");
  EXPECT_EQ(Session().cancelState, CancelRequested);
}

TEST_F(Prompts, EmptyPasswordIsAskedAgain) {
  ui.password = "";
  char result[128];
  // The call fails but does not cancel the run, and nothing is remembered, so the second call asks
  // again and the count reaches 2.
  EXPECT_FALSE(AskPassword(result, "a.txt"));
  EXPECT_FALSE(AskPassword(result, "a.txt"));
  EXPECT_EQ(ui.passwordAsked, 2);
  EXPECT_EQ(Session().cancelState, Running);
}

TEST_F(Prompts, RememberedOverwriteAnswersSkipTheQuestion) {
  char name[1024] = "f";
  Session().overwriteAll = true;
  EXPECT_EQ(AskOverwrite(name, 1, 0), OverwriteAnswer::Replace);
  Session().overwriteAll = false;
  Session().skipExisting = true;
  EXPECT_EQ(AskOverwrite(name, 1, 0), OverwriteAnswer::Skip);
  // The ui's own answer is still Skip, so the second result alone would not show who gave it; the
  // count does.
  EXPECT_EQ(ui.overwriteAsked, 0);
  Session().skipExisting = false;
  ui.overwrite = OverwriteAnswer::Cancel;
  EXPECT_EQ(AskOverwrite(name, 1, 0), OverwriteAnswer::Cancel);
  EXPECT_EQ(ui.overwriteAsked, 1);
  EXPECT_EQ(Session().cancelState, CancelRequested);
}

// The ui only says what was chosen; an answer for all files is kept by the
// session and answers the later questions itself.
TEST_F(Prompts, AnswersForAllFilesAreKeptForTheRestOfTheRun) {
  struct Case {
    OverwriteAnswer given, returned;
    bool overwriteAll, skipExisting;
    int askedForTwoFiles;
  } cases[] = {
      {OverwriteAnswer::ReplaceAll, OverwriteAnswer::Replace, true, false, 1},
      {OverwriteAnswer::SkipAll, OverwriteAnswer::Skip, false, true, 1},
      {OverwriteAnswer::Replace, OverwriteAnswer::Replace, false, false, 2},
      {OverwriteAnswer::Skip, OverwriteAnswer::Skip, false, false, 2},
      {OverwriteAnswer::Rename, OverwriteAnswer::Rename, false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.given));
    // Flags kept from the previous row would answer this one without a question. SetUp does not
    // reset the ui's counter, so that is done separately.
    SetUp();
    ui.overwriteAsked = 0;
    ui.overwrite = c.given;
    char name[1024] = "f";
    EXPECT_EQ(AskOverwrite(name, 1, 0), c.returned);
    EXPECT_EQ(Session().overwriteAll, c.overwriteAll);
    EXPECT_EQ(Session().skipExisting, c.skipExisting);
    // Acts as the second file. After ReplaceAll the session answers Replace itself and the count
    // stays 1; after a plain Replace the ui is asked again and it becomes 2.
    EXPECT_EQ(AskOverwrite(name, 1, 0), c.returned);
    EXPECT_EQ(ui.overwriteAsked, c.askedForTwoFiles);
    EXPECT_EQ(Session().cancelState, Running);
  }
}

}  // namespace
}  // namespace voksfx
