/*
 * Gives tests scratch folders, whole-file access, links and child programs run through the
 * system's command shell with their output sent to files. RunProgram returns once its command has
 * ended; work that nothing can wait for is polled instead, a link by RunUnix and a log's records
 * by RecordedWithin. On Windows the symbolic link helpers first ask for Unix forms of the paths,
 * and use the library's own call when there are none.
 */
#include "tests/support/TestSupport.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace voksfx::test {

namespace fs = std::filesystem;

std::string BuildDir() {
  const char* dir = std::getenv("VOKSFX_BUILD_DIR");
  return dir && *dir ? dir : ".";
}

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // create_directory returns false for a folder that already exists, so a name taken by another
  // process leads to a try with the next counter value. The counter keeps folders of one process
  // apart even when their stamps are equal.
  for (;;) {
    std::ostringstream name;
    name << "voksfx-test-" << stamp << "-" << counter++;
    const fs::path candidate = fs::temp_directory_path() / name.str();
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      folder = candidate.string();
      return;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  // The error code overloads are used because an exception leaving a destructor would end the
  // process. A walk that stops early still goes on to remove_all.
  std::error_code error;
  // Read-only files and folders would stop remove_all on some systems.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(folder, error);
}

std::string ScratchFolder::file(const std::string& name) const {
  return (fs::path(folder) / name).string();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Writing to a stream that failed to open leaves it failed, so the one check below covers the
  // open as well.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // With a file that did not open nothing is inserted, so a missing file and an empty one both
  // give an empty string.
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::string ProgramPath(const std::string& name) {
  std::string path = BuildDir() + "/" + name;
#ifdef _WIN32
  path += ".exe";
  // A build folder /b/out and the name probe become Z:\b\out\probe.exe; a relative folder gets no
  // drive, as in .\probe.exe.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

namespace {

std::string Quote(const std::string& arg) {
#ifdef _WIN32
  return "\"" + arg + "\"";
#else
  // The shell expands nothing between single quotes. A quote in the argument closes the string,
  // adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
#endif
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& outFile, const std::string& errFile) {
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " >" + Quote(outFile) + " 2>" + Quote(errFile);
#ifdef _WIN32
  // cmd.exe drops the outer pair of quotes of a command that starts with one.
  command = "\"" + command + "\"";
  return std::system(command.c_str());
#else
  int status = std::system(command.c_str());
  // system returns a wait status here, not an exit code: an exit code is taken from it only after
  // a normal exit.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

namespace {

// A link made by the system's own call (the library's).
bool MakeLinkDirectly(const std::string& target, const std::string& link) {
  // The link call sets error anew, so a failed lookup of a missing target does not count; such a
  // target gets a file link.
  std::error_code error;
  if (fs::is_directory(target, error))
    fs::create_directory_symlink(target, link, error);
  else
    fs::create_symlink(target, link, error);
  return !error;
}

}  // namespace

#ifdef _WIN32
namespace {

// The Unix form of a path under Wine; empty elsewhere.
std::string UnixPathOf(const std::string& path) {
  using UnixNameCall = char*(CDECL*)(const wchar_t*);
  const auto call = reinterpret_cast<UnixNameCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  // The export exists only under Wine; the empty result sends the callers to the library's own
  // call.
  if (call == nullptr) return {};
  char* unixName = call(fs::path(path).wstring().c_str());
  if (unixName == nullptr) return {};
  std::string result = unixName;
  // The name was allocated on the process heap and is the caller's to free, after the copy into
  // result.
  HeapFree(GetProcessHeap(), 0, unixName);
  return result;
}

// Starts a Unix program under Wine, which cannot wait for it: then waits
// (at most five seconds) until name can be found (present) or not.
bool RunUnix(const char* program, const std::string& args, const std::string& name, bool present) {
  std::string command = std::string(program) + " " + args;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // The program is named twice: as the file to start, and as the first word of the command line,
  // which becomes its argv[0]. The command line must be a writable buffer.
  if (!CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  // Closing the handles does not stop the program; its result is judged by the file name alone.
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // 500 rounds of 10 ms make the five seconds. With present true the loop ends when the name turns
  // up, with false when it is gone.
  for (int i = 0; i < 500; i++) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    if ((search != INVALID_HANDLE_VALUE) == present) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  const std::string unixTarget = UnixPathOf(target);
  const std::string unixLink = UnixPathOf(link);
  if (unixTarget.empty() || unixLink.empty()) return MakeLinkDirectly(target, link);
  // Wine starts Unix programs too, but cannot wait for them: the link is
  // looked for until it is there (it must lead to something that exists).
  return RunUnix("Z:\\bin\\ln", "-s \"" + unixTarget + "\" \"" + unixLink + "\"", link, true);
}

bool RemoveSymbolicLink(const std::string& link) {
  const std::string unixLink = UnixPathOf(link);
  if (unixLink.empty()) {
    std::error_code error;
    return fs::remove(link, error);
  }
  // Wine removes what a link leads to, never the link: the system's rm does.
  return RunUnix("Z:\\bin\\rm", "-f \"" + unixLink + "\"", link, false);
}
#else
bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  return MakeLinkDirectly(target, link);
}

bool RemoveSymbolicLink(const std::string& link) {
  std::error_code error;
  // remove does not follow a symbolic link, and returns false when there was nothing to remove.
  return fs::remove(link, error);
}
#endif

bool MakeHardLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_hard_link(target, link, error);
  return !error;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    // Every CR is dropped, not just one before an LF. Empty lines are kept: "a\r\n\nb" gives "a",
    // "" and "b".
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool RecordedWithin(const std::string& path, size_t records, int seconds) {
  auto complete = [&] {
    const std::string text = ReadWholeFile(path);
    size_t count = 0;
    for (size_t at = text.find("cwd="); at != std::string::npos; at = text.find("cwd=", at + 1)) {
      // A record counts once its line end is there, so one still being written is left out:
      // "cwd=a\ncwd=b" counts as 1.
      if (text.find('\n', at) != std::string::npos) count++;
    }
    return count >= records;
  };
  // Twenty polls of 50 ms make a second. The check after the loop sees what arrived during the
  // last sleep, and still looks once when seconds is 0.
  for (int i = 0; i < seconds * 20 && !complete(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return complete();
}

}  // namespace voksfx::test
