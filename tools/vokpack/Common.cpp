// Pieces every vokpack command shares: messages, paths, the password options.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Process.hpp"
#include "tools/fixture/Bytes.hpp"
#include "tools/fixture/Names.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

// Goes to standard error, so results on standard output stay separate. The newline is added here.
void Complain(const std::string& message) {
  std::fprintf(stderr, "vokpack: %s\n", message.c_str());
}

fs::path PathOf(const std::string& utf8) {
#ifdef _WIN32
  // Built from 16-bit text: the UTF-8 conversions of the Windows runtime's
  // path class are not to be relied on.
  std::u16string wide;
  // wchar_t has 16 bits on Windows, so the units are copied one for one. Text that is not valid
  // UTF-8 falls through to the plain constructor below.
  if (fixture::Utf8ToUtf16Strict(utf8, wide))
    return fs::path(std::wstring(wide.begin(), wide.end()));
#endif
  return fs::path(utf8);
}

std::string Utf8Of(const fs::path& path) {
#ifdef _WIN32
  // The way back from PathOf, again through 16-bit text, so that names in messages are UTF-8 and
  // do not depend on the system's code page.
  std::wstring w = path.wstring();
  return fixture::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
#else
  return path.string();
#endif
}

namespace {

// The first of: the build tree's copy (when this program runs from the build
// folder), the copy beside the program's prefix (PREFIX/share/voksfx/...), the
// installed one. None, with the places looked at in searched.
std::optional<fs::path> FindShared(const fs::path& inBuild, const fs::path& underData,
                                   const fs::path& installed, bool folder, std::string& searched) {
  // The order decides: the first candidate that exists with the wanted kind wins.
  std::vector<fs::path> candidates;
  fs::path programFolder;
  char self[1024];
  // If the program's own path cannot be found, programFolder stays empty and only the installed
  // copy is tried.
  if (GetModulePath(self, sizeof self)) programFolder = PathOf(self).parent_path();
  std::error_code ec;
  // Compares the folders themselves and not their spelling, so a link to the build folder matches
  // too. With ec, a build folder that no longer exists gives false instead of an exception.
  if (!programFolder.empty() && fs::equivalent(programFolder, PathOf(VOKPACK_BUILD_DIR), ec))
    candidates.push_back(inBuild);
#ifdef _WIN32
  // The Windows package keeps the module and the translations beside the packer.
  if (!programFolder.empty()) candidates.push_back(programFolder / underData);
#endif
  // Two levels up from the program file: for /opt/x/bin/vokpack the search goes on below /opt/x.
  if (!programFolder.empty())
    candidates.push_back(programFolder.parent_path() / VOKPACK_DATA_DIR / "voksfx" / underData);
  candidates.push_back(installed);
  searched.clear();
  for (const fs::path& candidate : candidates) {
    // An error in the test counts as not found, and the search goes on.
    if (folder ? fs::is_directory(candidate, ec) : fs::is_regular_file(candidate, ec))
      return candidate;
    // Collects the failed places for the caller's message, with "." and ".." parts tidied away.
    // After a success it holds only those tried before the hit.
    searched += (searched.empty() ? "" : ", ") + Utf8Of(candidate.lexically_normal());
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> InstalledModule(std::string& searched) {
  return FindShared(PathOf(VOKPACK_BUILD_MODULE), "voksfx.exe", PathOf(VOKPACK_INSTALLED_MODULE),
                    false, searched);
}

std::optional<fs::path> LanguagesFolder(std::string& searched) {
  return FindShared(PathOf(VOKPACK_BUILD_LANGUAGES), "languages",
                    PathOf(VOKPACK_INSTALLED_LANGUAGES), true, searched);
}

// An empty result means a regular file, not that it may be read; only opening it shows that.
std::string WhyNotAFile(const fs::path& path) {
  std::error_code ec;
  // Follows symbolic links: a link to a file passes, and one whose target is gone counts as no
  // such file.
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return "no such file";
  if (fs::is_directory(st)) return "it is a folder";
  if (!fs::is_regular_file(st)) return "it is not a file (a device, pipe or socket)";
  return "";
}

namespace {

std::string CannotRead(const fs::path& path, const std::string& what) {
  // With what "the icon" and the path a.ico this gives "cannot read the icon a.ico"; an empty what
  // leaves no double space.
  return "cannot read " + (what.empty() ? "" : what + " ") + Utf8Of(path);
}

// Opens the file in `in`; false with a message.
bool OpenInputFile(const fs::path& path, const std::string& what, std::ifstream& in) {
  // Tested before opening, since some systems open a folder as a stream without an error, and
  // opening a pipe could wait for a writer.
  if (std::string why = WhyNotAFile(path); !why.empty()) {
    Complain(CannotRead(path, what) + ": " + why);
    return false;
  }
  // The stream need not set errno on failure. Clearing it first keeps an older error out of the
  // message, and 0 then selects the general text.
  errno = 0;
  in.open(path, std::ios::binary);
  if (!in) {
    Complain(CannotRead(path, what) + ": " +
             (errno ? std::strerror(errno) : "it cannot be opened"));
    return false;
  }
  return true;
}

}  // namespace

bool CanReadInputFile(const fs::path& path, const std::string& what) {
  // Opens the file only to find out whether that works; it closes again on return, with nothing
  // read.
  std::ifstream in;
  return OpenInputFile(path, what, in);
}

bool ReadInputFile(const fs::path& path, const std::string& what, fixture::Bytes& out) {
  const std::string prefix = CannotRead(path, what);
  std::ifstream in;
  if (!OpenInputFile(path, what, in)) return false;
  // read() keeps a failing read inside the stream's state (a stream iterator
  // lets the library's exception escape).
  out.clear();
  char chunk[65536];
  // A short last read fails but still delivers bytes, so gcount is tested as well. For 70000 bytes
  // the first round adds 65536 and the second 4464, then the loop ends. An empty file leaves out
  // empty and succeeds.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    out.insert(out.end(), chunk, chunk + in.gcount());
    if (!in) break;
  }
  // The end of the file sets other state bits; only bad means that reading itself broke down.
  if (in.bad()) {
    Complain(prefix + ": a read failed");
    return false;
  }
  return true;
}

bool ReadPasswordFile(const std::string& name, std::string& password) {
  fixture::Bytes bytes;
  if (!ReadInputFile(PathOf(name), "the password file", bytes)) return false;
  std::istringstream in(fixture::ToText(bytes));
  // Only the first line counts, without its line end. The carriage return of a Windows text file
  // would otherwise become part of the password. An empty file gives an empty password, not a
  // failure.
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

bool ParseFileAndPassword(const std::vector<std::string>& args, const std::string& command,
                          std::string& file, std::optional<std::string>& password, bool* quiet) {
  // Set by "--": after it every argument is a file name, so a name with a leading dash can be
  // given as "-- -x.exe". An empty file means none was seen yet, so the caller must pass it in
  // empty.
  bool wordsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!wordsOnly && args[i] == "--") {
      wordsOnly = true;
    } else if (wordsOnly && file.empty() && !args[i].empty()) {
      file = args[i];
    } else if (wordsOnly) {
      Complain(command + " takes one FILE");
      return false;
    } else if (quiet && (args[i] == "-q" || args[i] == "--quiet")) {
      *quiet = true;
    } else if ((args[i] == "--password" || args[i] == "--password-file") && i + 1 < args.size()) {
      std::string text;
      if (args[i] == "--password")
        text = args[++i];
      else if (!ReadPasswordFile(args[++i], text))
        return false;
      // Assigned only when an option was given, so the caller can tell an empty password from
      // none. A later option replaces an earlier one.
      password = text;
    } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
      file = args[i];
    } else {
      // Also reached by a second file name, by a password option without a value, and by -q when
      // the caller passes no quiet flag.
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
