/*
 * Answers the extraction's questions from what the session already remembers and goes to the ui
 * for the rest. Answers meant for the whole run are stored in the session, so later calls return
 * before reaching the ui. A Cancel merely sets cancelState here; the run is ended later, by the
 * cancel poll.
 */
#include "session/Prompts.hpp"

#include <cstring>

#include "crypt/Wipe.hpp"
#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

bool AskPassword(char* result, const char* fileName) {
  SfxSession& session = Session();
  if (session.password[0] == 0) {
    char answer[sizeof(session.password)] = {};
    bool ok = session.ui && session.ui->askPassword(answer, sizeof(answer), fileName);
    if (!ok) {
      result[0] = 0;
      session.cancelState = CancelRequested;
      return false;
    }
    answer[sizeof(answer) - 1] = 0;
    std::memcpy(session.password, answer, sizeof(answer));
    // The stack copy is wiped once the session holds the password, which FinishSession wipes in
    // turn.
    WipeObject(answer);
  }
  std::memcpy(result, session.password, sizeof(session.password));
  return result[0] != 0;
}

OverwriteAnswer AskOverwrite(char* name, uint32_t size, uint32_t dosTime) {
  SfxSession& session = Session();
  if (session.overwriteAll) return OverwriteAnswer::Replace;
  if (session.skipExisting) return OverwriteAnswer::Skip;
  if (!session.ui) return OverwriteAnswer::Skip;
  const OverwriteAnswer answer = session.ui->askOverwrite(name, size, dosTime);
  // The answers for all files are reduced to plain Replace or Skip, so callers need not handle
  // them; Cancel and the others are returned unchanged.
  switch (answer) {
    case OverwriteAnswer::ReplaceAll:
      session.overwriteAll = true;
      return OverwriteAnswer::Replace;
    case OverwriteAnswer::SkipAll:
      session.skipExisting = true;
      return OverwriteAnswer::Skip;
    case OverwriteAnswer::Cancel:
      session.cancelState = CancelRequested;
      break;
    default:
      break;
  }
  return answer;
}

bool ReportFileStart(const char* name, bool skipping) {
  SfxSession& session = Session();
  LogLine(LoadMessage(skipping ? MsgSkipping : MsgExtracting), name);
  // The queue is looked into at the cancel poll's pace, not once a file: a
  // look is a round trip to the window system, more than a small file costs.
  PumpWhenDue();
  return session.cancelState == Running;
}

int AskNextVolume(char* buffer) {
  SfxSession& session = Session();
  if (!session.ui) return 0;
  // Any ui result other than 1 counts as Cancel.
  return session.ui->askNextVolume(buffer) == 1 ? 1 : 0;
}

}  // namespace voksfx
