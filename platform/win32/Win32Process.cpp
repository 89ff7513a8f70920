#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/Process.hpp"

namespace voksfx {

int NtMajorVersion() {
  static int cached = -1;
  if (cached < 0) {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
    cached = 0;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
      cached = static_cast<int>(info.dwMajorVersion);
  }
  return cached;
}

uint32_t LastSystemError() { return GetLastError(); }
void SetLastSystemError(uint32_t error) { SetLastError(error); }

uint32_t TickCount() { return GetTickCount(); }

void EndProcess(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

bool GetEnvironmentValue(const char* name, char* buffer, int size) {
  if (size <= 0) return false;
  const DWORD n = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(size));
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool GetModulePath(char* buffer, int size) {
  if (size <= 0) return false;
  const DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

const char* CommandLineString() { return GetCommandLineA(); }

bool GetTempFolder(char* buffer, int size) {
  if (size <= 0) return false;
  const DWORD n = GetTempPathA(static_cast<DWORD>(size), buffer);
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool GetCurrentFolder(char* buffer, int size) {
  if (size <= 0) return false;
  const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentFolder(const char* narrow) { return SetCurrentDirectoryA(narrow) != 0; }

}  // namespace voksfx
