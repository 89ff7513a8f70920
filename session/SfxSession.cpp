/*
 * Builds the process-wide session on first use, which also installs its hooks.
 */
#include "session/SfxSession.hpp"

namespace voksfx {

SfxSession::SfxSession() : errors(Reporter()) { InstallSessionHooks(); }

SfxSession& Session() {
  static SfxSession session;
  return session;
}

}  // namespace voksfx
