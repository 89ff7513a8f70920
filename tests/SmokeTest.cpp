/*
 * Checks that the one shared session starts out running with exit code Success.
 */
#include <gtest/gtest.h>

#include "session/SfxSession.hpp"

namespace voksfx {

TEST(Session, StartsRunningWithSuccess) {
  SfxSession& s = Session();
  EXPECT_EQ(s.cancelState, Running);
  EXPECT_EQ(s.errors.exitCode, Success);
  EXPECT_EQ(&s, &Session());
}

}  // namespace voksfx
