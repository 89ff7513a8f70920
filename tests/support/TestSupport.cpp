#include "tests/support/TestSupport.hpp"

#include <cstdlib>

namespace voksfx::test {

std::string BuildDir() {
  const char* dir = std::getenv("VOKSFX_BUILD_DIR");
  return dir && *dir ? dir : ".";
}

}  // namespace voksfx::test
