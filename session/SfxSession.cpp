#include "session/SfxSession.hpp"

namespace voksfx {

SfxSession& Session() {
  static SfxSession session;
  return session;
}

}  // namespace voksfx
