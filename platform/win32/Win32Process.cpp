/*
 * Answers questions about the running process and its surroundings (system version, environment,
 * paths, resources) through the ANSI Win32 calls. The getters that fill a caller's buffer share
 * Fits, so a failed or cut-short result leaves an empty string rather than a partial path; a size
 * of zero or less leaves the buffer alone.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/Process.hpp"

namespace voksfx {

int NtMajorVersion() {
  static int cached = -1;
  // -1 means not asked yet; 0 is a stored answer too, for a failed call or a system outside the NT
  // line.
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

namespace {

// A system call's result length n in a buffer of size bytes: true when the
// text fit; otherwise the buffer is emptied.
bool Fits(DWORD n, char* buffer, int size) {
  // With size 4, "abc" returns 3 and fits; "abcd" returns 4 or 5, depending on the call, and is
  // refused. An empty value returns 0 and counts as a failure.
  if (n != 0 && n < static_cast<DWORD>(size)) return true;
  buffer[0] = 0;
  return false;
}

}  // namespace

uint32_t LastSystemError() { return GetLastError(); }
void SetLastSystemError(uint32_t error) { SetLastError(error); }

uint32_t TickCount() { return GetTickCount(); }

void EndProcess(int code) {
  // ExitProcess bypasses the C runtime's exit(), so buffered stream output is written first.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

bool GetEnvironmentValue(const char* name, char* buffer, int size) {
  if (size <= 0) return false;
  return Fits(GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(size)), buffer, size);
}

bool GetModulePath(char* buffer, int size) {
  if (size <= 0) return false;
  return Fits(GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size)), buffer, size);
}

const char* CommandLineString() { return GetCommandLineA(); }

// The result does not tell whether the string exists: an unknown id leaves the buffer empty.
bool ReadProgramString(int id, char* buffer, int size) {
  if (size <= 0) return true;
  buffer[0] = 0;
  LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, size);
  return true;
}

bool ProgramHasDialog(const char* name) {
  return FindResourceA(GetModuleHandleA(nullptr), name, RT_DIALOG) != nullptr;
}

bool GetTempFolder(char* buffer, int size) {
  if (size <= 0) return false;
  return Fits(GetTempPathA(static_cast<DWORD>(size), buffer), buffer, size);
}

bool GetCurrentFolder(char* buffer, int size) {
  if (size <= 0) return false;
  return Fits(GetCurrentDirectoryA(static_cast<DWORD>(size), buffer), buffer, size);
}

bool SetCurrentFolder(const char* narrow) { return SetCurrentDirectoryA(narrow) != 0; }

}  // namespace voksfx
