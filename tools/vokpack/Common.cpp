// Pieces every vokpack command shares: messages, paths, the password options.

#include <cstdio>
#include <fstream>

#include "tools/fixture/Names.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

void Complain(const std::string& message) {
  std::fprintf(stderr, "vokpack: %s\n", message.c_str());
}

fs::path PathOf(const std::string& utf8) {
#ifdef _WIN32
  // Built from 16-bit text: the UTF-8 conversions of the Windows runtime's
  // path class are not to be relied on.
  std::u16string wide;
  if (fixture::Utf8ToUtf16Strict(utf8, wide))
    return fs::path(std::wstring(wide.begin(), wide.end()));
#endif
  return fs::path(utf8);
}

std::string Utf8Of(const fs::path& path) {
#ifdef _WIN32
  std::wstring w = path.wstring();
  return fixture::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
#else
  return path.string();
#endif
}

bool ReadPasswordFile(const std::string& name, std::string& password) {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) {
    Complain("cannot read the password file " + name);
    return false;
  }
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

bool ParseFileAndPassword(const std::vector<std::string>& args, const std::string& command,
                          std::string& file, std::optional<std::string>& password) {
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--password" || args[i] == "--password-file") && i + 1 < args.size()) {
      std::string text;
      if (args[i] == "--password")
        text = args[++i];
      else if (!ReadPasswordFile(args[++i], text))
        return false;
      password = text;
    } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
      file = args[i];
    } else {
      Complain(command + " takes one FILE and --password TEXT or --password-file F");
      return false;
    }
  }
  if (file.empty()) {
    Complain(command + " needs a FILE");
    return false;
  }
  return true;
}

}  // namespace voksfx::vokpack
