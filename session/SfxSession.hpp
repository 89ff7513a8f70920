#pragma once
// The one record of a run. It exists once for the life of the process.

#include <cstdint>

#include "session/ErrorReporter.hpp"
#include "session/SessionUi.hpp"

namespace voksfx {

enum CancelState : int { Running = 0, CancelRequested = 1, Closing = 2 };

struct SfxSession {
  char modulePath[1024] = {};
  char commandTail[1024] = {};
  int silentMode = 0;
  bool silentSwitch = false;
  char* scriptText = nullptr;
  int scriptLength = 0;
  int cancelState = Running;
  int dialogErrors = 0;
  char password[128] = {};
  ErrorReporter errors;

  // Overwrite settings (script's Overwrite command, replace prompt's
  // Yes to All / No to All).
  bool overwriteAll = false;
  bool skipExisting = false;

  // Where lines and prompts go: the start dialog or the console.
  SessionUi* ui = nullptr;
};

// The process-wide session.
SfxSession& Session();

}  // namespace voksfx
