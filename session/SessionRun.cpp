// The order of one run, shared by the module and the headless program: the
// start (command line, module path, comment and the passes before the
// destination is chosen), the install into a destination, and the end.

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

void BeginSession(const char* commandLine, const char* modulePath) {
  SfxSession& session = Session();
  InitLeadByteTable();
  ParseCommandLine(commandLine, session);
  CopyTextFit(session.modulePath, modulePath, sizeof(session.modulePath));
  SetEnvironmentValue("sfxname", session.modulePath);
}

void StartSession(const char* commandLine, const char* modulePath, ScriptWindow* window) {
  SfxSession& session = Session();
  BeginSession(commandLine, modulePath);
  LoadMessageTable(ProcessMessageTable(), session.modulePath);

  loadArchiveComment(session.modulePath);
  if (session.scriptLength <= 0) return;
  RunScriptPass(ScriptPass::Flags, window);
  RunScriptPass(ScriptPass::Dialog, window);
  if (session.silentMode != 1) {
    // The licence question; without a licence text it counts as accepted.
    RunScriptPass(ScriptPass::License);
    if (session.licenseText != nullptr) {
      const bool accepted = session.ui != nullptr &&
                            session.ui->askLicense(session.licenseCaption, session.licenseText);
      FreeScriptText(session.licenseText);
      if (!accepted) {
        session.cancelState = CancelRequested;
        return;
      }
    }
  }
  RunScriptPass(ScriptPass::TempFolder, window);
}

bool EnterDestination(const char* destination, char* failure, size_t failureSize) {
  SfxSession& session = Session();
  // Every folder of the destination is made, the last one included.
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

void InstallIntoCurrentFolder(ScriptWindow* window) {
  RunScriptPass(ScriptPass::Presetup, window);
  RunScriptPass(ScriptPass::Delete, window);
  runExtraction(Session().modulePath);
  RunScriptPass(ScriptPass::Shortcuts, window);
}

bool RunInstall(const char* destination, bool runPrograms) {
  char failure[NameSize + 300];
  if (!EnterDestination(destination, failure, sizeof failure)) {
    LogError("%s", failure);
    return false;
  }
  SetStartPrograms(runPrograms);
  InstallIntoCurrentFolder(nullptr);
  return true;
}

int EndSession(bool runPrograms) {
  SfxSession& session = Session();
  if (session.cancelState == Running && session.dialogErrors == 0) {
    SetStartPrograms(runPrograms);
    RunScriptPass(ScriptPass::Setup);
  }
  return FinishSession();
}

}  // namespace voksfx
