#include <gtest/gtest.h>

#include <string>

#include "platform/Memory.hpp"
#include "platform/Platform.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/SessionScope.hpp"
#include "tests/support/TestSupport.hpp"

namespace voksfx {
namespace {

using test::SessionScope;

TEST(ErrorRanking, LaterCodesReplaceByRank) {
  struct Case {
    std::initializer_list<int> codes;
    int expected;
  } cases[] = {
      {{Warning, CrcError}, CrcError},
      {{CrcError, Warning}, CrcError},
      {{CrcError, WriteError}, WriteError},
      {{Warning, UserBreak}, Warning},
      {{UserBreak, Warning}, UserBreak},
      {{Warning, FatalError}, FatalError},
      {{CrcError, FatalError}, CrcError},
      {{FatalError, Warning}, FatalError},
      {{FatalError, UserBreak}, FatalError},
      {{UserBreak, FatalError}, UserBreak},
      {{MemoryError, OpenError}, OpenError},
      {{UserBreak, CreateError}, CreateError},
      {{WriteError, CrcError, Warning, FatalError}, CrcError},
  };
  for (const Case& c : cases) {
    ErrorReporter reporter;
    std::string trail;
    for (int code : c.codes) {
      reporter.record(code);
      trail += std::to_string(code) + " ";
    }
    EXPECT_EQ(reporter.exitCode, c.expected) << "codes " << trail;
  }
}

TEST(ErrorRanking, ResetClears) {
  ErrorReporter reporter;
  reporter.record(CrcError);
  reporter.reset();
  EXPECT_EQ(reporter.exitCode, Success);
  reporter.record(Warning);
  EXPECT_EQ(reporter.exitCode, Warning);
}

TEST(ErrorLines, ReportedThroughUiAndCounted) {
  SessionScope scope;
  ReportErrorLine("Cannot open %s", "a.txt");
  LogLine("Extracting %s", "b.txt");
  LogError(nullptr);  // only counted
  const char* empty = "";
  LogError(empty);  // nothing at all
  EXPECT_EQ(scope.ui.errors, std::vector<std::string>{"Cannot open a.txt"});
  EXPECT_EQ(scope.ui.lines, std::vector<std::string>{"Extracting b.txt"});
  EXPECT_EQ(Session().dialogErrors, 2);
}

TEST(ErrorLines, PercentInArgumentIsNotFormattedTwice) {
  SessionScope scope;
  ReportErrorLine("Cannot open %s", "100%s%n.txt");
  ASSERT_EQ(scope.ui.errors.size(), 1u);
  EXPECT_EQ(scope.ui.errors[0], "Cannot open 100%s%n.txt");
}

TEST(ErrorLines, SuppressedAfterCancelExceptMemoryLine) {
  SessionScope scope;
  Session().cancelState = CancelRequested;
  ReportErrorLine("Cannot open %s", "x");
  Session().errors.openError("y");
  EXPECT_TRUE(scope.ui.errors.empty());
  EXPECT_EQ(Session().dialogErrors, 0);
  EXPECT_EXIT(Session().errors.memoryError(), testing::ExitedWithCode(MemoryError), "");
}

TEST(ErrorLines, LongMessagesAreCutNotOverrun) {
  SessionScope scope;
  const std::string name(5000, 'n');
  ReportErrorLine("Cannot open %s", name.c_str());
  LogLine("%s", name.c_str());
  ASSERT_EQ(scope.ui.errors.size(), 1u);
  ASSERT_EQ(scope.ui.lines.size(), 1u);
  // Error lines go through a 1024-byte log line, like normal lines.
  EXPECT_EQ(scope.ui.errors[0].size(), 1023u);
  EXPECT_EQ(scope.ui.errors[0].substr(0, 12), "Cannot open ");
  EXPECT_EQ(scope.ui.lines[0].size(), 1023u);
}

// A line with one name in it is put together without the formatter; it reads
// as the formatter would write it, cut at the same length, for every shape of
// message (text before and after the name, a name that fills the line, a
// translated message with more to format).
TEST(ErrorLines, OneNameLinesReadAsFormatted) {
  SessionScope scope;
  const std::string full(1100, 'f');
  const std::string nearly(1020, 'n');
  const struct {
    const char* format;
    const char* name;
  } cases[] = {
      {"Extracting %s", "dir\\a.txt"},
      {"%s", ""},
      {"%s is done", "x"},
      {"Extracting %s", full.c_str()},
      {"%s is done", nearly.c_str()},
      {"100%% %s", "y"},
      {"no name", "unused"},
      {"%s and %s", "z"},
  };
  for (const auto& c : cases) {
    char expected[1024];
    FormatText(expected, sizeof expected, c.format, c.name, "second");
    scope.ui.lines.clear();
    LogLine(c.format, c.name, "second");
    ASSERT_EQ(scope.ui.lines.size(), 1u) << c.format;
    EXPECT_EQ(scope.ui.lines[0], expected) << c.format;
  }
}

TEST(ErrorLines, LastSystemErrorSurvivesReport) {
  SessionScope scope;
  SetLastSystemError(5);
  ReportErrorLine("Cannot create %s", "z");
  EXPECT_EQ(LastSystemError(), 5u);
}

TEST(ErrorLines, SpecificReportsUseTheirMessages) {
  SessionScope scope;
  Session().errors.openError("o.bin");
  Session().errors.createError("c.bin");
  EXPECT_EQ(scope.ui.errors,
            (std::vector<std::string>{"Cannot open o.bin", "Cannot create c.bin"}));
  EXPECT_EQ(Session().errors.exitCode, Success);  // callers record their own codes
}

TEST(ErrorLines, RetryPromptCarriesTheWriteMessage) {
  SessionScope scope;
  scope.ui.retryAnswers = 1;
  EXPECT_TRUE(Session().errors.askRetryWrite("out.dat"));
  EXPECT_FALSE(Session().errors.askRetryWrite("out.dat"));
  ASSERT_EQ(scope.ui.retryMessages.size(), 2u);
  EXPECT_EQ(scope.ui.retryMessages[0],
            "Write error in the file out.dat. Probably the disk is full");
  EXPECT_TRUE(scope.ui.errors.empty());
}

// A UI that, when the fatal path asks it to wait, prints whether the error
// lines were the expected ones and the ranked exit code at that moment.
struct CheckingUi : test::RecordingUi {
  const char* expected = nullptr;  // null: no line at all
  void waitForCloseAfterFatalError() override {
    const bool ok =
        expected == nullptr ? errors.empty() : errors.size() == 1 && errors[0] == expected;
    fprintf(stderr, "%s ranked=%d\n", ok ? "LINES-OK" : "LINES-WRONG", Session().errors.exitCode);
  }
};

// stop ends the process with the code it was given, not the ranked one; a
// CRC error recorded before stays the ranked code for a fatal error.
TEST(ErrorStopDeathTest, EndsWithItsOwnCodeAfterLinesAndWait) {
  struct Case {
    const char* what;
    void (*fail)();
    int code;
    const char* line;
    const char* ranked;
  } cases[] = {
      {"read", [] { Session().errors.readError("r.bin"); }, FatalError,
       "Read error in the file r.bin", "ranked=3"},
      {"write", [] { Session().errors.writeError("w.bin"); }, WriteError,
       "Write error in the file w.bin. Probably the disk is full", "ranked=5"},
      {"close", [] { Session().errors.closeError("c.bin"); }, FatalError, "File close error",
       "ranked=3"},
      {"seek", [] { Session().errors.seekError("s.bin"); }, FatalError, nullptr, "ranked=3"},
      {"memory", [] { Session().errors.memoryError(); }, MemoryError, "Not enough memory",
       "ranked=8"},
      {"user break", [] { Session().errors.stop(UserBreak); }, UserBreak, nullptr, "ranked=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          CheckingUi ui;
          ui.expected = c.line;
          Session().ui = &ui;
          Session().errors.record(CrcError);
          c.fail();
        },
        testing::ExitedWithCode(c.code), std::string("LINES-OK ") + c.ranked);
  }
}

}  // namespace
}  // namespace voksfx
