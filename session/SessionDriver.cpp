#include "session/SessionDriver.hpp"

#include <cstring>

#include "crypt/ArchiveCipher.hpp"
#include "crypt/Wipe.hpp"
#include "platform/Process.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

namespace {

bool pollStarted = false;
bool pollImmediate = false;
uint32_t pollFirstTick = 0;

}  // namespace

void SetPollImmediate(bool immediate) { pollImmediate = immediate; }

void ResetPollCancel() { pollStarted = false; }

void pollCancel() {
  SfxSession& session = Session();
  if (!pollImmediate) {
    if (!pollStarted) {
      pollStarted = true;
      pollFirstTick = TickCount();
      return;
    }
    // Unsigned difference: right across the counter's wrap after 49 days.
    if (TickCount() - pollFirstTick <= 100) return;
  }
  if (session.cancelState != Running) {
    session.errors.record(UserBreak);
    session.errors.stop(UserBreak);
  }
  if (session.ui) session.ui->pumpOneMessage();
}

int FinishSession() {
  SfxSession& session = Session();
  CleanUpTempFolder();
  FreeScriptText(session.displayText);
  FreeScriptText(session.licenseText);
  WipeObject(session.password);
  WipeDerivedKeyCache();
  if (session.scriptLength > 0) {
    delete[] session.scriptText;
  }
  session.scriptText = nullptr;
  session.scriptLength = 0;
  if (session.errors.exitCode == Success && session.cancelState != Running) {
    session.errors.record(UserBreak);
  }
  session.cancelState = Closing;
  return session.errors.exitCode;
}

}  // namespace voksfx
