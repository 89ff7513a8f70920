// The entry of voksfx.exe: one run of the installer session, with the
// window-less interface of ModuleUi standing in for the start dialog.

#include <windows.h>

#include "platform/Process.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "ui/ModuleUi.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace voksfx;
  SfxSession& session = Session();
  ModuleUi ui;
  session.ui = &ui;

  char modulePath[1024] = {};
  GetModulePath(modulePath, sizeof(modulePath));
  StartSession(CommandLineString(), modulePath);

  if (session.cancelState == Running) {
    // The destination is the current folder (the script's Path will come in here).
    char destination[1024] = {};
    GetCurrentFolder(destination, sizeof(destination));
    if (session.silentMode == 1 || ui.confirmInstall(destination)) {
      RunInstall(destination, true);
      if (session.dialogErrors > 0) ui.showSummary(session.errors.exitCode);
    } else {
      session.cancelState = CancelRequested;
    }
  }
  EndProcess(EndSession(true));
}
