#include "session/ConsoleUi.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Console.hpp"
#include "platform/Process.hpp"

namespace voksfx {

bool ParseReplaceAnswer(const char* value, OverwriteAnswer& answer) {
  static const struct {
    const char* name;
    OverwriteAnswer answer;
  } names[] = {{"yes", OverwriteAnswer::Replace},
               {"no", OverwriteAnswer::Skip},
               {"all", OverwriteAnswer::ReplaceAll},
               {"none", OverwriteAnswer::SkipAll},
               {"cancel", OverwriteAnswer::Cancel}};
  for (const auto& entry : names) {
    if (std::strcmp(value, entry.name) == 0) {
      answer = entry.answer;
      return true;
    }
  }
  return false;
}

bool ConsoleAnswers::setReplace(const char* value) { return ParseReplaceAnswer(value, replace); }

bool ConsoleAnswers::setLicense(const char* value) {
  if (std::strcmp(value, "accept") == 0 || std::strcmp(value, "decline") == 0) {
    acceptLicense = value[0] == 'a';
    return true;
  }
  return false;
}

bool ConsoleAnswers::setQuestion(const char* value) {
  if (std::strcmp(value, "yes") == 0 || std::strcmp(value, "no") == 0) {
    answerYes = value[0] == 'y';
    return true;
  }
  return false;
}

void ConsoleAnswers::setNextVolume(const char* value) {
  nextVolume = std::strcmp(value, "cancel") == 0 ? "" : value;
}

void ConsoleAnswers::setPassword(const char* value) {
  hasPassword = true;
  password = value;
}

ConsoleUi::ConsoleUi(const ConsoleAnswers& answers, FILE* out, FILE* err)
    : answers(answers), out(out), err(err), flushEachLine(IsTerminal(out)) {
  // Both streams are fully buffered. The Windows C runtime leaves a stream
  // to a console (or any character device) unbuffered and then writes text
  // character by character, one system call each: with thousands of files,
  // the log cost more than the unpacking. Normal lines into a file or pipe
  // are collected (one write per buffer instead of one a line; the GNU C
  // library takes the file system's block size for it whatever size is
  // asked); on a terminal each line is shown at once.
  std::setvbuf(out, nullptr, _IOFBF, flushEachLine ? 4096 : 65536);
  std::setvbuf(err, nullptr, _IOFBF, 4096);
}

ConsoleUi::~ConsoleUi() {
  // The answers may hold a password.
  std::fill(answers.password.begin(), answers.password.end(), '\0');
  // The log lines tell how the run ended; the progress line goes.
  if (meter) meter->clear();
  std::fflush(out);
}

void ConsoleUi::showProgressOn(FILE* terminal, const char* label) {
  meter = std::make_unique<ProgressMeter>(terminal, terminal != nullptr, label);
}

void ConsoleUi::showProgress(int64_t total, int64_t done) {
  if (meter && total > 0 && done >= 0)
    meter->update(static_cast<uint64_t>(done), static_cast<uint64_t>(total), TickCount());
}

void ConsoleUi::logLine(const char* text) {
  if (meter) meter->clear();
  // The line goes in as one piece with its line break: Wine's C runtime
  // writes out the buffer at a line break put by itself. Log lines are
  // formatted into 1024 bytes, so they fit here without an allocation.
  char line[1026];
  const size_t length = std::strlen(text);
  if (length + 2 <= sizeof line) {
    std::memcpy(line, text, length);
    line[length] = '\n';
    line[length + 1] = 0;
    std::fputs(line, out);
  } else {
    std::fputs((std::string(text) + '\n').c_str(), out);
  }
  if (flushEachLine) std::fflush(out);
}

void ConsoleUi::flushLog() { std::fflush(out); }

void ConsoleUi::logError(const char* text) {
  if (meter) meter->clear();
  // The normal lines before it come first, also where both streams go to
  // one file.
  flushLog();
  std::fputs(text, err);
  std::fputc('\n', err);
  std::fflush(err);
}

void ConsoleUi::waitForCloseAfterFatalError() { flushLog(); }

bool ConsoleUi::askPassword(char* buffer, int size, const char*) {
  flushLog();
  if (size <= 0) return false;
  if (!answers.hasPassword) {
    buffer[0] = 0;
    return false;  // as a cancelled prompt
  }
  size_t n = answers.password.size();
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, answers.password.data(), n);
  buffer[n] = 0;
  return true;
}

int ConsoleUi::askNextVolume(char* buffer) {
  flushLog();
  // The one answer is given once: a prompt that comes back means that the
  // path did not serve (missing, a folder, no volume), and giving it again
  // would ask for ever.
  if (answers.nextVolume.empty() || nextVolumeGiven) return 0;
  nextVolumeGiven = true;
  const size_t n = answers.nextVolume.size();
  if (n > 1023) return 0;  // does not fit the 1024-byte name buffer
  std::memcpy(buffer, answers.nextVolume.c_str(), n + 1);
  return 1;
}

OverwriteAnswer ConsoleUi::askOverwrite(char*, uint32_t, uint32_t) {
  flushLog();
  return answers.replace;
}

// The console cannot free disk space: a write error is not retried.
bool ConsoleUi::askRetryWrite(const char* message) {
  // The question is shown like an error line, with the answer given.
  flushLog();
  const bool retry = answers.retryWrites > 0;
  if (retry) answers.retryWrites--;
  std::fprintf(err, "%s [%s]\n", message, retry ? "Retry" : "Cancel");
  std::fflush(err);
  return retry;
}

bool ConsoleUi::askLicense(const char*, const char*) {
  flushLog();
  return answers.acceptLicense;
}

bool ConsoleUi::askYesNo(const char*, const char*) {
  flushLog();
  return answers.answerYes;
}

}  // namespace voksfx
