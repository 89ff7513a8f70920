// The session's side of the setup script: the host through which the script
// reaches the run (settings, command tail, questions, log, cancel), and the
// passes the run executes.

#include "messages/ErrorReporter.hpp"
#include "platform/Process.hpp"
#include "script/Script.hpp"
#include "script/ScriptActions.hpp"
#include "script/ScriptHost.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

namespace {

bool startPrograms = true;

class SessionScriptHost : public ScriptHost {
 public:
  ScriptSettings& settings() override { return Session(); }
  const char* commandTail() override { return Session().commandTail; }
  bool askYesNo(const char* question, const char* caption) override {
    SessionUi* ui = Session().ui;
    return ui != nullptr && ui->askYesNo(question, caption);
  }
  void logLine(const char* text) override { LogText(text); }
  void cancelRun() override { Session().cancelState = CancelRequested; }
  void memoryError() override { Session().errors.memoryError(); }
  bool mayStartPrograms() override { return startPrograms; }
  bool shellMayAsk() override {
    SessionUi* ui = Session().ui;
    return ui != nullptr && ui->showsSystemMessages();
  }
};

}  // namespace

void SetStartPrograms(bool start) { startPrograms = start; }

void RunScriptPass(ScriptPass pass, ScriptWindow* window) {
  SfxSession& session = Session();
  if (session.scriptLength <= 0 || session.scriptText == nullptr) return;
  SessionScriptHost host;
  RunScript(window, session.scriptText, pass, host);
}

void CleanUpTempFolder() {
  SfxSession& session = Session();
  if (session.tempMode) RemoveTempFolder(session);
}

}  // namespace voksfx
