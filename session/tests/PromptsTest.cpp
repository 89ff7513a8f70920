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
    std::memset(s.password, 0, sizeof(s.password));
    s.cancelState = Running;
    s.overwriteAll = s.skipExisting = false;
    s.ui = &ui;
  }
  void TearDown() override {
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
  EXPECT_EQ(ui.passwordAsked, 1);
  EXPECT_EQ(Session().cancelState, Running);
}

TEST_F(Prompts, CancelledPasswordCancelsTheRun) {
  char result[128] = "junk";
  EXPECT_FALSE(AskPassword(result, "a.txt"));
  EXPECT_STREQ(result, "");
  EXPECT_EQ(Session().cancelState, CancelRequested);
}

TEST_F(Prompts, EmptyPasswordIsAskedAgain) {
  ui.password = "";
  char result[128];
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
  EXPECT_EQ(ui.overwriteAsked, 0);
  Session().skipExisting = false;
  ui.overwrite = OverwriteAnswer::Cancel;
  EXPECT_EQ(AskOverwrite(name, 1, 0), OverwriteAnswer::Cancel);
  EXPECT_EQ(ui.overwriteAsked, 1);
  EXPECT_EQ(Session().cancelState, CancelRequested);
}

}  // namespace
}  // namespace voksfx
