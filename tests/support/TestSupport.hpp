#pragma once
// Helpers shared by the test suites.

#include <string>

namespace voksfx::test {

// Folder of the build that runs the tests (VOKSFX_BUILD_DIR, else ".").
std::string BuildDir();

}  // namespace voksfx::test
