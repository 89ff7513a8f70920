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

}  // namespace
}  // namespace voksfx
