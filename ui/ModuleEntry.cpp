// The entry of voksfx.exe: one run of the installer session, with the
// window-less interface of ModuleUi standing in for the start dialog.

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/Process.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "ui/ModuleUi.hpp"

namespace {

// Until the start dialog exists: keeps the destination the script proposes
// for the confirmation box.
class ModuleWindow : public voksfx::ScriptWindow {
 public:
  void setCaption(const char*) override {}
  void setDestination(const char* text) override { destination = text; }
  void addDestinationChoice(const char*) override {}

  std::string destination;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace voksfx;
  SfxSession& session = Session();
  ModuleUi ui;
  session.ui = &ui;

  char modulePath[1024] = {};
  GetModulePath(modulePath, sizeof(modulePath));
  ModuleWindow window;
  StartSession(CommandLineString(), modulePath, &window);

  if (session.cancelState == Running) {
    // The script's destination, else the current folder.
    char destination[1024] = {};
    if (!window.destination.empty() && window.destination.size() < sizeof(destination))
      std::strcpy(destination, window.destination.c_str());
    else
      GetCurrentFolder(destination, sizeof(destination));
    // A silent mode other than 0 starts without waiting for the user.
    if (session.silentMode != 0 || ui.confirmInstall(destination)) {
      RunInstall(destination, true);
      if (session.dialogErrors > 0) ui.showSummary(session.errors.exitCode);
    } else {
      session.cancelState = CancelRequested;
    }
  }
  EndProcess(EndSession(true));
}
