// voksfx-headless: the installer session without a window. See --help.

#include <cstdio>
#include <string>

#include "crypt/Wipe.hpp"
#include "platform/Console.hpp"
#include "platform/Process.hpp"
#include "session/ConsoleUi.hpp"
#include "session/HeadlessOptions.hpp"
#include "session/HeadlessRun.hpp"

namespace {

using voksfx::ConsoleAnswers;

// The console answers, with one change: the next-volume answer is given once
// per run. A fixed answer given again would either retry a file that just
// failed to open or reopen the same volume, forever.
class HeadlessUi : public voksfx::ConsoleUi {
 public:
  using ConsoleUi::ConsoleUi;
  int askNextVolume(char* buffer) override {
    if (nextVolumeUsed) return 0;
    nextVolumeUsed = true;
    return ConsoleUi::askNextVolume(buffer);
  }

 private:
  bool nextVolumeUsed = false;
};

ConsoleAnswers::Replace ToConsole(voksfx::ReplaceAnswer answer) {
  switch (answer) {
    case voksfx::ReplaceAnswer::Yes:
      return ConsoleAnswers::Replace::Yes;
    case voksfx::ReplaceAnswer::All:
      return ConsoleAnswers::Replace::All;
    case voksfx::ReplaceAnswer::None:
      return ConsoleAnswers::Replace::None;
    case voksfx::ReplaceAnswer::Cancel:
      return ConsoleAnswers::Replace::Cancel;
    case voksfx::ReplaceAnswer::No:
      break;
  }
  return ConsoleAnswers::Replace::No;
}

}  // namespace

int main(int argc, char** argv) {
  voksfx::HeadlessOptions options;
  std::string error;
  if (!voksfx::ParseHeadlessArgs(argc, argv, options, error)) {
    std::fprintf(stderr, "voksfx-headless: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options.version) {
    std::printf("voksfx-headless %s\n", VOKSFX_VERSION);
    return 0;
  }
  if (options.help) {
    std::fputs(voksfx::HeadlessUsage(), stdout);
    return 0;
  }
  ConsoleAnswers answers;
  answers.hasPassword = options.hasPassword;
  answers.password = options.password;
  options.WipePassword();
  answers.replace = ToConsole(options.replace);
  answers.nextVolume = options.nextVolumeCancel ? std::string() : options.nextVolume;
  answers.acceptLicense = options.licenseAccept;
  answers.answerYes = options.tempAnswerYes;
  answers.retryWrites = options.retryWrites;
  int code;
  {
    HeadlessUi ui(answers);
    if (!options.quiet && voksfx::IsTerminal(stderr)) ui.showProgressOn(stderr, "extracting");
    voksfx::WipeMemory(answers.password.data(), answers.password.size());
    code = voksfx::RunHeadless(options, ui);
  }
  voksfx::EndProcess(code);
}
