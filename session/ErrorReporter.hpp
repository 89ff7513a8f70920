#pragma once
// Keeps the exit code of the run, ranks competing outcomes and writes error lines.

#include "session/ExitCode.hpp"

namespace voksfx {

class ErrorReporter {
 public:
  int exitCode = Success;
  // Called by stop once the user has closed the log, before the process
  // ends: the run's own cleanup (the temporary folder).
  void (*atFatalEnd)() = nullptr;

  // Ranks code into exitCode: warnings and user breaks only replace 0,
  // fatal errors replace 0 and 1, every other code replaces anything.
  void record(int code);
  // Records code, closes every open file (deleting half-created outputs),
  // waits for the user to close the dialog and ends the process with code.
  [[noreturn]] void stop(int code);
  void reset() { exitCode = Success; }

  // Specific reports (message and effect).
  [[noreturn]] void memoryError();
  void openError(const char* name);
  void createError(const char* name);
  [[noreturn]] void readError(const char* name);
  [[noreturn]] void writeError(const char* name);
  [[noreturn]] void closeError(const char* name);
  [[noreturn]] void seekError(const char* name);
  bool askRetryWrite(const char* name);
};

// Error line through the session's log: nothing once the run is being
// cancelled or when format is empty. printf-style formatting (%s, %d, %u, %x).
void ReportErrorLine(const char* format, ...);
// Log lines of the start dialog. LogError increments the session's
// dialogErrors; called with a null format it only increments the count.
void LogLine(const char* format, ...);
void LogError(const char* format, ...);
// A normal line taken verbatim (no format interpretation).
void LogText(const char* text);

}  // namespace voksfx
