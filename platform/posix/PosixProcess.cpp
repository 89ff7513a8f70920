/*
 * Answers questions about the running process and its surroundings: error code, clock,
 * environment, program path, command line, temporary and current folder. The getters for
 * environment values and folders end in CopyBounded, which hands over a complete terminated string
 * or fails with an empty one. Questions with no answer on this platform return fixed values, such
 * as 0 for the NT version, so callers can branch on the result.
 */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Process.hpp"
#include "platform/posix/PosixCommon.hpp"

namespace voksfx {

int NtMajorVersion() { return 0; }

uint32_t LastSystemError() { return static_cast<uint32_t>(errno); }
void SetLastSystemError(uint32_t error) { errno = static_cast<int>(error); }

uint32_t TickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened to 64 bits before multiplying; the final cast keeps the low 32 bits, so the count
  // wraps after about 49.7 days and only unsigned differences are meaningful.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

bool LocalCalendarTime(std::time_t seconds, std::tm& local) {
  return localtime_r(&seconds, &local) != nullptr;
}

void EndProcess(int code) {
  // _exit flushes no stdio buffers and runs no exit handlers, so pending output has to be written
  // out first.
  std::fflush(nullptr);
  _exit(code);
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return setenv(name, value, 1) == 0;
}

namespace {

bool CopyBounded(const char* from, char* buffer, int size) {
  if (size <= 0) return false;
  const size_t n = std::strlen(from);
  // The size includes the terminator: five characters need a size of at least 6.
  if (n >= static_cast<size_t>(size)) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, from, n + 1);
  return true;
}

}  // namespace

bool GetEnvironmentValue(const char* name, char* buffer, int size) {
  const char* value = getenv(name);
  if (value == nullptr) {
    if (size > 0) buffer[0] = 0;
    return false;
  }
  return CopyBounded(value, buffer, size);
}

bool GetModulePath(char* buffer, int size) {
  char path[4096];
  // readlink adds no terminator; one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    if (size > 0) buffer[0] = 0;
    return false;
  }
  path[n] = 0;
  return CopyBounded(path, buffer, size);
}

bool ReadProgramString(int, char* buffer, int size) {
  if (size > 0) buffer[0] = 0;
  return false;
}

bool ProgramHasDialog(const char*) { return false; }

const char* CommandLineString() {
  // The arguments joined by blanks; an argument holding a blank (or empty)
  // is put between double quotes, as a Windows command line would hold it.
  static std::string line;
  static bool loaded = false;
  if (loaded) return line.c_str();
  // Set before the open, so a failure is remembered as an empty line and not tried again.
  loaded = true;
  const int fd = open("/proc/self/cmdline", O_RDONLY);
  if (fd < 0) return line.c_str();
  std::string raw;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) raw.append(chunk, static_cast<size_t>(n));
  close(fd);
  size_t start = 0;
  while (start < raw.size()) {
    const size_t end = raw.find('\0', start);
    const std::string arg =
        raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) line += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      line += '"' + arg + '"';
    else
      line += arg;
    if (end == std::string::npos) break;
    // Each argument ends in a zero byte, so after the last one start equals the size and no extra
    // empty argument appears.
    start = end + 1;
  }
  return line.c_str();
}

bool GetTempFolder(char* buffer, int size) {
  std::string folder = "/tmp";
  const char* tmp = getenv("TMPDIR");
  if (tmp != nullptr && *tmp != 0) folder = tmp;
  if (folder.back() != '/') folder += '/';
  return CopyBounded(folder.c_str(), buffer, size);
}

bool GetCurrentFolder(char* buffer, int size) {
  char path[4096];
  if (getcwd(path, sizeof path) == nullptr) {
    if (size > 0) buffer[0] = 0;
    return false;
  }
  return CopyBounded(path, buffer, size);
}

bool SetCurrentFolder(const char* narrow) {
  char path[NameSize];
  if (!posix::SystemPath(narrow, nullptr, path, sizeof path)) return false;
  posix::ForgetNewFileModes();
  return chdir(path) == 0;
}

}  // namespace voksfx
