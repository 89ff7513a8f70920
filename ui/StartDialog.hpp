#pragma once
// "STARTDLG", the module's main window. While it is set up it has the
// session prepare the run (PrepareRun: the comment and the passes that shape
// it), shows the text, offers the destination and has the session install
// from its Install handler (InstallRun). While that runs, its text pane is
// the log pane of the run and its progress bar follows the extraction.

#include <windows.h>

#include <cstdint>

#include "script/ScriptSettings.hpp"
#include "session/SessionUi.hpp"

namespace voksfx {

// The session's user interface while the module runs: the start dialog,
// lines to its log pane, prompts to the dialogs of PromptDialogs.
class StartDialogUi : public SessionUi {
 public:
  // Runs "STARTDLG" modally with no owner; false when the dialog could not
  // be created (no display).
  bool runStartDialog() override;
  bool answersQuestions() override;
  void showHelpText() override;
  void showText(const char* text) override;
  void installStarts() override;
  void installEnds() override;
  bool showDestinationFailure(const char* message) override;
  void logLine(const char* text) override;
  void logError(const char* text) override;
  bool pumpOneMessage() override;
  void showProgress(int64_t total, int64_t done) override;
  void waitForCloseAfterFatalError() override;
  bool askPassword(char* buffer, int size, const char* fileName) override;
  int askNextVolume(char* buffer) override;
  OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) override;
  bool askRetryWrite(const char* message) override;
  bool askLicense(const char* caption, const char* text) override;
  bool askYesNo(const char* question, const char* caption) override;

 private:
  int shownPercent = -1;  // the progress bar's position
};

// One line into the log pane of the start dialog (error lines bold, dark red).
// Normal lines may wait a moment to go in together with the next ones.
void AppendLogLine(const char* text, bool error);
// Puts the lines that wait into the log pane now.
void FlushLog();

// Shell path completion for an edit field (or the edit inside a combo box).
void AttachPathCompletion(HWND control);

}  // namespace voksfx
