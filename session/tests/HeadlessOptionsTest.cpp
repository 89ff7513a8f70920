/*
 * Checks how the arguments of voksfx-headless become a HeadlessOptions, and how those options
 * become the command line that a session parses. Each test passes its arguments through Parse,
 * which puts a program name in front, and then looks at the filled structure or at the error text.
 * The last test carries the result on through BuildModuleCommandLine and ParseCommandLine, so the
 * silent switch and the tail can be followed into an SfxSession.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/HeadlessOptions.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {
namespace {

bool Parse(std::vector<const char*> args, HeadlessOptions& options, std::string& error) {
  // args is a copy, so the caller's list stays as it was. The list is passed on as argc and argv,
  // with the program name at index 0.
  args.insert(args.begin(), "voksfx-headless");
  return ParseHeadlessArgs(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(HeadlessOptions, AllOptions) {
  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--dest", "out dir", "--password", "pw", "--replace", "all", "--next-volume",
                     "/tmp/v2.vok", "--license", "decline", "--temp-answer", "no", "--no-run", "-s",
                     "-q", "--retry-write", "3", "setup.exe", "--", "a b", "-x"},
                    o, error))
      << error;
  EXPECT_EQ(o.moduleFile, "setup.exe");
  EXPECT_TRUE(o.hasDest);
  EXPECT_EQ(o.dest, "out dir");
  EXPECT_TRUE(o.hasPassword);
  EXPECT_EQ(o.password, "pw");
  EXPECT_EQ(o.replace, OverwriteAnswer::ReplaceAll);
  EXPECT_FALSE(o.nextVolumeCancel);
  EXPECT_EQ(o.nextVolume, "/tmp/v2.vok");
  EXPECT_FALSE(o.licenseAccept);
  EXPECT_FALSE(o.tempAnswerYes);
  EXPECT_TRUE(o.noRun);
  EXPECT_TRUE(o.silent);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.retryWrites, 3);
  EXPECT_EQ(o.tail, (std::vector<std::string>{"a b", "-x"}));

  // A fresh structure, because a file name left from the first parse could hide a demand for one.
  HeadlessOptions version;
  ASSERT_TRUE(Parse({"--version"}, version, error)) << "no FILE needed";
  EXPECT_TRUE(version.version);
}

TEST(HeadlessOptions, Defaults) {
  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"setup.exe"}, o, error));
  EXPECT_FALSE(o.hasDest);
  EXPECT_FALSE(o.hasPassword);
  // Each question has a default answer: existing files are skipped, the next volume is cancelled,
  // and the licence and the temporary folder are accepted.
  EXPECT_EQ(o.replace, OverwriteAnswer::Skip);
  EXPECT_TRUE(o.nextVolumeCancel);
  EXPECT_TRUE(o.licenseAccept);
  EXPECT_TRUE(o.tempAnswerYes);
  EXPECT_FALSE(o.silent);
  EXPECT_FALSE(o.quiet);
  EXPECT_EQ(o.retryWrites, 0);
}

TEST(HeadlessOptions, UsageErrors) {
  const std::vector<std::vector<const char*>> bad = {
      {},                               // no file
      {"a", "b"},                       // two files
      {"--replace", "maybe", "a"},      // bad answer
      {"--license", "yes", "a"},        //
      {"--temp-answer", "maybe", "a"},  //
      {"a", "--dest"},                  // missing value
      {"--bogus", "a"},                 // unknown option
      {"--password-file", "/nonexistent/pw", "a"},
      {"--retry-write", "-1", "a"},  // not a count
      {"--retry-write", "2x", "a"},
      {"--retry-write", "", "a"},
  };
  for (const auto& args : bad) {
    HeadlessOptions o;
    std::string error;
    // The first case has no arguments, so args[0] may not be read for its message.
    EXPECT_FALSE(Parse(args, o, error)) << (args.empty() ? "" : args[0]);
    // error is new in each round, so text from an earlier case cannot satisfy this check.
    EXPECT_FALSE(error.empty());
  }
}

// The tail after "--" and the -s switch reach the session as the module's
// command line would: the switch sets silent mode, the tail is kept whole.
TEST(HeadlessOptions, ModuleCommandLine) {
  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"-s", "C:\\dir with blank\\setup.exe", "--", "/q", "two words"}, o, error));
  std::string line = BuildModuleCommandLine(o);
  // Only arguments with a blank are quoted, so /q stays bare. The -s option is written before the
  // tail.
  EXPECT_EQ(line, "\"C:\\dir with blank\\setup.exe\" -s /q \"two words\"");
  SfxSession session;
  ParseCommandLine(line.c_str(), session);
  EXPECT_TRUE(session.silentSwitch);
  // The tail starts right behind the closing quote of the module name, which is why it keeps its
  // leading blank and its own quotes.
  EXPECT_STREQ(session.commandTail, " -s /q \"two words\"");

  HeadlessOptions quiet;
  ASSERT_TRUE(Parse({"setup.exe", "--", "-s"}, quiet, error));
  SfxSession fromTail;
  ParseCommandLine(BuildModuleCommandLine(quiet).c_str(), fromTail);
  EXPECT_TRUE(fromTail.silentSwitch);  // a switch in the tail counts, as in the module
}

}  // namespace
}  // namespace voksfx
