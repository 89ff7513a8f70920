#pragma once
// Test helpers that look at what the shell services left behind, through the
// system's own interfaces: shortcut files, user file classes and registry
// values (Windows); desktop entries and the remembered-destination file (POSIX).

#include <string>

namespace voksfx::test {

struct ShortcutInfo {
  std::string target;
  std::string arguments;
  std::string workingFolder;
  std::string description;
  std::string icon;
};

// Reads a shortcut file back (the shell link object, or a desktop entry).
bool ReadShortcut(const std::string& link, ShortcutInfo& info);

// Windows: sets the default value of HKEY_CLASSES_ROOT\key (creating the
// key), so that a file class or verb of the test exists; previous receives
// the value it had ("" when none). false where there is no registry.
bool SetClassValue(const std::string& key, const std::string& value, std::string& previous);
// Puts a value back that SetClassValue replaced.
void RestoreClassValue(const std::string& key, const std::string& previous);
// Removes HKEY_CLASSES_ROOT\key with its subkeys.
void RemoveClass(const std::string& key);

// The remembered destination valueName as stored by the platform: the value
// under HKEY_CURRENT_USER\Software\Quodra SFX, or the line of the per-user file.
bool ReadStoredDestination(const std::string& valueName, std::string& value);
// Removes it again.
void RemoveStoredDestination(const std::string& valueName);

}  // namespace voksfx::test
