/*
 * Carries out the shell side of an install: folder lookup, remembered paths in the registry,
 * starting programs, deleting trees and making shortcuts. A process handle from StartProgram
 * travels as an integer through WaitForProgram and must end in CloseProgram. DeleteTree picks its
 * method by NtMajorVersion: its own recursion on NT systems, the shell's delete elsewhere.
 */
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/FileSystem.hpp"
#include "platform/Memory.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"

namespace voksfx {

namespace {

// Shared by ReadRememberedPath and WriteRememberedPath; with another key, paths stored earlier are
// no longer found.
constexpr const char* kRememberedKey = "Software\\Quodra SFX";

// Strictly less, to leave room for the terminator: size 4 takes "abc" but not "abcd". The strcpy
// calls below rely on it.
bool FitsIn(const char* text, int size) {
  return size > 0 && std::strlen(text) < static_cast<size_t>(size);
}

}  // namespace

bool ExpandEnvironment(const char* text, char* buffer, int size) {
  if (size <= 0) return false;
  const DWORD n = ExpandEnvironmentStringsA(text, buffer, static_cast<DWORD>(size));
  // n counts the terminator; 0 is a failure, above size a result cut short.
  if (n == 0 || n > static_cast<DWORD>(size)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool ReadProgramFilesFolder(char* buffer, int size) {
  if (size <= 0) return false;
  buffer[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  const LONG status = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0) {
    buffer[0] = 0;
    return false;
  }
  // Registry text need not be stored with a terminator, so one is added after the bytes read, or
  // over the last byte when they fill the buffer.
  buffer[bytes < static_cast<DWORD>(size) ? bytes : static_cast<DWORD>(size) - 1] = 0;
  return buffer[0] != 0;
}

bool ReadRememberedPath(const char* valueName, char* buffer, int size) {
  if (size <= 0) return false;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRememberedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  // Read into a local first, so the caller's buffer keeps its content on every failure. A value
  // above 1024 bytes fails the query.
  char value[1024];
  DWORD type = 0;
  DWORD bytes = sizeof value;
  const LONG status =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ || bytes == 0) return false;
  value[bytes < sizeof value ? bytes : sizeof value - 1] = 0;
  if (!FitsIn(value, size)) return false;
  std::strcpy(buffer, value);
  return true;
}

bool WriteRememberedPath(const char* valueName, const char* value) {
  HKEY key;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRememberedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      &disposition) != ERROR_SUCCESS)
    return false;
  // The stored length includes the terminator: "C:\A" goes in as 5 bytes.
  const LONG status =
      RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

StartResult StartProgram(const char* program, const char* parameters, const char* verb,
                         bool showErrors, intptr_t& process) {
  process = 0;
  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (!showErrors) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = program;
  info.lpParameters = parameters != nullptr && parameters[0] != 0 ? parameters : nullptr;
  info.nShow = SW_SHOWNORMAL;
  // A console program started here may write to the same streams: what this
  // run has collected of its log comes first.
  std::fflush(nullptr);
  if (!ShellExecuteExA(&info)) return StartResult::Failed;
  // The handle can be null although the start succeeded, for instance when a running program took
  // over the request; WaitForProgram and CloseProgram accept that 0.
  process = reinterpret_cast<intptr_t>(info.hProcess);
  return StartResult::Started;
}

// Waits without an overall limit and leaves the handle open for CloseProgram.
void WaitForProgram(intptr_t process) {
  if (process == 0) return;
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  WaitForInputIdle(handle, 2000);
  while (WaitForSingleObject(handle, 100) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

bool NamesProgram(const char* path) {
  const char* dot = std::strrchr(path, '.');
  // "C:\setup.EXE" yields ".EXE" and passes, as case is ignored; "C:\v1.2\setup" yields ".2\setup"
  // and fails, its dot belonging to a folder. The file itself is not looked at.
  return dot != nullptr && std::strchr(dot, '\\') == nullptr && lstrcmpiA(dot, ".exe") == 0;
}

void CloseProgram(intptr_t process) {
  if (process != 0) CloseHandle(reinterpret_cast<HANDLE>(process));
}

void SleepMilliseconds(uint32_t ms) { Sleep(ms); }

namespace {

// wchar_t has 16 bits on Windows, so the text is viewed, not copied; the pointer lives no longer
// than the string.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Removes a file, or a folder with everything in it. A link (a reparse
// point, under Wine also a Unix link) is removed itself where the system can
// and never entered: the shell's delete would go through it. false when
// something stayed.
bool RemoveTree(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(W(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsLink(nullptr, path.c_str())) return RemoveLink(nullptr, path.c_str());
  // DeleteFileW refuses a read-only file. The link test comes earlier, so a link's attributes are
  // not touched here.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(W(path), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return DeleteFileW(W(path)) != 0;
  bool all = true;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(W(path + u"\\*"), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
      if (name == u"." || name == u"..") continue;
      // The recursive call stands before "&& all" so that one failure does not stop its siblings
      // from being deleted.
      all = RemoveTree(path + u"\\" + name) && all;
    } while (FindNextFileW(search, &data));
    ::FindClose(search);
  }
  // Tried even after a failure inside; the search is closed by now, as an open one can keep the
  // folder in use.
  return RemoveDirectoryW(W(path)) != 0 && all;
}

}  // namespace

bool DeleteTree(const char* path) {
  if (NtMajorVersion() != 0) {
    WideChar wide[NameSize];
    if (!ToWide(path, wide, NameSize) || wide[0] == 0) return false;
    return RemoveTree(wide);
  }
  // Systems without links: the shell's delete, which takes a list of names
  // ended by an empty one.
  char names[MAX_PATH * 4 + 2];
  const size_t n = std::strlen(path);
  // The two zeros written below need n + 2 bytes: one ends the name, the other the list.
  if (n == 0 || n + 2 > sizeof names) return false;
  std::memcpy(names, path, n);
  names[n] = 0;
  names[n + 1] = 0;
  SHFILEOPSTRUCTA operation;
  std::memset(&operation, 0, sizeof operation);
  operation.wFunc = FO_DELETE;
  operation.pFrom = names;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // The shell can return 0 for an operation that was aborted, so both are checked.
  return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

// True means the deletion is registered, not done: the file stays until the restart.
bool DeleteAtRestart(const char* path) {
  return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool SpecialFolderPath(ShortcutFolder kind, char* buffer, int size) {
  if (size <= 0) return false;
  buffer[0] = 0;
  int id = CSIDL_DESKTOPDIRECTORY;
  switch (kind) {
    case ShortcutFolder::Programs:
      id = CSIDL_PROGRAMS;
      break;
    case ShortcutFolder::StartMenu:
      id = CSIDL_STARTMENU;
      break;
    case ShortcutFolder::Startup:
      id = CSIDL_STARTUP;
      break;
    case ShortcutFolder::Desktop:
      break;
  }
  LPITEMIDLIST items = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, id, &items) != S_OK || items == nullptr) return false;
  char path[MAX_PATH] = {};
  const bool found = SHGetPathFromIDListA(items, path) != 0;
  // The shell allocated the item list, so its own allocator frees it, before any of the returns
  // below.
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator != nullptr) {
    allocator->Free(items);
    allocator->Release();
  }
  if (!found || path[0] == 0 || !FitsIn(path, size)) return false;
  std::strcpy(buffer, path);
  size_t n = std::strlen(buffer);
  // "C:\" has length 3 and keeps its backslash, without which it would no longer name the root.
  if (n > 3 && buffer[n - 1] == '\\') buffer[n - 1] = 0;
  return true;
}

const char* ShortcutExtension() { return ".lnk"; }

bool CreateShortcut(const char* target, const char* link, const char* description,
                    const char* arguments, const char* icon) {
  bool saved = false;
  OleInitialize(nullptr);
  IShellLinkA* shellLink = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&shellLink)) == S_OK &&
      shellLink != nullptr) {
    shellLink->SetPath(target);
    shellLink->SetDescription(description);
    if (icon != nullptr) shellLink->SetIconLocation(icon, 0);
    if (arguments != nullptr) shellLink->SetArguments(arguments);
    // The working folder is the target's folder (a drive root keeps its "\").
    char folder[MAX_PATH * 4];
    CopyTextFit(folder, target, sizeof folder);
    char* name = std::strrchr(folder, '\\');
    if (name != nullptr) {
      // "C:\a.exe" has its last backslash at index 2 and gives "C:\"; "C:\Apps\a.exe" gives
      // "C:\Apps". A target without a backslash sets no working folder.
      if (name == folder + 2 && folder[1] == ':')
        name[1] = 0;
      else
        *name = 0;
      if (folder[0] != 0) shellLink->SetWorkingDirectory(folder);
    }
    IPersistFile* file = nullptr;
    if (shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK &&
        file != nullptr) {
      WCHAR wide[MAX_PATH];
      // Save takes a wide name. A link path that does not fit MAX_PATH converts to 0, so nothing
      // is saved and the result stays false.
      if (MultiByteToWideChar(CP_ACP, 0, link, -1, wide, MAX_PATH) > 0)
        saved = file->Save(wide, TRUE) == S_OK;
      file->Release();
    }
    shellLink->Release();
  }
  OleUninitialize();
  return saved;
}

void NotifyFolderChanged(const char* folder) {
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

}  // namespace voksfx
