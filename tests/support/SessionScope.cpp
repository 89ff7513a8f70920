/*
 * Hands the session a recording ui for the life of a scope and clears its error and cancel state
 * on entry and again on exit.
 */
#include "tests/support/SessionScope.hpp"

#include "session/SfxSession.hpp"

namespace voksfx::test {

bool RecordingUi::askPassword(char* buffer, int size, const char*) {
  if (size > 0) buffer[0] = 0;
  return false;
}

bool RecordingUi::askRetryWrite(const char* message) {
  retryMessages.push_back(message);
  if (retryAnswers <= 0) return false;
  retryAnswers--;
  return true;
}

SessionScope::SessionScope() : previous(Session().ui) {
  SfxSession& session = Session();
  session.ui = &ui;
  session.errors.reset();
  session.cancelState = Running;
  session.dialogErrors = 0;
}

SessionScope::~SessionScope() {
  SfxSession& session = Session();
  // Runs before the ui member is destroyed, so the session is not left pointing at it.
  session.ui = previous;
  session.errors.reset();
  session.cancelState = Running;
  session.dialogErrors = 0;
}

}  // namespace voksfx::test
