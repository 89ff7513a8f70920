#pragma once
// The user-facing side of a run, as the core sees it. The start dialog
// implements it in the module; the headless run implements it on the console
// with prompts answered from options. The core never talks to a window itself:
// the order of the run is the session's (SessionRun.hpp), and the ui only
// draws what it is told and answers what it is asked.

#include <cstdint>

#include "extract/ExtractPrompts.hpp"

namespace voksfx {

class SessionUi {
 public:
  virtual ~SessionUi() = default;

  // The run's window. The module runs its start dialog here, which calls
  // PrepareRun while it is set up and InstallRun when the installation
  // starts; false when there is no dialog (the console, or no display), and
  // the session then prepares and installs without one.
  virtual bool runStartDialog() { return false; }
  // After the Setup pass: what runStartDialog opened for the run (views,
  // libraries) is released.
  virtual void closeWindows() {}
  // false when nothing can be asked (the module without its dialog): only a
  // silent run goes on then.
  virtual bool answersQuestions() { return true; }

  // The text pane: the built-in help text (not over a log that has begun),
  // or the script's text.
  virtual void showHelpText() {}
  virtual void showText(const char* text) {}
  // The installation into the entered destination begins and has ended (the
  // dialog locks and frees its controls around it).
  virtual void installStarts() {}
  virtual void installEnds() {}
  // The destination cannot be entered: shows the message in a box and gives
  // true; false leaves it to the session, which writes it as an error line.
  virtual bool showDestinationFailure(const char* message) { return false; }

  // A normal line of the log pane (already formatted, no line break).
  virtual void logLine(const char* text) = 0;
  // An error line of the log pane; the caller has already counted it in
  // the session's dialogErrors.
  virtual void logError(const char* text) = 0;
  // Dispatches at most one pending window message; true when one was
  // dispatched and more may follow. The console does nothing.
  virtual bool pumpOneMessage() { return false; }
  // false when no user sees the system's own message boxes (the console).
  virtual bool showsSystemMessages() { return true; }
  // Progress of the data channel; both counts are 64-bit.
  virtual void showProgress(int64_t total, int64_t done) {}
  // Called by the fatal path before the process ends: shows the log and
  // waits until the user closes it.
  virtual void waitForCloseAfterFatalError() {}

  // Prompts. Each only returns what the user answered; the session applies
  // it (a cancel cancels the run, a "to all" answer is kept, the password is
  // remembered) and short-cuts the questions it can answer itself (see
  // Prompts.hpp).
  // Password for fileName into buffer (size bytes, NUL-terminated); false on cancel.
  virtual bool askPassword(char* buffer, int size, const char* fileName) = 0;
  // Next volume: buffer (1024 bytes) holds the proposed name; 1 OK, 0 Cancel.
  virtual int askNextVolume(char* buffer) = 0;
  // Replace prompt for an existing file; name is a 1024-byte buffer that a
  // Rename answer overwrites with the new name.
  virtual OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) = 0;
  // Write error box with Retry and Cancel; true for Retry.
  virtual bool askRetryWrite(const char* message) = 0;
  // Licence agreement (caption may be empty: the dialog's own): true when
  // accepted. A user interface without this prompt declines.
  virtual bool askLicense(const char* caption, const char* text) { return false; }
  // A yes/no question of the script (e.g. the temporary-folder question):
  // true for Yes. A user interface without this prompt answers No.
  virtual bool askYesNo(const char* question, const char* caption) { return false; }
};

}  // namespace voksfx
