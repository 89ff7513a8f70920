#pragma once
// The module's user interface until the start dialog exists: no window of its
// own, a small password dialog, message boxes for the other questions and for
// the outcome. Log lines are collected and shown when the run ends with errors.

#include <string>

#include "session/SessionUi.hpp"

namespace voksfx {

class ModuleUi : public SessionUi {
 public:
  void logLine(const char* text) override;
  void logError(const char* text) override;
  void pumpOneMessage() override;
  void waitForCloseAfterFatalError() override;
  bool askPassword(char* buffer, int size, const char* fileName) override;
  int askNextVolume(char* buffer) override;
  OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) override;
  bool askRetryWrite(const char* message) override;
  bool askLicense(const char* caption, const char* text) override;
  bool askYesNo(const char* question, const char* caption) override;

  // Asks whether to install into destination; false when the user declines.
  bool confirmInstall(const char* destination);
  // The summary box of a run that counted errors: its text is chosen by the
  // exit code, followed by the collected error lines.
  void showSummary(int exitCode);

 private:
  std::string log;     // every line, in order
  std::string errors;  // the error lines only
};

}  // namespace voksfx
