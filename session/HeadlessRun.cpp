#include "session/HeadlessRun.hpp"

#include "platform/FileSystem.hpp"
#include "session/HeadlessOptions.hpp"
#include "session/SessionDriver.hpp"
#include "session/SessionRun.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

int RunHeadless(const HeadlessOptions& options, SessionUi& ui) {
  // No message loop: every poll checks cancelState.
  SetPollImmediate(true);
  char modulePath[1024];
  MakeFullPath(options.moduleFile.c_str(), modulePath);
  const std::string commandLine = BuildModuleCommandLine(options);
  RunRequest request;
  request.commandLine = commandLine.c_str();
  request.modulePath = modulePath;
  // --dest stands for what the user types in the destination field.
  request.hasTypedDestination = options.hasDest;
  request.typedDestination = options.dest;
  request.startPrograms = !options.noRun;
  const int code = RunSession(request, ui);
  Session().ui = nullptr;
  return code;
}

}  // namespace voksfx
