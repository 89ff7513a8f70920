#pragma once
// The one record of a run. It exists once for the life of the process.

#include <cstdint>

#include "messages/ErrorReporter.hpp"
#include "script/ScriptSettings.hpp"
#include "session/SessionUi.hpp"

namespace voksfx {

enum CancelState : int { Running = 0, CancelRequested = 1, Closing = 2 };

// The script's settings (silentMode, overwriteAll, displayText, ...) are
// fields of the record through ScriptSettings.
struct SfxSession : ScriptSettings {
  // Installs the session's log and prompts for the lower layers.
  SfxSession();
  SfxSession(const SfxSession&) = delete;
  SfxSession& operator=(const SfxSession&) = delete;

  char modulePath[1024] = {};
  char commandTail[1024] = {};
  char* scriptText = nullptr;
  int scriptLength = 0;
  int cancelState = Running;
  int dialogErrors = 0;
  char password[128] = {};
  // Reading the comment found that the headers do not decrypt with the
  // password (it is asked once a run): the extraction does not say so again.
  bool headerPasswordRefused = false;
  // The run's reporter (process-wide, shared with the lower layers).
  ErrorReporter& errors;

  // Where lines and prompts go: the start dialog or the console.
  SessionUi* ui = nullptr;
};

// The session's log and prompts, installed for the lower layers.
void InstallSessionHooks();

// The process-wide session.
SfxSession& Session();

}  // namespace voksfx
