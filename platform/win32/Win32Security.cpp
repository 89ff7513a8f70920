/*
 * Switches privileges in the process token and moves security descriptors between files and
 * memory. Both privilege functions open the token for one call, go through AdjustPrivilege and
 * close it again. The descriptor functions choose the wide or narrow system call by UseWideName
 * and treat the descriptor as opaque bytes, so what one reads the other can write back.
 */
#include <windows.h>

#include "platform/Security.hpp"

namespace voksfx {

namespace {

// Sets one privilege of the token to attributes (enabled, or removed). True
// when the system reported no error, so an unassigned privilege fails.
bool AdjustPrivilege(HANDLE token, const char* name, DWORD attributes) {
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = attributes;
  // AdjustTokenPrivileges returns success even for a privilege the token lacks and tells so only
  // through the last error, so no other call may come between the two.
  return LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
         AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

}  // namespace

// True means the token could be opened; whether a privilege is on stands in held, which needs
// count entries and stays unwritten when the result is false.
bool EnableProcessPrivileges(const char* const* names, bool* held, int count) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  for (int i = 0; i < count; ++i) held[i] = AdjustPrivilege(token, names[i], SE_PRIVILEGE_ENABLED);
  CloseHandle(token);
  return true;
}

bool DropProcessPrivilege(const char* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  // Removal is final for this token: enabling the same privilege later fails.
  const bool removed = AdjustPrivilege(token, name, SE_PRIVILEGE_REMOVED);
  CloseHandle(token);
  return removed;
}

bool SetFileSecurityData(const char* narrow, const WideChar* wide, uint32_t information,
                         const void* descriptor) {
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (UseWideName(wide)) {
    return SetFileSecurityW(reinterpret_cast<LPCWSTR>(wide), information, sd) != 0;
  }
  return SetFileSecurityA(narrow, information, sd) != 0;
}

bool ReadFileSecurityData(const char* narrow, const WideChar* wide, uint32_t information,
                          std::vector<uint8_t>& descriptor) {
  descriptor.clear();
  const bool useWide = UseWideName(wide);
  DWORD needed = 0;
  // The first call asks for the size; a descriptor may grow between calls.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = static_cast<DWORD>(descriptor.size());
    PSECURITY_DESCRIPTOR sd = descriptor.empty() ? nullptr : descriptor.data();
    BOOL ok =
        useWide ? GetFileSecurityW(reinterpret_cast<LPCWSTR>(wide), information, sd, size, &needed)
                : GetFileSecurityA(narrow, information, sd, size, &needed);
    // Normally two passes do: the empty vector asks with size 0, needed comes back as, say, 100,
    // and the second pass fills 100 bytes. The third is for a descriptor that grew in between.
    // Success with an empty vector has delivered no data, so it does not count.
    if (ok && !descriptor.empty()) {
      descriptor.resize(needed < size ? needed : size);
      return true;
    }
    if ((ok || GetLastError() == ERROR_INSUFFICIENT_BUFFER) && needed > size) {
      descriptor.resize(needed);
      continue;
    }
    break;
  }
  descriptor.clear();
  return false;
}

}  // namespace voksfx
