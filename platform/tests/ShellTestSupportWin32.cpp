/*
 * Reads back, through the Windows API, what the shell services wrote. A shortcut is loaded by the
 * shell link COM object, while file classes and remembered destinations are registry values. Names
 * and values pass through the narrow calls, so they are in the system code page. A test hands the
 * previous value from SetClassValue to RestoreClassValue, or drops a class of its own with
 * RemoveClass.
 */
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <objbase.h>
#include <shlobj.h>

#include "platform/tests/ShellTestSupport.hpp"

namespace voksfx::test {

// The fields of info are filled only after the file has loaded, so a false result leaves them as
// they were. Both interfaces are released before CoUninitialize, which may unload the code behind
// them.
bool ReadShortcut(const std::string& link, ShortcutInfo& info) {
  bool loaded = false;
  CoInitialize(nullptr);
  IShellLinkA* shellLink = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&shellLink)) == S_OK) {
    IPersistFile* file = nullptr;
    if (shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
      // IPersistFile takes wide names only.
      WCHAR wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
      if (file->Load(wide, STGM_READ) == S_OK) {
        char text[1024];
        int icon = 0;
        // The buffer is emptied before each call, so that a call that writes nothing gives "" and
        // not the text of the field before.
        text[0] = 0;
        shellLink->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        info.target = text;
        text[0] = 0;
        shellLink->GetArguments(text, sizeof text);
        info.arguments = text;
        text[0] = 0;
        shellLink->GetWorkingDirectory(text, sizeof text);
        info.workingFolder = text;
        text[0] = 0;
        shellLink->GetDescription(text, sizeof text);
        info.description = text;
        text[0] = 0;
        shellLink->GetIconLocation(text, sizeof text, &icon);
        info.icon = text;
        loaded = true;
      }
      file->Release();
    }
    shellLink->Release();
  }
  CoUninitialize();
  return loaded;
}

bool SetClassValue(const std::string& key, const std::string& value, std::string& previous) {
  previous.clear();
  char old[1024];
  LONG size = sizeof old;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), old, &size) == ERROR_SUCCESS) previous = old;
  return RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                      static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

// Only the value is written: a key that SetClassValue created stays, with an empty default value,
// until RemoveClass.
void RestoreClassValue(const std::string& key, const std::string& previous) {
  RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, previous.c_str(),
               static_cast<DWORD>(previous.size()));
}

namespace {

// RegDeleteKeyA refuses a key that still has subkeys, so the children go first, and the handle is
// closed before the key itself is deleted.
void DeleteTreeKey(HKEY parent, const std::string& name) {
  HKEY handle;
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS) return;
  char child[256];
  while (true) {
    DWORD size = sizeof child;
    // The index stays 0 because deleting a child moves the next one into its place; a counting
    // index would skip children.
    if (RegEnumKeyExA(handle, 0, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    DeleteTreeKey(handle, child);
  }
  RegCloseKey(handle);
  RegDeleteKeyA(parent, name.c_str());
}

}  // namespace

void RemoveClass(const std::string& key) { DeleteTreeKey(HKEY_CLASSES_ROOT, key); }

bool ReadStoredDestination(const std::string& valueName, std::string& value) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quodra SFX", 0, KEY_QUERY_VALUE, &handle) !=
      ERROR_SUCCESS)
    return false;
  char text[1024];
  DWORD size = sizeof text;
  DWORD type = 0;
  const LONG status = RegQueryValueExA(handle, valueName.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || type != REG_SZ || size == 0) return false;
  // The registry does not promise a terminator in what it stores, so the last byte received is
  // made one. The check for size 0 above keeps the index from wrapping.
  text[size - 1] = 0;
  value = text;
  return true;
}

void RemoveStoredDestination(const std::string& valueName) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quodra SFX", 0, KEY_SET_VALUE, &handle) !=
      ERROR_SUCCESS)
    return;
  RegDeleteValueA(handle, valueName.c_str());
  RegCloseKey(handle);
}

}  // namespace voksfx::test
