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

void StartSession(const char* commandLine, const char* modulePath, ScriptWindow* window) {
  SfxSession& session = Session();
  InitLeadByteTable();
  ParseCommandLine(commandLine, session);
  CopyTextFit(session.modulePath, modulePath, sizeof(session.modulePath));
  SetEnvironmentValue("sfxname", session.modulePath);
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

bool RunInstall(const char* destination, bool runPrograms) {
  SfxSession& session = Session();
  // Every folder of the destination is made, the last one included.
  char folders[NameSize];
  CopyTextFit(folders, destination, sizeof(folders));
  ForwardToBackSlashes(folders, nullptr, 0);
  MakeFolderPath(folders, nullptr, false);
  if (!SetCurrentFolder(destination)) {
    session.errors.record(Warning);
    LogError("\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
    return false;
  }
  SaveRememberedPath(destination, session);
  SetStartPrograms(runPrograms);
  RunScriptPass(ScriptPass::Presetup);
  RunScriptPass(ScriptPass::Delete);
  runExtraction(session.modulePath);
  RunScriptPass(ScriptPass::Shortcuts);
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
