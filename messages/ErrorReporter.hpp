#pragma once
// Keeps the exit code of the run, ranks competing outcomes and writes error
// lines. The lines, the retry question and the wait before a fatal end go to
// the run's log (RunLog), which the session installs at start-up.

#include "platform/ErrorSink.hpp"
#include "platform/ExitCode.hpp"

namespace voksfx {

// What the reporter needs of the run it reports for.
class RunLog {
 public:
  virtual ~RunLog() = default;
  // True once the run is being cancelled or closed: error lines are no
  // longer written.
  virtual bool cancelling() = 0;
  // A normal line of the log (formatted, no line break).
  virtual void logLine(const char* text) = 0;
  // An error line; the log counts it among the run's error lines.
  virtual void logError(const char* text) = 0;
  // Counts an error line that has no text.
  virtual void countError() = 0;
  // Write error box with Retry and Cancel; true for Retry.
  virtual bool askRetryWrite(const char* message) = 0;
  // The fatal path, every file closed: the run's last steps before the
  // process ends (the user sees the log and closes it).
  virtual void fatalEnd() = 0;
};

// Installs log (null: lines go nowhere, nothing is asked).
void SetRunLog(RunLog* log);

class ErrorReporter final : public ErrorSink {
 public:
  int exitCode = Success;
  // The code of the last stop (0 before any): the process ends with it.
  int stopCode = 0;

  // Ranks code into exitCode: warnings and user breaks only replace 0,
  // fatal errors replace 0 and 1, every other code replaces anything.
  void record(int code) override;
  // Records code, closes every open file (deleting half-created outputs),
  // waits for the user to close the dialog and ends the process with code.
  [[noreturn]] void stop(int code) override;
  void reset() {
    exitCode = Success;
    stopCode = 0;
  }

  // Specific reports (message and effect).
  [[noreturn]] void memoryError() override;
  void openError(const char* name) override;
  void createError(const char* name) override;
  [[noreturn]] void readError(const char* name) override;
  [[noreturn]] void writeError(const char* name) override;
  [[noreturn]] void closeError(const char* name) override;
  [[noreturn]] void seekError(const char* name) override;
  bool askRetryWrite(const char* name) override;
};

// The run's reporter; the first call installs it as the OS layer's error sink.
ErrorReporter& Reporter();

// Error line through the run's log: nothing once the run is being
// cancelled or when format is empty. printf-style formatting (%s, %d, %u, %x).
void ReportErrorLine(const char* format, ...);
// Log lines of the start dialog. LogError counts the line among the run's
// error lines; called with a null format it only counts.
void LogLine(const char* format, ...);
void LogError(const char* format, ...);
// A normal line taken verbatim (no format interpretation).
void LogText(const char* text);

}  // namespace voksfx
