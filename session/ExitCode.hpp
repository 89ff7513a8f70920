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

}  // namespace voksfx
