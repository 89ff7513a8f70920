#include "platform/Security.hpp"

namespace voksfx {

// No security descriptors here: NtMajorVersion is 0, so the callers never get
// this far; these only keep the interface complete.
bool EnableProcessPrivileges(const char* const*, bool* held, int count) {
  for (int i = 0; i < count; ++i) held[i] = false;
  return false;
}

bool DropProcessPrivilege(const char*) { return false; }

bool SetFileSecurityData(const char*, const WideChar*, uint32_t, const void*) { return false; }

bool ReadFileSecurityData(const char*, const WideChar*, uint32_t,
                          std::vector<uint8_t>& descriptor) {
  descriptor.clear();
  return false;
}

}  // namespace voksfx
