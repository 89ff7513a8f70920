#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {
namespace {

class Shutdown : public testing::Test {
 protected:
  void SetUp() override {
    SfxSession& s = Session();
    s.errors.reset();
    s.cancelState = Running;
    s.scriptText = nullptr;
    s.scriptLength = 0;
  }
  void TearDown() override { SetUp(); }
};

struct ShutdownCase {
  int recorded;     // exit code recorded during the run
  int cancelState;  // at the end of the run
  int exitCode;     // what the process ends with
};

class ShutdownCodes : public Shutdown, public testing::WithParamInterface<ShutdownCase> {};

// A cancelled run that recorded nothing ends as a user break; a recorded
// code survives the cancel.
TEST_P(ShutdownCodes, UserBreakOnlyWhenNothingWasRecorded) {
  SfxSession& s = Session();
  s.errors.record(GetParam().recorded);
  s.cancelState = GetParam().cancelState;
  EXPECT_EQ(FinishSession(), GetParam().exitCode);
  EXPECT_EQ(s.cancelState, Closing);
}

INSTANTIATE_TEST_SUITE_P(Codes, ShutdownCodes,
                         testing::Values(ShutdownCase{Success, Running, Success},
                                         ShutdownCase{Success, CancelRequested, UserBreak},
                                         ShutdownCase{Success, Closing, UserBreak},
                                         ShutdownCase{Warning, CancelRequested, Warning},
                                         ShutdownCase{CrcError, Closing, CrcError}));

TEST_F(Shutdown, WipesThePasswordAndFreesTheComment) {
  SfxSession& s = Session();
  std::strcpy(s.password, "secret");
  s.scriptLength = 4;
  s.scriptText = new char[5];
  std::strcpy(s.scriptText, "Path");
  FinishSession();
  for (char c : s.password) EXPECT_EQ(c, 0);
  EXPECT_EQ(s.scriptText, nullptr);
  EXPECT_EQ(s.scriptLength, 0);
}

TEST(CancelPoll, EndsTheRunAsUserBreakOnceCancelled) {
  SetPollImmediate(true);
  Session().cancelState = Running;
  pollCancel();  // nothing happens while the run goes on
  EXPECT_EXIT(
      {
        Session().cancelState = CancelRequested;
        pollCancel();
      },
      testing::ExitedWithCode(UserBreak), "");
}

// The window's own poll: the first call takes the time, and a cancel is seen
// only by calls more than 100 ms later.
TEST(CancelPoll, WaitsAHundredMillisecondsAfterTheFirstCall) {
  auto cancelledPolls = [](int waitMs) {
    SetPollImmediate(false);
    ResetPollCancel();
    Session().cancelState = CancelRequested;
    pollCancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    pollCancel();
    std::exit(0);
  };
  EXPECT_EXIT(cancelledPolls(0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(cancelledPolls(150), testing::ExitedWithCode(UserBreak), "");
}

// After the first 100 ms the window's poll sees a cancel at every call, but
// looks into the message queue only when 10 ms have passed since its last
// look, and then takes what waits there (a few dozen messages at the most).
TEST(CancelPoll, LooksIntoTheQueueOnceTenMillisecondsHavePassed) {
  struct QueueUi : SessionUi {
    int waiting = 0, looks = 0;
    bool pumpOneMessage() override {
      looks++;
      if (waiting == 0) return false;
      waiting--;
      return true;
    }
    void logLine(const char*) override {}
    void logError(const char*) override {}
    bool askPassword(char*, int, const char*) override { return false; }
    int askNextVolume(char*) override { return 0; }
    OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override {
      return OverwriteAnswer::Skip;
    }
    bool askRetryWrite(const char*) override { return false; }
  };
  auto run = [] {
    QueueUi ui;
    SfxSession& s = Session();
    s.ui = &ui;
    s.cancelState = Running;
    SetPollImmediate(false);
    ResetPollCancel();
    pollCancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ui.waiting = 3;
    pollCancel();  // the first look: all three messages and one empty look
    if (ui.looks != 4 || ui.waiting != 0) std::exit(10);
    ui.waiting = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; i++) pollCancel();
    // A burst shorter than 10 ms never looks (a machine that stalled the
    // burst for longer may have seen one look).
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(9) && ui.looks != 4)
      std::exit(11);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int before = ui.waiting;
    pollCancel();  // a bounded share of a full queue
    if (before - ui.waiting != 32) std::exit(12);
    s.cancelState = CancelRequested;
    pollCancel();  // seen at once, without waiting for the next look
    std::exit(13);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(UserBreak), "");
}

}  // namespace
}  // namespace voksfx
