/*
 * Reads back, on POSIX systems, what the shell services wrote. A desktop entry is parsed line by
 * line into a ShortcutInfo, and a remembered destination is looked up in a per-user text file
 * whose lines are name, tab, value. Both destination functions take the path from RememberedFile,
 * so changing XDG_CONFIG_HOME or HOME moves them together. With no registry here, the class
 * functions do nothing and SetClassValue reports false.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/tests/ShellTestSupport.hpp"

namespace voksfx::test {

namespace {

// The character after a backslash stands for itself, except that n and r become line feed and
// carriage return; a lone backslash at the very end is kept.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char c = value[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Only an absolute XDG_CONFIG_HOME counts; otherwise the folder is .config under HOME.
std::string RememberedFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder =
      config != nullptr && config[0] == '/'
          ? std::string(config)
          : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.config";
  return folder + "/quodra-sfx/destinations";
}

}  // namespace

bool ReadShortcut(const std::string& link, ShortcutInfo& info) {
  std::ifstream file(link);
  if (!file) return false;
  std::string line;
  std::getline(file, line);
  if (line != "[Desktop Entry]") return false;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = Unescape(line.substr(equals + 1));
    if (key == "Exec") {
      // "target" arguments, the target quoted with \" \` \$ \\ escapes.
      size_t i = 1;
      // Unescape has already taken off one level of backslashes, and this loop takes off the
      // quoting level inside it: \\$ in the file is \$ here and ends up as $.
      std::string target;
      for (; i < value.size() && value[i] != '"'; i++) {
        if (value[i] == '\\' && i + 1 < value.size()) i++;
        target += value[i];
      }
      info.target = target;
      // For "/a" -x the closing quote is at i = 3 and the rest is " -x". Without a closing quote i
      // equals the size, and substr(i + 1) would throw.
      info.arguments = i + 2 <= value.size() ? value.substr(i + 1) : "";
      if (!info.arguments.empty() && info.arguments[0] == ' ') info.arguments.erase(0, 1);
    } else if (key == "Path") {
      info.workingFolder = value;
    } else if (key == "Comment") {
      info.description = value;
    } else if (key == "Icon") {
      info.icon = value;
    }
  }
  return true;
}

bool SetClassValue(const std::string&, const std::string&, std::string&) { return false; }
void RestoreClassValue(const std::string&, const std::string&) {}
void RemoveClass(const std::string&) {}

bool ReadStoredDestination(const std::string& valueName, std::string& value) {
  std::ifstream file(RememberedFile());
  std::string line;
  while (std::getline(file, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(0, tab) == valueName) {
      value = line.substr(tab + 1);
      return true;
    }
  }
  return false;
}

void RemoveStoredDestination(const std::string& valueName) {
  const std::string path = RememberedFile();
  std::vector<std::string> kept;
  {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
      if (line.substr(0, line.find('\t')) != valueName) kept.push_back(line);
    }
  }
  // Opening for writing empties the file, so the lines to keep must have been read by now.
  std::ofstream out(path, std::ios::trunc);
  for (const std::string& line : kept) out << line << '\n';
}

}  // namespace voksfx::test
