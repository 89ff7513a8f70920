#include "script/ScriptActions.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/FileSystem.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Platform.hpp"
#include "platform/Process.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "script/ScriptHost.hpp"
#include "script/ScriptParser.hpp"

namespace voksfx {

namespace {

constexpr const char* kTempPrefix = "VokSFX";

bool CopyFits(char* buffer, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  if (n >= size) return false;
  std::memcpy(buffer, text, n + 1);
  return true;
}

bool AppendFits(char* buffer, size_t size, const char* text) {
  const size_t n = std::strlen(buffer);
  return CopyFits(buffer + n, size - n, text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void SplitCommand(char* command, ProgramParts& parts) {
  parts.parameters[0] = 0;
  char* p = command;
  char* end = nullptr;
  const char* parameters = nullptr;
  while (*p != 0) {
    if (*p == '"') {
      char* close = const_cast<char*>(FindCharMb(LeadByteTable(), p + 1, '"'));
      if (close == nullptr) break;  // runs to the end: no parameters
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      *p = 0;
      end = p;
      parameters = p + 1;
      break;
    }
    char* following = StepChar(p);
    if (*following == '/') {
      end = following;
      parameters = following;
      break;
    }
    p = following;
  }
  if (parameters != nullptr) std::strcpy(parts.parameters, parameters);
  if (end != nullptr) *end = 0;
  std::strcpy(parts.asWritten, command);
  std::strcpy(parts.program, command[0] == '"' ? command + 1 : command);
}

namespace {

// Names of a mask, subfolder or link stay below the folder they are taken in.
bool IsDotsAndBlanks(const char* part, size_t n) {
  if (n == 0) return false;
  bool dot = false;
  for (size_t i = 0; i < n; i++) {
    if (part[i] == '.')
      dot = true;
    else if (part[i] != ' ')
      return false;
  }
  return dot;
}

}  // namespace

bool StaysInside(const char* name) {
  if (name == nullptr || name[0] == 0 || IsSeparatorChar(name[0])) return false;
  if (std::strchr(name, ':') != nullptr) return false;
  const char* part = name;
  for (const char* p = name;; p = StepChar(p)) {
    if (*p == 0 || IsSeparatorChar(*p)) {
      if (IsDotsAndBlanks(part, static_cast<size_t>(p - part))) return false;
      if (*p == 0) break;
      part = p + 1;
    }
  }
  return true;
}

void AddTrailingBackslash(char* path) {
  const size_t n = std::strlen(path);
  if (n > 0 && IsSeparatorChar(*LastCharOf(path))) return;
  if (n + 1 < NameSize) {
    path[n] = '\\';
    path[n + 1] = 0;
  }
}

void UnescapeQuestion(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

void RunProgram(const char* value, bool isPresetup, ScriptHost& host, ScriptWindow* window) {
  ScriptSettings& settings = host.settings();
  // The command with the module's own command tail: its switches are passed on.
  char command[kCommandSize];
  CopyTextFit(command, value, sizeof command);
  const char* tail = host.commandTail();
  if (tail != nullptr && tail[0] != 0) {
    // The tail holds at most 1023 characters: value, blank and tail fit.
    size_t n = std::strlen(command);
    if (!IsBlank(tail[0]) && n + 1 < sizeof command) {
      command[n++] = ' ';
      command[n] = 0;
    }
    CopyTextFit(command + n, tail, sizeof command - n);
  }
  char line[sizeof command];
  std::strcpy(line, command);

  ProgramParts parts;
  SplitCommand(command, parts);
  const char* verb = HasExtension(parts.program, "inf") ? "Install" : nullptr;
  char program[NameSize];
  if (std::strlen(parts.program) >= sizeof program) return;
  std::strcpy(program, parts.program);
  if (Exists(program, nullptr)) {
    MakeFullPath(parts.program, program);
  } else if (isPresetup) {
    char withExe[NameSize + 4];
    std::strcpy(withExe, program);
    std::strcat(withExe, ".exe");
    if (!Exists(withExe, nullptr)) return;
  }
  if (!host.mayStartPrograms()) {
    std::string text = std::string("Not started: ") + line;
    host.logLine(text.c_str());
    return;
  }

  intptr_t process = 0;
  StartResult result = StartProgram(program, parts.parameters, verb, false, process);
  if (result == StartResult::Failed) {
    // Once more with the program as written, letting the shell offer its own
    // help when someone is there to see it.
    result = StartProgram(parts.asWritten, parts.parameters, verb, host.shellMayAsk(), process);
  }
  if (result == StartResult::Unsupported) {
    std::string text = std::string("Cannot run on this system: ") + line;
    host.logLine(text.c_str());
    return;
  }
  if (result != StartResult::Started) return;

  if (settings.tempMode || isPresetup) {
    const bool hidden = window != nullptr && window->hideWhileWaiting();
    WaitForProgram(process);
    if (hidden) window->showAfterWaiting();
  }
  CloseProgram(process);
  // A document's viewer may still be starting: give it time before the run
  // goes on (and, in temporary mode, before its folder is removed).
  if (NamesProgram(program)) return;
  SleepMilliseconds(!isPresetup && settings.tempMode ? 7000 : isPresetup ? 200 : 1000);
}

bool MakeTempFolderName(char* buffer) {
  char temp[NameSize];
  buffer[0] = 0;
  if (!GetTempFolder(temp, sizeof temp)) return false;
  AddTrailingBackslash(temp);
  for (int number = 0; number < 0x7FFFFFFF; number++) {
    // Room for the folder, the prefix and ten digits, or no name at all.
    if (std::strlen(temp) + std::strlen(kTempPrefix) + 10 >= NameSize) return false;
    char name[NameSize];
    FormatText(name, sizeof name, "%s%s%d", temp, kTempPrefix, number);
    if (!Exists(name, nullptr)) {
      std::strcpy(buffer, name);
      return true;
    }
  }
  return false;
}

void ChooseTempFolder(const char* value, const char* const* fields, ScriptHost& host,
                      ScriptWindow* window) {
  ScriptSettings& settings = host.settings();
  if (!MakeTempFolderName(settings.tempFolder)) return;
  if (window != nullptr) window->setDestination(settings.tempFolder);
  if (value[0] == 0 || settings.silentSwitch) return;

  char question[ScriptValueSize] = {};
  char caption[ScriptValueSize] = {};
  if (std::strchr(value, ',') == nullptr) {
    const char* at = FindCharMb(LeadByteTable(), value, '@');
    if (at != nullptr) {
      std::memcpy(question, value, static_cast<size_t>(at - value));
      question[at - value] = 0;
      std::strcpy(caption, at + 1);
    }
  }
  if (caption[0] == 0) {
    std::strcpy(question, fields[0]);
    std::strcpy(caption, fields[1]);
  }
  UnescapeQuestion(question);
  if (host.askYesNo(question, caption)) return;
  settings.tempDeclined = true;
  host.cancelRun();
}

void RemoveTempFolder(ScriptSettings& settings) {
  // Only the folder this run chose, and never after the question was
  // declined (nothing was made then).
  if (settings.tempDeclined || settings.tempFolder[0] == 0) return;
  const char* name = NamePartOf(settings.tempFolder);
  if (CompareNoCaseN(name, kTempPrefix, 6) != 0) return;
  char parent[NameSize];
  CopyFolderPart(settings.tempFolder, parent);
  SetCurrentFolder(parent);
  // A setup program that has just ended may keep the folder busy for a
  // moment (its process is signalled before the system lets go of its
  // current folder): a folder that is still there is tried again, for at
  // most two seconds.
  for (int attempt = 0; attempt < 20 && Exists(settings.tempFolder, nullptr); attempt++) {
    if (attempt > 0) SleepMilliseconds(100);
    DeleteTree(settings.tempFolder);
  }
}

void DeleteMatching(const char* value, ScriptHost& host) {
  // A mask that leaves the destination (an absolute name, a drive, "..")
  // is not run: Delete removes files of the destination only. Nor is one
  // whose folder is reached through a link leading out of it.
  if (!StaysInside(value)) return;
  if (!LinkGuard().Admits(value, nullptr, false)) {
    host.logLine(
        (std::string("Not deleted, a link leads out of the destination: ") + value).c_str());
    return;
  }
  char current[NameSize];
  if (!GetCurrentFolder(current, sizeof current)) return;
  char mask[NameSize];
  std::strcpy(mask, current);
  AddTrailingBackslash(mask);
  const size_t folderLength = std::strlen(mask);
  if (!AppendFits(mask, sizeof mask, value)) return;

  char root[NameSize];
  RootOf(current, root);
  if (root[0] != 0) AddTrailingBackslash(root);
  const size_t currentLength = std::strlen(current);
  const bool atRoot = currentLength < 4 || std::strlen(root) >= currentLength;
  const bool wildcards = HasWildcards(mask, nullptr);

  FolderScanner scanner;
  scanner.SetMask(mask);
  FoundFile found;
  while (scanner.Next(found)) {
    const WideChar* wide = found.wideName[0] != 0 ? found.wideName : nullptr;
    // A link goes itself; what it leads to is never reached.
    if (IsLink(found.narrowName, wide)) {
      if (!RemoveLink(found.narrowName, wide)) {
        const std::string name = std::strlen(found.narrowName) >= folderLength
                                     ? found.narrowName + folderLength
                                     : found.narrowName;
        host.logLine(("Not deleted, a link that cannot be removed here: " + name).c_str());
      }
      continue;
    }
    ClearAttributes(found.narrowName, wide);
    if (found.isFolder && NtMajorVersion() != 4) {
      // Wildcards in a drive or share root never remove folders.
      if (atRoot && wildcards) break;
      // Links inside are removed themselves, never followed.
      DeleteTree(found.narrowName);
    }
    if (!Exists(found.narrowName, wide)) continue;
    if (RemoveFile(found.narrowName, wide)) continue;
    // In use: moved aside, and removed at the next restart.
    for (int number = 0; number < 100000; number++) {
      if (std::strlen(found.narrowName) + 10 >= NameSize) break;
      char aside[NameSize];
      FormatText(aside, sizeof aside, "%s.%d.tmp", found.narrowName, number);
      if (Exists(aside, nullptr)) continue;
      if (RenameFile(found.narrowName, nullptr, aside, nullptr) && NtMajorVersion() != 0)
        DeleteAtRestart(aside);
      break;
    }
  }
}

void MakeShortcut(const char* const* fields, ScriptHost& host) {
  ShortcutFolder kind = ShortcutFolder::Desktop;
  switch (UpperChar(static_cast<unsigned char>(fields[0][0]))) {
    case 'P':
      kind = ShortcutFolder::Programs;
      break;
    case 'S':
      kind = ShortcutFolder::StartMenu;
      break;
    case 'T':
      kind = ShortcutFolder::Startup;
      break;
    default:
      break;
  }

  // Target and arguments.
  char target[ScriptFieldSize];
  char arguments[ScriptFieldSize] = {};
  const char* field = fields[1];
  if (field[0] == '"') {
    const char* close = FindCharMb(LeadByteTable(), field + 1, '"');
    if (close == nullptr) {
      std::strcpy(target, field + 1);
    } else {
      std::memcpy(target, field + 1, static_cast<size_t>(close - field - 1));
      target[close - field - 1] = 0;
      std::strcpy(arguments, close + 1);
    }
  } else {
    std::strcpy(target, field);
    if (!Exists(target, nullptr)) {
      // The longest leading part that names a file or folder is the target.
      size_t cutAt = std::strlen(target);
      for (char* p = target; *p != 0; p = StepChar(p)) {
        if (*p != ' ' && *p != '/') continue;
        const char kept = *p;
        *p = 0;
        const bool exists = target[0] != 0 && Exists(target, nullptr);
        *p = kept;
        if (!exists) continue;
        cutAt = static_cast<size_t>(p - target);
        const char* rest = p;
        if (kept == ' ') {
          while (*rest == ' ') rest++;
        }
        std::strcpy(arguments, rest);
      }
      target[cutAt] = 0;
    }
  }
  char fullTarget[NameSize];
  if (std::strlen(target) >= NameSize) return;
  MakeFullPath(target, fullTarget);

  char link[NameSize];
  if (!SpecialFolderPath(kind, link, sizeof link)) {
    std::string text = std::string("No folder for the shortcut here: ") + fields[1];
    host.logLine(text.c_str());
    return;
  }
  AddTrailingBackslash(link);
  if (fields[2][0] != 0) {
    // The subfolder and the name stay inside the special folder.
    if (!StaysInside(fields[2])) return;
    if (!AppendFits(link, sizeof link, fields[2])) return;
    AddTrailingBackslash(link);
  }
  char folder[NameSize];
  std::strcpy(folder, link);
  const char* name = fields[4][0] != 0 ? fields[4] : NamePartOf(target);
  if (fields[4][0] != 0 && !StaysInside(fields[4])) return;
  if (!AppendFits(link, sizeof link, name)) return;
  const char* extension = ExtensionOf(link);
  if (extension == nullptr || CompareNoCase(extension, ShortcutExtension()) != 0) {
    if (!AppendFits(link, sizeof link, ShortcutExtension())) return;
  }
  char folders[NameSize];
  ForwardToBackSlashes(link, folders, sizeof folders);
  MakeFolderPath(folders, nullptr, true);
  CreateShortcut(fullTarget, link, fields[3][0] != 0 ? fields[3] : nullptr,
                 arguments[0] != 0 ? arguments : nullptr, fields[5][0] != 0 ? fields[5] : nullptr);
  if (folder[0] != 0) NotifyFolderChanged(folder);
}

void RememberedValueName(const char* path, char* buffer) {
  size_t i = 0;
  for (; path[i] != 0 && i < NameSize - 1; i++) {
    const char c = path[i];
    buffer[i] = c == ':' || c == '\\' || c == '/' ? '%' : c;
  }
  buffer[i] = 0;
}

void LoadRememberedPath(char* path, const ScriptSettings& settings) {
  if (!settings.savePath) return;
  char name[NameSize];
  RememberedValueName(path, name);
  char remembered[NameSize];
  if (ReadRememberedPath(name, remembered, sizeof remembered)) std::strcpy(path, remembered);
}

void SaveRememberedPath(const char* destination, const ScriptSettings& settings) {
  if (!settings.savePath || settings.scriptPath[0] == 0) return;
  char name[NameSize];
  RememberedValueName(settings.scriptPath, name);
  WriteRememberedPath(name, destination);
}

}  // namespace voksfx
