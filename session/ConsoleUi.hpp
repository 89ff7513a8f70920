#pragma once
// The console side of a headless run: normal lines to stdout, error lines to
// stderr, prompts answered from fixed answers.

#include <cstdio>
#include <memory>
#include <string>

#include "session/ProgressMeter.hpp"
#include "session/SessionUi.hpp"

namespace voksfx {

// The replace answer named by value: yes, no, all, none or cancel. false for
// another value (answer unchanged).
bool ParseReplaceAnswer(const char* value, OverwriteAnswer& answer);

struct ConsoleAnswers {
  // The password prompt: the text, or none (the prompt is cancelled, which
  // cancels the run like the dialog's Cancel; so does a replace Cancel).
  bool hasPassword = false;
  std::string password;
  // The replace prompt; the answers for all files stand for the prompt's
  // "to All" buttons.
  OverwriteAnswer replace = OverwriteAnswer::Skip;
  // The next-volume prompt: a path to try, or empty to cancel.
  std::string nextVolume;
  bool acceptLicense = true;
  // The script's yes/no questions (temporary folder).
  bool answerYes = true;
  // The write-error question: Retry this many times, then Cancel.
  int retryWrites = 0;

  // Option values: replace yes|no|all|none|cancel, licence accept|decline,
  // question yes|no, next volume cancel|PATH. false for an unknown value.
  bool setReplace(const char* value);
  bool setLicense(const char* value);
  bool setQuestion(const char* value);
  void setNextVolume(const char* value);
  void setPassword(const char* value);
};

class ConsoleUi : public SessionUi {
 public:
  explicit ConsoleUi(const ConsoleAnswers& answers, FILE* out = stdout, FILE* err = stderr);
  ~ConsoleUi() override;

  // Draws the data channel's progress as one line on terminal, under the
  // word label; without this call showProgress does nothing. Log lines blank
  // the progress line before they are written.
  void showProgressOn(FILE* terminal, const char* label);

  void logLine(const char* text) override;
  void logError(const char* text) override;
  void showProgress(int64_t total, int64_t done) override;
  bool askPassword(char* buffer, int size, const char* fileName) override;
  int askNextVolume(char* buffer) override;
  OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) override;
  bool askRetryWrite(const char* message) override;
  bool askLicense(const char* caption, const char* text) override;
  bool askYesNo(const char* question, const char* caption) override;
  bool showsSystemMessages() override { return false; }
  void waitForCloseAfterFatalError() override;
  // Writes out the normal lines collected so far.
  void flushLog();

 private:
  ConsoleAnswers answers;
  bool nextVolumeGiven = false;
  FILE* out;
  FILE* err;
  bool flushEachLine;
  std::unique_ptr<ProgressMeter> meter;
};

}  // namespace voksfx
