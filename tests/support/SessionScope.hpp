#pragma once
// A recording user interface for the session, for tests that run through it.

#include <string>
#include <vector>

#include "session/SessionUi.hpp"

namespace voksfx::test {

// A SessionUi that records lines and answers prompts with fixed values.
class RecordingUi : public SessionUi {
 public:
  void logLine(const char* text) override { lines.push_back(text); }
  void logError(const char* text) override { errors.push_back(text); }
  bool askPassword(char* buffer, int size, const char*) override;
  int askNextVolume(char*) override { return 0; }
  OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override { return OverwriteAnswer::Skip; }
  bool askRetryWrite(const char* message) override;
  void waitForCloseAfterFatalError() override { fatalWaits++; }

  std::vector<std::string> lines;
  std::vector<std::string> errors;
  std::vector<std::string> retryMessages;
  int retryAnswers = 0;  // how many write retries to grant before Cancel
  int fatalWaits = 0;
};

// Installs a RecordingUi as the session's ui and resets the session's error
// state for the scope; restores the previous ui afterwards.
class SessionScope {
 public:
  SessionScope();
  ~SessionScope();
  RecordingUi ui;

 private:
  SessionUi* previous;
};

}  // namespace voksfx::test
