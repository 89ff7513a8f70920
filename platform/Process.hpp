#pragma once
// Process services: time, exit, environment, the module's own path, the
// command line and the current and temporary folders.

#include <cstdint>

namespace voksfx {

// Milliseconds since an arbitrary start; wraps around.
uint32_t TickCount();
// Ends the process at once with code (output buffers are flushed first).
[[noreturn]] void EndProcess(int code);

bool SetEnvironmentValue(const char* name, const char* value);
// false when the variable does not exist or does not fit (buffer then empty).
bool GetEnvironmentValue(const char* name, char* buffer, int size);

// Full path of the running program; false when it does not fit.
bool GetModulePath(char* buffer, int size);
// The process's command line as one string (program name first).
const char* CommandLineString();
// The system's temporary folder, ending with a separator.
bool GetTempFolder(char* buffer, int size);
bool GetCurrentFolder(char* buffer, int size);
bool SetCurrentFolder(const char* narrow);

}  // namespace voksfx
