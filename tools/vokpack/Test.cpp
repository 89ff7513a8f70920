// vokpack test: every header and every CRC checked by the module's own reader
// and extractor in test-only mode; the exit code is the module's.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Format.hpp"
#include "extract/Extractor.hpp"
#include "platform/Console.hpp"
#include "platform/ExitCode.hpp"
#include "session/ConsoleUi.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "tools/fixture/MessageBlock.hpp"
#include "tools/fixture/Names.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

namespace {

// Whether the archive marker lies where the module looks for it.
bool MarkerInReach(const std::string& file) {
  std::ifstream in(PathOf(file), std::ios::binary);
  std::vector<char> head(fixture::kMarkerSearchLimit + kMarkerSize);
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  return std::search(head.begin(), head.end(), std::begin(kMarker), std::end(kMarker)) !=
         head.end();
}

void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

int Test(const std::vector<std::string>& args) {
  std::string file;
  std::optional<std::string> password;
  bool quiet = false;
  if (!ParseFileAndPassword(args, "test", file, password, &quiet)) return kUsage;
  // A device or pipe is not opened (a pipe would wait for a writer); the
  // code is the module's for a file it cannot open.
  std::error_code ec;
  const fs::file_status st = fs::status(PathOf(file), ec);
  if (fs::exists(st) && !fs::is_directory(st) && !fs::is_regular_file(st)) {
    Complain("cannot open " + file + ": " + WhyNotAFile(PathOf(file)));
    return int(ExitCode::OpenError);
  }
  // The module's run ends without a word on a file without an archive.
  if (fs::is_regular_file(st) && !MarkerInReach(file))
    Complain(file +
             ": this file holds no archive where the module looks for one (no archive "
             "marker in its first 524,279 bytes)");
  ConsoleAnswers answers;
  if (password) {
    answers.hasPassword = true;
    answers.password = *password;
    Wipe(*password);
  }

  // Volumes are followed under the names the module computes; a missing one
  // is not asked for again (the next-volume answer is to cancel).
  ConsoleUi ui(answers);
  Wipe(answers.password);
  if (!quiet && IsTerminal(stderr)) ui.showProgressOn(stderr, "vokpack: testing");
  SfxSession& session = Session();
  session.ui = &ui;
  SetPollImmediate(true);
  {
    ExtractOptions options;
    std::strcpy(options.command, "X");
    // On Windows the name is opened by its 16-bit form; elsewhere by the bytes given.
    std::u16string wide;
#ifdef _WIN32
    if (fixture::Utf8ToUtf16Strict(file, wide) && fixture::IsAscii(wide)) wide.clear();
#endif
    options.archiveNames = {ExtractOptions::ArchiveName{file, wide}};
    options.testOnly = true;
    Extractor extractor;
    extractor.run(options);
  }
  // The module's shutdown: the password is wiped, and a cancelled prompt
  // turns success into a user break.
  int code = FinishSession();
  session.ui = nullptr;
  return code;
}

}  // namespace voksfx::vokpack
