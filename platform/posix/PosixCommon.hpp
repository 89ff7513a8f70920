#pragma once
// Helpers shared by the POSIX backend files.

#include "platform/Platform.hpp"

namespace voksfx::posix {

// The system form of a name: the narrow name (or the 16-bit one converted
// when no narrow name is given) with every backslash turned into "/".
// false (errno ENAMETOOLONG) when it does not fit, so a cut name never
// reaches the system.
bool SystemPath(const char* narrow, const WideChar* wide, char* out, int size);

// Drops what is known of the permissions new files get in a folder: relative
// names name other folders once the current folder changes, and a folder
// removed or renamed may be replaced by another.
void ForgetNewFileModes();

}  // namespace voksfx::posix
