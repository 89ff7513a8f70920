/*
 * Decides whether an installer asks for administrator rights or runs as its invoker, and gives the
 * reason as text. ChooseElevation reads the setup script line by line and notes TempMode and the
 * last Path; a missing script, TempMode or a missing Path settles the matter at once. Otherwise
 * JudgePath sorts the Path value by its form, and where the target is unknown it chooses
 * administrator.
 */
#include "tools/vokpack/Elevation.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "script/ScriptParser.hpp"
#include "tools/pe/Branding.hpp"

namespace voksfx::vokpack {

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, and bytes above 127 may be negative
  // in a plain char, hence the cast.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EqualsAny(const std::string& lower, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return lower == n; });
}

ElevationChoice Admin(std::string reason) { return {pe::kRequireAdministrator, std::move(reason)}; }
ElevationChoice User(std::string reason) { return {pe::kAsInvoker, std::move(reason)}; }

// Where a Path value puts the files, read the way the module reads it.
ElevationChoice JudgePath(const std::string& value) {
  const std::string shown = "\"Path=" + value + "\"";
  // One leading quote is skipped for the tests, while shown keeps the value as written.
  const std::string rest = value.substr(!value.empty() && value[0] == '"' ? 1 : 0);
  if (rest.rfind(".\\", 0) == 0)
    return User(shown + " is relative to the folder the installer starts in");
  const std::string lower = Lower(rest);
  if (lower.size() > 2 && lower[0] == '%') {
    const size_t close = lower.find('%', 1);
    // "%AppData%\X" has its second '%' at 8 and gives "appdata". Without a closing '%' the name is
    // empty, matches no list and ends in the administrator case below.
    const std::string name = lower.substr(1, close == std::string::npos ? 0 : close - 1);
    if (EqualsAny(name, {"programfiles", "programfiles(x86)", "programw6432", "commonprogramfiles",
                         "commonprogramfiles(x86)", "commonprogramw6432"}))
      return Admin(shown + " lies under Program Files");
    if (EqualsAny(name, {"windir", "systemroot"}))
      return Admin(shown + " lies in the Windows folder");
    if (EqualsAny(name, {"appdata", "localappdata", "userprofile", "temp", "tmp", "public",
                         "programdata", "allusersprofile", "systemdrive", "homedrive"}))
      return User(shown + " lies in a folder a standard user may write");
    return Admin(shown + " may lie under Program Files (where %" + rest.substr(1, name.size()) +
                 "% points is not known before the installer runs)");
  }
  if (rest.rfind("\\", 0) == 0 || (rest.size() >= 2 && rest[1] == ':')) {
    // A drive's own folders: X:\Program Files..., X:\Windows.
    const std::string tail = lower[0] == '\\' ? lower : lower.substr(2);
    // The folder name must end there or be followed by a backslash or space: "\program files
    // (x86)" counts as Program Files, but "\windowsold" is not the Windows folder.
    auto under = [&](const char* folder) {
      const size_t n = std::strlen(folder);
      return tail.compare(0, n, folder) == 0 &&
             (tail.size() == n || tail[n] == '\\' || tail[n] == ' ');
    };
    if (under("\\program files")) return Admin(shown + " lies under Program Files");
    if (under("\\windows")) return Admin(shown + " lies in the Windows folder");
    return User(shown + " lies outside Program Files and the Windows folder");
  }
  // What is left is a plain name such as "My App", or an empty value.
  return Admin(shown + " puts the files under Program Files");
}

}  // namespace

// A null script means the archive has no comment.
ElevationChoice ChooseElevation(const std::string* script) {
  const char* noPath = "the files go into the folder the installer starts in";
  if (!script) return User("there is no setup script: " + std::string(noPath));
  auto line = std::make_unique<char[]>(ScriptLineSize);
  bool tempMode = false, havePath = false;
  std::string path;
  const char* position = script->c_str();
  bool complete = true;
  while ((position = ReadScriptLine(position, line.get(), nullptr, nullptr, &complete))) {
    if (!complete) continue;  // the module leaves such a line alone
    const char* eq = std::strchr(line.get(), '=');
    const std::string name(line.get(), eq ? size_t(eq - line.get()) : std::strlen(line.get()));
    const ScriptCommand command = FindScriptCommand(name.c_str());
    if (command == ScriptCommand::TempMode) tempMode = true;
    if (command == ScriptCommand::Path) {
      havePath = true;
      // Each Path line replaces the one before. A Path without '=' counts as given but empty,
      // which JudgePath answers with administrator.
      path = eq ? eq + 1 : "";
    }
  }
  // Tested after the whole script is read, so TempMode outweighs a Path before or after it.
  if (tempMode) return User("the script's TempMode extracts into a temporary folder");
  if (!havePath) return User("the script names no Path: " + std::string(noPath));
  return JudgePath(path);
}

}  // namespace voksfx::vokpack
