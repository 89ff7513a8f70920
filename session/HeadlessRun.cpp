#include "session/HeadlessRun.hpp"

#include <string>

#include "platform/FileSystem.hpp"
#include "platform/Process.hpp"
#include "session/HeadlessOptions.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

int RunHeadless(const HeadlessOptions& options, SessionUi& ui) {
  SfxSession& session = Session();
  session.ui = &ui;
  SetPollImmediate(true);
  char modulePath[1024];
  MakeFullPath(options.moduleFile.c_str(), modulePath);
  DestinationRecorder window;
  StartSession(BuildModuleCommandLine(options).c_str(), modulePath, &window);

  if (session.cancelState == Running) {
    // --dest stands for what the user types in the destination field; in
    // temporary mode that field is locked to the temporary folder.
    std::string destination = window.destination;
    if (options.hasDest && !session.tempMode) destination = options.dest;
    if (destination.empty()) {
      char current[1024];
      if (GetCurrentFolder(current, sizeof(current))) destination = current;
    }
    RunInstall(destination.c_str(), !options.noRun);
  }
  int code = EndSession(!options.noRun);
  session.ui = nullptr;
  return code;
}

}  // namespace voksfx
