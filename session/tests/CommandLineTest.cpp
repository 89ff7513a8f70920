/*
 * Checks how ParseCommandLine drops the program name, keeps the rest as the tail and finds the
 * silent switch in it. A table drives one parameterized test and a second test covers the tail's
 * length limit. Both parse into a local SfxSession, so no case sees what another one left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {
namespace {

// tail is compared exactly, including the blank that separates it from the program name; silent is
// the expected state of both silentSwitch and silentMode.
struct CommandLineCase {
  const char* line;
  const char* tail;
  bool silent;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, TailAndSilentSwitch) {
  const CommandLineCase& c = GetParam();
  SfxSession session;
  ParseCommandLine(c.line, session);
  EXPECT_STREQ(session.commandTail, c.tail) << c.line;
  EXPECT_EQ(session.silentSwitch, c.silent) << c.line;
  EXPECT_EQ(session.silentMode, c.silent ? 1 : 0) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLine,
    testing::Values(CommandLineCase{"setup.exe", "", false},
                    CommandLineCase{"setup.exe -s", " -s", true},
                    CommandLineCase{"setup.exe /S", " /S", true},
                    CommandLineCase{"setup.exe /s /q", " /s /q", true},
                    CommandLineCase{"setup.exe a-s", " a-s", false},  // minus after a letter
                    CommandLineCase{"setup.exe -sx", " -sx", false},  // letter after the switch
                    CommandLineCase{"setup.exe x/s", " x/s", true},   // a slash counts anywhere
                    CommandLineCase{"setup.exe \"-s\"", " \"-s\"", false},  // inside quotes
                    CommandLineCase{"setup.exe \"a b\" -s", " \"a b\" -s", true},
                    CommandLineCase{"setup.exe    ", "", false},  // only blanks: empty tail
                    CommandLineCase{"setup.exe -S arg", " -S arg", true},
                    CommandLineCase{"\"C:\\My Apps\\setup.exe\" -s", " -s", true},
                    CommandLineCase{"\"C:\\My Apps\\setup.exe -s", "", false},  // no closing quote
                    CommandLineCase{"\"setup.exe\"", "", false},
                    CommandLineCase{"setup.exe -", " -", false},
                    CommandLineCase{"-s", "", false}));  // the program name itself

// commandTail has 1024 bytes, one of them for the terminator. The tail starts with the blank after
// the program name, so 1 blank and 1022 of the 3000 x's fill it.
TEST(CommandLineLimits, LongTailIsCutTo1023Characters) {
  std::string line = "setup.exe " + std::string(3000, 'x') + " -s";
  SfxSession session;
  ParseCommandLine(line.c_str(), session);
  EXPECT_EQ(std::strlen(session.commandTail), 1023u);
  EXPECT_FALSE(session.silentSwitch);  // the switch was beyond the kept part
}

}  // namespace
}  // namespace voksfx
