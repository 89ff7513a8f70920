// vokpack test: every header and every CRC checked by the module's own reader
// and extractor in test-only mode; the exit code is the module's.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "extract/Extractor.hpp"
#include "platform/Console.hpp"
#include "session/ConsoleUi.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "tools/fixture/Names.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace voksfx::vokpack {

namespace {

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
