// The order of one run (see SessionRun.hpp): begin, prepare, install, end.
// This file is the only place that says which step follows which; the
// module's start dialog and the headless program call into it.

#include "session/SessionRun.hpp"

#include <string>

#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Process.hpp"
#include "platform/Text.hpp"
#include "script/ScriptActions.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

namespace {

// Begin: the lead-byte table, the command line, the module's path (also
// "sfxname" for the script and its programs) and the message table.
void BeginRun(const RunRequest& request) {
  SfxSession& session = Session();
  InitLeadByteTable();
  ParseCommandLine(request.commandLine, session);
  CopyTextFit(session.modulePath, request.modulePath, sizeof(session.modulePath));
  SetEnvironmentValue("sfxname", session.modulePath);
  LoadMessageTable(ProcessMessageTable(), session.modulePath);
}

// The licence dialog's caption is the last License value; one too long for
// the settings' caption is still taken, unless a shorter one came before.
class LicenseCaption : public ScriptWindow {
 public:
  void setCaption(const char* text) override { last = text; }
  void setDestination(const char*) override {}
  void addDestinationChoice(const char*) override {}
  std::string last;
};

// The License pass, then the question when the script has a licence text.
// true when accepted or when there is none.
bool AcceptLicense() {
  SfxSession& session = Session();
  LicenseCaption caption;
  RunScriptPass(ScriptPass::License, &caption);
  if (session.licenseText == nullptr) return true;
  const char* shown =
      session.licenseCaption[0] != 0 ? session.licenseCaption : caption.last.c_str();
  const bool accepted = session.ui != nullptr && session.ui->askLicense(shown, session.licenseText);
  FreeScriptText(session.licenseText);
  return accepted;
}

bool EnterDestination(const char* destination, char* failure, size_t failureSize) {
  SfxSession& session = Session();
  char folders[NameSize];
  CopyTextFit(folders, destination, sizeof(folders));
  ForwardToBackSlashes(folders, nullptr, 0);
  MakeFolderPath(folders, nullptr, false);
  if (!SetCurrentFolder(destination)) {
    session.errors.record(Warning);
    // Pieced together: the formatter stops at 1023 characters, the
    // destination alone may be as long.
    CopyTextFit(failure, "\"", failureSize);
    size_t at = TextLength(failure);
    CopyTextFit(failure + at, destination, failureSize - at);
    at = TextLength(failure);
    CopyTextFit(failure + at, "\"\n", failureSize - at);
    at = TextLength(failure);
    CopyTextFit(failure + at, LoadMessage(MsgFolderNotAccessible), failureSize - at);
    return false;
  }
  SaveRememberedPath(destination, session);
  return true;
}

// The window of the passes without a dialog: keeps the destination the
// script proposes (Path, or the temporary folder); the caption has nowhere
// to go.
class DestinationRecorder : public ScriptWindow {
 public:
  void setCaption(const char*) override {}
  void setDestination(const char* text) override { destination = text; }
  void addDestinationChoice(const char*) override {}
  std::string destination;
};

// Prepare and install without a start dialog. The destination is what the
// user typed, else the script's proposal, else the current folder.
void RunWithoutDialog(const RunRequest& request) {
  SfxSession& session = Session();
  DestinationRecorder window;
  if (PrepareRun(window) == Prepared::Ended) return;
  std::string destination = window.destination;
  if (request.hasTypedDestination && !session.tempMode) destination = request.typedDestination;
  if (destination.empty()) {
    char current[NameSize];
    if (GetCurrentFolder(current, sizeof(current))) destination = current;
  }
  InstallRun(destination.c_str(), nullptr);
}

// End: the Setup pass when nothing was cancelled and no error was counted,
// the ui's windows, then the shutdown steps.
int EndRun() {
  SfxSession& session = Session();
  if (session.cancelState == Running && session.dialogErrors == 0) RunScriptPass(ScriptPass::Setup);
  if (session.ui != nullptr) session.ui->closeWindows();
  return FinishSession();
}

}  // namespace

int RunSession(const RunRequest& request, SessionUi& ui) {
  Session().ui = &ui;
  SetStartPrograms(request.startPrograms);
  BeginRun(request);
  if (!ui.runStartDialog()) RunWithoutDialog(request);
  return EndRun();
}

Prepared PrepareRun(ScriptWindow& window) {
  SfxSession& session = Session();
  SessionUi* ui = session.ui;
  loadArchiveComment(session.modulePath);
  const bool script = session.scriptLength > 0;
  if (script) RunScriptPass(ScriptPass::Flags, &window);
  if (ui != nullptr && !session.startsByItself()) ui->showHelpText();
  if (script) {
    RunScriptPass(ScriptPass::Dialog, &window);
    if (session.displayText != nullptr && !session.startsByItself()) {
      if (ui != nullptr) ui->showText(session.displayText);
      FreeScriptText(session.displayText);
    }
  }
  // Only a silent run can go on where nothing can be asked: nothing is
  // installed.
  if (!session.silent() && (ui == nullptr || !ui->answersQuestions())) {
    session.errors.record(FatalError);
    return Prepared::Ended;
  }
  if (script) {
    if (!session.silent() && !AcceptLicense()) {
      session.cancelState = CancelRequested;
      return Prepared::Ended;
    }
    RunScriptPass(ScriptPass::TempFolder, &window);
    // A declined temporary-folder question has cancelled the run.
    if (session.cancelState != Running) return Prepared::Ended;
  }
  if (!session.startsByItself() || session.cancelState != Running) return Prepared::WaitForUser;
  return session.silent() ? Prepared::InstallNow : Prepared::InstallOnceShown;
}

bool InstallRun(const char* destination, ScriptWindow* window) {
  SfxSession& session = Session();
  char failure[NameSize + 300];
  if (!EnterDestination(destination, failure, sizeof failure)) {
    if (session.ui != nullptr && session.ui->showDestinationFailure(failure))
      session.dialogErrors++;
    else
      LogError("%s", failure);
    return false;
  }
  if (session.ui != nullptr) session.ui->installStarts();
  RunScriptPass(ScriptPass::Presetup, window);
  RunScriptPass(ScriptPass::Delete, window);
  runExtraction(session.modulePath);
  RunScriptPass(ScriptPass::Shortcuts, window);
  if (session.ui != nullptr) session.ui->installEnds();
  return true;
}

}  // namespace voksfx
