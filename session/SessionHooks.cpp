// The session's side of the interfaces the lower layers report through: the
// run's log for the error reporter, and the prompts of reading and
// extracting. Both are installed when the session record is made.

#include "extract/ExtractPrompts.hpp"
#include "messages/ErrorReporter.hpp"
#include "session/Prompts.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {
namespace {

class SessionLog final : public RunLog {
 public:
  bool cancelling() override { return Session().cancelState != Running; }
  void logLine(const char* text) override {
    if (Session().ui != nullptr) Session().ui->logLine(text);
  }
  void logError(const char* text) override {
    SfxSession& session = Session();
    session.dialogErrors++;
    if (session.ui != nullptr) session.ui->logError(text);
  }
  void countError() override { Session().dialogErrors++; }
  bool askRetryWrite(const char* message) override {
    return Session().ui != nullptr && Session().ui->askRetryWrite(message);
  }
  // A fatal error ends the process from where it happens; once the user has
  // closed the log, the temporary folder goes with it.
  void fatalEnd() override {
    if (Session().ui != nullptr) Session().ui->waitForCloseAfterFatalError();
    CleanUpTempFolder();
  }
};

class SessionPrompts final : public ExtractPrompts {
 public:
  void pollCancel() override { voksfx::pollCancel(); }
  bool askPassword(char* result, const char* fileName) override {
    return AskPassword(result, fileName);
  }
  int askNextVolume(char* buffer) override { return AskNextVolume(buffer); }
  void showProgress(int64_t total, int64_t done) override {
    if (Session().ui != nullptr) Session().ui->showProgress(total, done);
  }
  OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) override {
    return AskOverwrite(name, size, dosTime);
  }
  bool reportFileStart(const char* name, bool skipping) override {
    return ReportFileStart(name, skipping);
  }
};

SessionLog sessionLog;
SessionPrompts sessionPrompts;

}  // namespace

void InstallSessionHooks() {
  SetRunLog(&sessionLog);
  SetExtractPrompts(&sessionPrompts);
}

}  // namespace voksfx
