#pragma once
// The command line of voksfx-headless: the module file to run and the fixed
// answers that stand in for the dialogs.

#include <string>
#include <vector>

#include "extract/ExtractPrompts.hpp"

namespace voksfx {

struct HeadlessOptions {
  std::string moduleFile;
  bool hasDest = false;
  std::string dest;
  bool hasPassword = false;
  std::string password;  // wiped by WipePassword once handed on
  OverwriteAnswer replace = OverwriteAnswer::Skip;
  bool nextVolumeCancel = true;
  std::string nextVolume;
  bool licenseAccept = true;
  bool tempAnswerYes = true;
  // How many times a failed write is tried again before the run gives up.
  int retryWrites = 0;
  bool noRun = false;
  bool silent = false;
  bool quiet = false;             // -q: no progress line on a terminal
  std::vector<std::string> tail;  // after "--": the setup program's command tail
  bool help = false;
  bool version = false;

  HeadlessOptions() = default;
  HeadlessOptions(const HeadlessOptions&) = delete;
  HeadlessOptions& operator=(const HeadlessOptions&) = delete;
  ~HeadlessOptions() { WipePassword(); }
  void WipePassword();
};

// Parses argv[1..argc-1]. On a usage error returns false with a message in error.
// "--password-file FILE" reads the password from the first line of FILE ("-"
// for standard input), so that it need not appear on a command line.
bool ParseHeadlessArgs(int argc, const char* const* argv, HeadlessOptions& options,
                       std::string& error);

// The command line the module would have seen: the quoted module file, the
// silent switch when asked for, then the tail (arguments holding blanks or
// nothing are quoted).
std::string BuildModuleCommandLine(const HeadlessOptions& options);

// Text of --help.
const char* HeadlessUsage();

}  // namespace voksfx
