#pragma once
// Process services: time, exit, environment, the module's own path and
// resources, the command line and the current and temporary folders.

#include <cstdint>
#include <ctime>

namespace voksfx {

// Milliseconds since an arbitrary start; wraps around.
uint32_t TickCount();
// The local calendar time of seconds since 1970 (the system's time-zone
// rules for that date); false when the system cannot give it.
bool LocalCalendarTime(std::time_t seconds, std::tm& local);
// Ends the process at once with code (output buffers are flushed first).
[[noreturn]] void EndProcess(int code);

bool SetEnvironmentValue(const char* name, const char* value);
// false when the variable does not exist or does not fit (buffer then empty).
bool GetEnvironmentValue(const char* name, char* buffer, int size);

// Full path of the running program; false when it does not fit.
bool GetModulePath(char* buffer, int size);
// The program's own string table: text id into buffer (size bytes; empty
// when the table has no text of that number). false where programs carry no
// string table (POSIX), so that the caller takes its own texts.
bool ReadProgramString(int id, char* buffer, int size);
// The program carries a dialog template of this name (never on POSIX).
bool ProgramHasDialog(const char* name);
// The process's command line as one string (program name first).
const char* CommandLineString();
// The system's temporary folder, ending with a separator.
bool GetTempFolder(char* buffer, int size);
bool GetCurrentFolder(char* buffer, int size);
bool SetCurrentFolder(const char* narrow);

}  // namespace voksfx
