// The shell services on a POSIX system. What has no counterpart here is said
// by the results: a Windows program or an installation file cannot be run
// (Unsupported), there is no program-files folder, no start-up folder for
// shortcuts and no deletion at restart.

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "platform/posix/PosixCommon.hpp"

// POSIX leaves this declaration to the program; StartProgram passes it on so the child inherits
// the environment.
extern char** environ;

namespace voksfx {

namespace {

bool CopyOut(const std::string& text, char* buffer, int size) {
  if (size <= 0) return false;
  // The size must also hold the terminator. A text that does not fit is refused whole, since a
  // shortened path would name something else.
  if (text.size() >= static_cast<size_t>(size)) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  // Only an absolute value counts; a relative one is treated like an unset variable and the
  // fallback is used.
  return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  return home != nullptr && home[0] != 0 ? std::string(home) : std::string();
}

// $XDG_CONFIG_HOME, else ~/.config; empty when neither is known.
std::string ConfigFolder() {
  const std::string home = HomeFolder();
  return EnvironmentOr("XDG_CONFIG_HOME", home.empty() ? std::string() : home + "/.config");
}

std::string RememberedFile() {
  const std::string config = ConfigFolder();
  return config.empty() ? std::string() : config + "/quodra-sfx/destinations";
}

// The file holds one "name<TAB>value" line per remembered destination.
std::vector<std::pair<std::string, std::string>> ReadRememberedFile() {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string path = RememberedFile();
  // No known config folder and a file that cannot be opened both give an empty list, which readers
  // see as nothing remembered yet.
  if (path.empty()) return entries;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return entries;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  std::fclose(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end is still taken as an entry.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.find('\t');
    // The first tab splits the line, so a value may itself hold tabs. Lines without a tab are
    // dropped here and therefore vanish at the next WriteRememberedPath.
    if (tab != std::string::npos) entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    start = end + 1;
  }
  return entries;
}

bool IsExecutableFile(const char* path) {
  struct stat st;
  // The regular-file test is needed because a folder also passes X_OK when it may be searched.
  // stat follows links, so a link to a program counts as one.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// Parameters split like a command line: blanks separate, double quotes
// group (and are dropped).
std::vector<std::string> SplitParameters(const char* parameters) {
  std::vector<std::string> result;
  if (parameters == nullptr) return result;
  std::string current;
  bool inQuotes = false;
  // Tells an empty quoted argument from no argument: a "b c" "" gives three words, a, b c and an
  // empty one, while repeated blanks add none.
  bool have = false;
  for (const char* p = parameters; *p != 0; p++) {
    if (*p == '"') {
      inQuotes = !inQuotes;
      have = true;
    } else if ((*p == ' ' || *p == '\t') && !inQuotes) {
      if (have) result.push_back(current);
      current.clear();
      have = false;
    } else {
      current += *p;
      have = true;
    }
  }
  if (have) result.push_back(current);
  return result;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  // remove deletes files and empty folders alike; a nonzero result makes nftw stop at the first
  // entry that cannot be deleted.
  return std::remove(path) == 0 ? 0 : -1;
}

// A desktop entry value: line ends would start a new key.
std::string EntryValue(const char* text) {
  std::string value;
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\n')
      value += "\\n";
    else if (*p == '\r')
      value += "\\r";
    else if (*p == '\\')
      value += "\\\\";
    else
      value += *p;
  }
  return value;
}

// The target as one argument of an Exec key: quoted, with the characters
// that are special inside quotes escaped.
std::string ExecArgument(const std::string& target) {
  std::string quoted = "\"";
  for (char c : target) {
    // A dollar sign becomes \$ here, and EntryValue later doubles that backslash, because the
    // entry file is unescaped once as a string and once more as an Exec line.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign starts a field code in an Exec key, so 50% is written as 50%%.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// Replaces %NAME% by the variable's value and leaves unknown names as they stand. With A unset and
// HOME=/h, %A%HOME% becomes %A/h: the sign that closed A is looked at again and opens HOME. Values
// are inserted without being expanded themselves.
bool ExpandEnvironment(const char* text, char* buffer, int size) {
  std::string result;
  const char* p = text;
  while (*p != 0) {
    if (*p != '%') {
      result += *p++;
      continue;
    }
    const char* close = std::strchr(p + 1, '%');
    if (close == nullptr) {
      // With no closing sign left, the rest of the text is literal.
      result += p;
      break;
    }
    const std::string name(p + 1, close);
    const char* value = name.empty() ? nullptr : getenv(name.c_str());
    if (value != nullptr) {
      result += value;
      p = close + 1;
    } else {
      // Not a variable: the first percent sign stays, the second may open one.
      result.append(p, close);
      p = close;
    }
  }
  return CopyOut(result, buffer, size);
}

bool ReadProgramFilesFolder(char* buffer, int size) {
  if (size > 0) buffer[0] = 0;
  return false;
}

bool ReadRememberedPath(const char* valueName, char* buffer, int size) {
  for (const auto& entry : ReadRememberedFile()) {
    if (entry.first == valueName) return CopyOut(entry.second, buffer, size);
  }
  return false;
}

bool WriteRememberedPath(const char* valueName, const char* value) {
  // A tab in the name or a line end in either part would break the one-line-per-entry format when
  // read back. Tabs in the value are harmless, as the reader splits at the first one.
  if (std::strpbrk(valueName, "\t\r\n") != nullptr || std::strpbrk(value, "\r\n") != nullptr)
    return false;
  const std::string path = RememberedFile();
  if (path.empty()) return false;
  // The whole list is read and written again, so the other entries survive a change to one of
  // them.
  auto entries = ReadRememberedFile();
  bool replaced = false;
  for (auto& entry : entries) {
    if (entry.first == valueName) {
      entry.second = value;
      replaced = true;
    }
  }
  if (!replaced) entries.emplace_back(valueName, value);
  const std::string folder = path.substr(0, path.rfind('/'));
  // From /h/.config/quodra-sfx/destinations the folder is /h/.config/quodra-sfx and this one is
  // /h/.config. The outer one must be made first.
  const std::string config = folder.substr(0, folder.rfind('/'));
  // The results of both mkdir calls are ignored because the folders usually exist already; if one
  // is really missing, the fopen below fails.
  mkdir(config.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  // Written beside and renamed over the old file, so a failed write loses nothing.
  const std::string temporary = path + ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    ok = ok && std::fprintf(file, "%s\t%s\n", entry.first.c_str(), entry.second.c_str()) > 0;
  }
  // fclose stands first so that it runs even after a failed write; it also reports errors that
  // only show when buffered data is flushed.
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Resolves the path, sorts out what cannot run here, then spawns the program without waiting. On
// success process holds the child's id, which the caller hands to WaitForProgram or CloseProgram
// to have the ended child collected; otherwise it stays 0.
StartResult StartProgram(const char* program, const char* parameters, const char*, bool showErrors,
                         intptr_t& process) {
  process = 0;
  char path[NameSize];
  if (!posix::SystemPath(program, nullptr, path, sizeof path)) return StartResult::Failed;
  struct stat st;
  if (stat(path, &st) != 0) return StartResult::Failed;
  if (HasExtension(path, "exe") || HasExtension(path, "inf") || HasExtension(path, "com") ||
      HasExtension(path, "bat") || HasExtension(path, "msi"))
    return StartResult::Unsupported;
  // Only programs run here; a document has no association to open it with.
  if (!IsExecutableFile(path)) return StartResult::Unsupported;
  std::vector<std::string> words = SplitParameters(parameters);
  std::vector<char*> argv;
  argv.push_back(path);
  // argv points into path and the strings in words, so words must be complete before this loop and
  // stay unchanged until the spawn returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The program writes to the same streams: what this run has collected of
  // its log comes first.
  std::fflush(nullptr);
  if (posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ) != 0) {
    return StartResult::Failed;
  }
  (void)showErrors;
  process = static_cast<intptr_t>(pid);
  return StartResult::Started;
}

void WaitForProgram(intptr_t process) {
  // waitpid gives 0 and negative ids a wider meaning, such as any child, so the 0 left by a failed
  // StartProgram must not reach it.
  if (process <= 0) return;
  int status = 0;
  // A signal can interrupt the wait, which is then taken up again; any other error, such as a
  // child already collected, ends it.
  while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
  }
}

bool NamesProgram(const char* path) {
  char system[NameSize];
  return posix::SystemPath(path, nullptr, system, sizeof system) && IsExecutableFile(system);
}

void CloseProgram(intptr_t process) {
  // A program that is not waited for is collected without blocking; one
  // still running is left to run (it becomes the init process's child when
  // this process ends).
  if (process > 0) waitpid(static_cast<pid_t>(process), nullptr, WNOHANG);
}

void SleepMilliseconds(uint32_t ms) {
  // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
  // nanosleep stores the time left back into wait, so an interrupted sleep continues and does not
  // start over.
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool DeleteTree(const char* path) {
  char system[NameSize];
  if (!posix::SystemPath(path, nullptr, system, sizeof system)) return false;
  struct stat st;
  // lstat looks at a link itself: a link to a folder is unlinked below and the folder it points to
  // is left alone.
  if (lstat(system, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlink(system) == 0;
  // FTW_DEPTH visits contents before their folder, which remove needs to find empty; FTW_PHYS
  // keeps the walk from following links out of the tree. At most 16 folders are held open at once.
  return nftw(system, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool DeleteAtRestart(const char*) { return false; }

bool SpecialFolderPath(ShortcutFolder kind, char* buffer, int size) {
  const std::string home = HomeFolder();
  std::string folder;
  switch (kind) {
    case ShortcutFolder::Desktop:
      folder = EnvironmentOr("XDG_DESKTOP_DIR", home.empty() ? std::string() : home + "/Desktop");
      break;
    case ShortcutFolder::Programs:
    case ShortcutFolder::StartMenu: {
      const std::string data =
          EnvironmentOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
      if (!data.empty()) folder = data + "/applications";
      break;
    }
    case ShortcutFolder::Startup:
      // Leaves folder empty, which is reported below like an unknown home: false and an empty
      // buffer.
      break;
  }
  if (folder.empty()) {
    if (size > 0) buffer[0] = 0;
    return false;
  }
  return CopyOut(folder, buffer, size);
}

const char* ShortcutExtension() { return ".desktop"; }

bool CreateShortcut(const char* target, const char* link, const char* description,
                    const char* arguments, const char* icon) {
  char linkPath[NameSize];
  char targetPath[NameSize];
  if (!posix::SystemPath(link, nullptr, linkPath, sizeof linkPath) ||
      !posix::SystemPath(target, nullptr, targetPath, sizeof targetPath))
    return false;
  std::string name = NamePartOf(linkPath);
  const size_t dot = name.rfind('.');
  // The name shown is the link's file name without its extension: My App.desktop gives My App. A
  // leading dot alone is not taken for an extension.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string folder = targetPath;
  // Cuts the target back to its folder, which becomes the working folder in the Path key. The size
  // test below keeps a lone / for a program in the root.
  folder.resize(NamePartOf(targetPath) - targetPath);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EntryValue(name.c_str()) + "\n";
  if (description != nullptr) text += "Comment=" + EntryValue(description) + "\n";
  text += "Exec=" + EntryValue(ExecArgument(targetPath).c_str());
  // Arguments are appended with the caller's own quoting, since quoting them here would join them
  // into one; a blank is added only if they do not begin with one.
  if (arguments != nullptr) text += (arguments[0] == ' ' ? "" : " ") + EntryValue(arguments);
  text += "\n";
  if (!folder.empty()) text += "Path=" + EntryValue(folder.c_str()) + "\n";
  if (icon != nullptr) text += "Icon=" + EntryValue(icon) + "\n";
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so no file
  // elsewhere is overwritten. An existing plain file is emptied and replaced.
  const int fd = open(linkPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0755);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

void NotifyFolderChanged(const char*) {}

}  // namespace voksfx
