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
uint32_t pollPumpTick = 0;

// The poll runs after every packed read and unpacked write, thousands of
// times a second. Looking into the message queue costs a round trip to the
// window system each time (under Wine about 20 us, more than the work
// between two polls), so the queue is looked at once the tick count has
// moved on by kPumpIntervalMs since the last look, and then the messages
// waiting there are dispatched together, up to kMessagesPerPump: the window
// answers as quickly as the system's tick lets it notice a click. A cancel
// is seen by the first poll after it, as before: only the queue is rationed.
constexpr uint32_t kPumpIntervalMs = 10;
constexpr int kMessagesPerPump = 32;

// A handler that cancels the run leaves the rest of the queue to the next
// poll, which ends the run.
void PumpMessages(SfxSession& session) {
  for (int i = 0; i < kMessagesPerPump && session.cancelState == Running; i++)
    if (!session.ui->pumpOneMessage()) break;
}

// Pumps once kPumpIntervalMs have passed since the last look into the queue
// (now is the tick count; always in the immediate mode).
void PumpIfDue(SfxSession& session, uint32_t now) {
  if (!pollImmediate) {
    if (now - pollPumpTick < kPumpIntervalMs) return;
    pollPumpTick = now;
  }
  PumpMessages(session);
}

}  // namespace

void SetPollImmediate(bool immediate) { pollImmediate = immediate; }

void ResetPollCancel() { pollStarted = false; }

void pollCancel() {
  SfxSession& session = Session();
  uint32_t now = 0;
  if (!pollImmediate) {
    now = TickCount();
    if (!pollStarted) {
      pollStarted = true;
      pollFirstTick = pollPumpTick = now;
      return;
    }
    // Unsigned differences: right across the counter's wrap after 49 days.
    if (now - pollFirstTick <= 100) return;
  }
  if (session.cancelState != Running) {
    session.errors.record(UserBreak);
    session.errors.stop(UserBreak);
  }
  if (session.ui) PumpIfDue(session, now);
}

void PumpWhenDue() {
  SfxSession& session = Session();
  if (session.ui) PumpIfDue(session, pollImmediate ? 0 : TickCount());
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
