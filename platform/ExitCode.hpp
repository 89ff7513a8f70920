#pragma once

namespace voksfx {

// Process exit codes of a run. 4 and 7 are not used.
enum ExitCode : int {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  CrcError = 3,
  WriteError = 5,
  OpenError = 6,
  MemoryError = 8,
  CreateError = 9,
  UserBreak = 255,
};

// The exit code after code was recorded over current: warnings and user
// breaks only replace 0, fatal errors replace 0 and 1, every other code
// replaces anything.
constexpr int RankExitCode(int current, int code) {
  switch (code) {
    case Warning:
    case UserBreak:
      return current == Success ? code : current;
    case FatalError:
      return current == Success || current == Warning ? code : current;
    default:
      return code;
  }
}

}  // namespace voksfx
