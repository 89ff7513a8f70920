// The progress line: its text, when it is redrawn, and how log lines and the
// end of a run leave the terminal. Times are given to the meter, so nothing
// here depends on how fast the test runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session/ConsoleUi.hpp"
#include "session/ProgressMeter.hpp"

namespace voksfx {
namespace {

std::string Contents(FILE* f) {
  std::string text;
  std::fflush(f);
  std::rewind(f);
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(ProgressMeterFormat, PercentSpeedAndTimeLeft) {
  struct Case {
    uint64_t done, total;
    uint32_t elapsedMs;
    const char* text;
  } cases[] = {
      {0, 1000, 0, "packing   0%  -- B/s  --:-- left"},
      {500, 1000, 50, "packing  50%  -- B/s  --:-- left"},  // too early for a speed
      {500, 1000, 1000, "packing  50%  500 B/s  0:01 left"},
      {30'000'000, 60'000'000, 10'000, "packing  50%  3.0 MB/s  0:10 left"},
      {12'345'678, 100'000'000, 1000, "packing  12%  12 MB/s  0:07 left"},
      {1'000'000, 3'601'000'000, 1000, "packing   0%  1.0 MB/s  1:00:00 left"},
      {999, 1000, 1000, "packing  99%  999 B/s  0:00 left"},  // 100 only when all is done
      {1000, 1000, 2000, "packing 100%  500 B/s  0:00 left"},
      {2000, 1000, 2000, "packing 100%  500 B/s  0:00 left"},  // more than total: all done
      {0, 0, 1000, "packing 100%  -- B/s  --:-- left"},        // nothing to do
      {uint64_t(1) << 62, uint64_t(1) << 63, 1000, "packing  50%  4611686018 GB/s  0:01 left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressMeter::Format("packing", c.done, c.total, c.elapsedMs), c.text)
        << c.done << " of " << c.total << " after " << c.elapsedMs << " ms";
}

struct MeterFixture : testing::Test {
  FILE* tty = std::tmpfile();
  void SetUp() override { ASSERT_NE(tty, nullptr); }
  void TearDown() override { std::fclose(tty); }
};

TEST_F(MeterFixture, RedrawsInPlaceWhenThePercentChangesOrTimePasses) {
  ProgressMeter meter(tty, true, "x");
  meter.update(0, 1000, 5000);     // first drawing
  meter.update(1, 1000, 5001);     // same percent, too soon: nothing
  meter.update(9, 1000, 5100);     // still 0%: nothing
  meter.update(10, 1000, 5101);    // 1%
  meter.update(11, 1000, 5601);    // 1% but an interval has passed: speed and time change
  meter.update(1000, 1000, 5700);  // 100%
  meter.finish();
  std::string text = Contents(tty);
  EXPECT_EQ(Count(text, "\r"), 4u) << text;
  EXPECT_EQ(Count(text, "\rx   0%"), 1u) << text;
  EXPECT_EQ(Count(text, "\rx   1%"), 2u) << text;
  EXPECT_EQ(Count(text, "\rx 100%"), 1u) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(Count(text, "\n"), 1u) << "one line, redrawn";
}

TEST_F(MeterFixture, ClockWrapAroundIsAnIntervalNotAJumpBack) {
  ProgressMeter meter(tty, true, "x");
  meter.update(0, 1000, 0xFFFFFF00u);
  meter.update(128, 1000, 0x00000400u);  // 1280 ms later, across the wrap
  std::string text = Contents(tty);
  EXPECT_EQ(Count(text, "\r"), 2u) << text;
  EXPECT_NE(text.find("\rx  12%  100 B/s  0:09 left"), std::string::npos) << text;
}

TEST_F(MeterFixture, ShorterLinesCoverLongerOnes) {
  const uint64_t total = 1'000'000'000'000;
  ProgressMeter meter(tty, true, "x");
  meter.update(0, total, 0);
  meter.update(1000, total, 1000);   // hundreds of thousands of hours left: a long line
  meter.update(total, total, 2000);  // done: a short one
  const std::string longLine = ProgressMeter::Format("x", 1000, total, 1000);
  const std::string shortLine = ProgressMeter::Format("x", total, total, 2000);
  ASSERT_GT(longLine.size(), shortLine.size());
  std::string text = Contents(tty);
  EXPECT_EQ(text.substr(text.rfind('\r')),
            "\r" + shortLine + std::string(longLine.size() - shortLine.size(), ' '))
      << text;
}

TEST_F(MeterFixture, ClearBlanksTheLineAndTheNextUpdateDrawsAgain) {
  ProgressMeter meter(tty, true, "x");
  meter.update(0, 100, 0);
  meter.clear();
  meter.clear();  // nothing shown: nothing to blank
  meter.update(0, 100, 1);
  std::string text = Contents(tty);
  std::string line = ProgressMeter::Format("x", 0, 100, 0);
  EXPECT_EQ(text.substr(0, line.size() + 1), "\r" + line);
  EXPECT_EQ(text.substr(line.size() + 1, line.size() + 2),
            "\r" + std::string(line.size(), ' ') + "\r");
  EXPECT_EQ(Count(text, "\rx   0%"), 2u) << text;
}

TEST_F(MeterFixture, DisabledMeterPrintsNothing) {
  ProgressMeter meter(tty, false, "x");
  EXPECT_FALSE(meter.enabled());
  meter.update(0, 100, 0);
  meter.update(100, 100, 10000);
  meter.clear();
  meter.finish();
  EXPECT_EQ(Contents(tty), "");
}

TEST_F(MeterFixture, FinishWithoutAnyUpdatePrintsNothing) {
  ProgressMeter meter(tty, true, "x");
  meter.finish();
  EXPECT_EQ(Contents(tty), "");
}

// The console ui of the headless run: log lines blank the progress line
// first, and the line is gone when the ui ends.
TEST(ConsoleUiProgress, LogLinesAndTheEndBlankTheLine) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  {
    ConsoleAnswers answers;
    ConsoleUi ui(answers, out, err);
    ui.showProgress(100, 10);  // no terminal given: nothing
    ui.showProgressOn(err, "extracting");
    ui.showProgress(100, 10);
    ui.logLine("Extracting a.txt");
    ui.showProgress(100, 60);
    ui.showProgress(0, 0);  // an empty file: nothing to show
  }
  std::string errors = Contents(err);
  EXPECT_EQ(Contents(out), "Extracting a.txt\n");
  EXPECT_EQ(Count(errors, "\rextracting  10%"), 1u) << errors;
  EXPECT_EQ(Count(errors, "\rextracting  60%"), 1u) << errors;
  // Each drawing is blanked again: before the log line and at the end.
  size_t blanks = 0;
  for (size_t at = errors.find("\r "); at != std::string::npos; at = errors.find("\r ", at + 1)) {
    size_t after = errors.find_first_not_of(' ', at + 1);
    if (after != std::string::npos && errors[after] == '\r') blanks++;
  }
  EXPECT_EQ(blanks, 2u) << errors;
  EXPECT_EQ(errors.substr(errors.size() - 1), "\r");
  EXPECT_EQ(errors.find('\n'), std::string::npos);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace voksfx
