// voksfx-headless: the installer session without a window. See --help.

#include <cstdio>
#include <string>

#include "crypt/Wipe.hpp"
#include "platform/Console.hpp"
#include "platform/Process.hpp"
#include "session/ConsoleUi.hpp"
#include "session/HeadlessOptions.hpp"
#include "session/HeadlessRun.hpp"

// Parses the options, copies them into the fixed answers of a ConsoleUi and runs the session with
// it.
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
  voksfx::ConsoleAnswers answers;
  answers.hasPassword = options.hasPassword;
  answers.password = options.password;
  // Wiped by hand as soon as answers holds the text: main leaves through EndProcess, so the
  // destructor of options, which would wipe it too, is not reached.
  options.WipePassword();
  answers.replace = options.replace;
  answers.nextVolume = options.nextVolumeCancel ? std::string() : options.nextVolume;
  answers.acceptLicense = options.licenseAccept;
  answers.answerYes = options.tempAnswerYes;
  answers.retryWrites = options.retryWrites;
  int code;
  {
    voksfx::ConsoleUi ui(answers);
    if (!options.quiet && voksfx::IsTerminal(stderr)) ui.showProgressOn(stderr, "extracting");
    // Must follow the construction of ui, which keeps its own ConsoleAnswers.
    voksfx::WipeMemory(answers.password.data(), answers.password.size());
    code = voksfx::RunHeadless(options, ui);
  }
  // The inner scope has closed by now, so the ui's destructor has run before the process ends.
  voksfx::EndProcess(code);
}
