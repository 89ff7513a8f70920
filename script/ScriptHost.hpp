#pragma once
// What the setup script needs from the run that executes it. The session
// implements this and hands it to RunScript; the script never reaches the
// session, the dialogs or the log pane in any other way.

#include "script/ScriptSettings.hpp"

namespace voksfx {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // The settings record the commands write (the session's own).
  virtual ScriptSettings& settings() = 0;
  // The module's command line from the first blank or "/" after the program
  // name; empty when it holds nothing but blanks.
  virtual const char* commandTail() = 0;
  // A yes/no question (TempMode): true for Yes.
  virtual bool askYesNo(const char* question, const char* caption) = 0;
  // A normal line of the log.
  virtual void logLine(const char* text) = 0;
  // The user declined: the run is cancelled.
  virtual void cancelRun() = 0;
  // No memory for a text the script builds: the run ends.
  [[noreturn]] virtual void memoryError() = 0;
  // false when programs must not be started (the headless --no-run): each
  // program that would have been started is only named in the log.
  virtual bool mayStartPrograms() { return true; }
  // false when nobody can answer a message of the system's shell (a run
  // without a window): a program that cannot be started is passed over
  // without letting the shell ask.
  virtual bool shellMayAsk() { return true; }
};

}  // namespace voksfx
