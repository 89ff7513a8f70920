#pragma once
// The order of one run, for the module and for the headless program alike.
// RunSession is the whole run; the start dialog calls PrepareRun and
// InstallRun from its own events, and without a dialog RunSession calls them
// itself. The user interface (SessionUi) only draws and answers.

#include <string>

namespace voksfx {

class ScriptWindow;
class SessionUi;

struct RunRequest {
  // The process's command line (program name first) and the module file.
  const char* commandLine = "";
  const char* modulePath = "";
  // Without a start dialog: what the user typed into the destination field
  // (the headless --dest); the proposed destination otherwise. In temporary
  // mode the field is locked and this is not taken.
  bool hasTypedDestination = false;
  std::string typedDestination;
  // false: Presetup and Setup start no program and name each one in the log.
  bool startPrograms = true;
};

// One run from start to exit code:
//   begin    the lead-byte table, the command line, the module's path
//            (published as "sfxname"), the message table;
//   prepare  and install, inside the start dialog or, without one, here;
//   end      the Setup pass when nothing was cancelled and no error was
//            counted, the ui's windows closed, the shutdown steps.
// ui becomes the session's ui for the run. Returns the exit code.
int RunSession(const RunRequest& request, SessionUi& ui);

// What the start dialog does once the run is prepared.
enum class Prepared {
  Ended,            // the run ends without installing (cancelled, or nothing can be asked)
  WaitForUser,      // the user starts the installation
  InstallNow,       // silent: the installation runs at once, before anything is shown
  InstallOnceShown  // the installation starts by itself once the dialog is shown
};

// The comment, then the passes before the destination is chosen, in this
// order: Flags; the help text (unless the run starts by itself); Dialog; the
// script's text (same condition); the licence unless silent (the License
// pass, then the question when there is a licence text); TempFolder. window
// receives the title and the proposed destination.
Prepared PrepareRun(ScriptWindow& window);

// Makes the destination (every folder on its way), enters it and remembers
// it when the script asks; then Presetup, Delete, the extraction and
// Shortcuts, with window as the dialog the passes act on (or null). false
// when the destination cannot be entered: the warning is recorded, the
// message shown (or written as an error line) and counted, and nothing is
// installed.
bool InstallRun(const char* destination, ScriptWindow* window);

}  // namespace voksfx
