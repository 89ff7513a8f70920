/*
 * Ranks the outcomes of a run into one exit code, turns failures into log lines and ends the
 * process when a failure is fatal. Text is formatted here and handed to the session's ui; error
 * lines pass through AppendError, which counts them in dialogErrors even when no ui is set.
 * Reports such as readError write their line and then call stop, which does not return, while
 * openError and createError come back to the caller with exitCode untouched.
 */
#include "session/ErrorReporter.hpp"

#include <cstdarg>

#include "platform/DiskFile.hpp"
#include "platform/Memory.hpp"
#include "platform/Process.hpp"
#include "session/SfxSession.hpp"
#include "ui/Messages.hpp"

namespace voksfx {
namespace {

constexpr int LogLineSize = 1024;
constexpr int ErrorMessageSize = 4096;
constexpr int RetryMessageSize = 1280;

void AppendError(const char* text) {
  SfxSession& session = Session();
  session.dialogErrors++;
  if (session.ui != nullptr) session.ui->logError(text);
}

}  // namespace

// An earlier outcome can outlast a later one: after CrcError (3) a FatalError leaves 3, whereas
// after Warning (1) it gives 2.
void ErrorReporter::record(int code) {
  switch (code) {
    case Warning:
    case UserBreak:
      if (exitCode == Success) exitCode = code;
      break;
    case FatalError:
      if (exitCode == Success || exitCode == Warning) exitCode = code;
      break;
    default:
      exitCode = code;
      break;
  }
}

// Files are closed before atFatalEnd runs, so its cleanup does not meet outputs that are still
// open. The process ends with code itself, even where record kept an earlier exitCode.
void ErrorReporter::stop(int code) {
  record(code);
  CloseAllFiles();
  if (Session().ui != nullptr) Session().ui->waitForCloseAfterFatalError();
  if (atFatalEnd != nullptr) atFatalEnd();
  EndProcess(code);
}

void ErrorReporter::memoryError() {
  // Written even after a cancel.
  LogError("%s", LoadMessage(MsgNotEnoughMemory));
  stop(MemoryError);
}

void ErrorReporter::openError(const char* name) {
  ReportErrorLine(LoadMessage(MsgCannotOpen), name);
}

void ErrorReporter::createError(const char* name) {
  ReportErrorLine(LoadMessage(MsgCannotCreate), name);
}

void ErrorReporter::readError(const char* name) {
  ReportErrorLine(LoadMessage(MsgReadError), name);
  stop(FatalError);
}

void ErrorReporter::writeError(const char* name) {
  ReportErrorLine(LoadMessage(MsgWriteError), name);
  stop(WriteError);
}

void ErrorReporter::closeError(const char*) {
  ReportErrorLine("%s", LoadMessage(MsgFileCloseError));
  stop(FatalError);
}

void ErrorReporter::seekError(const char*) { stop(FatalError); }

bool ErrorReporter::askRetryWrite(const char* name) {
  SessionUi* ui = Session().ui;
  if (ui == nullptr) return false;
  char message[RetryMessageSize];
  FormatText(message, sizeof message, LoadMessage(MsgWriteError), name);
  // Showing the prompt may change the system error, so it is saved here and put back for whoever
  // examines the failed write afterwards.
  const uint32_t lastError = LastSystemError();
  const bool retry = ui->askRetryWrite(message);
  SetLastSystemError(lastError);
  return retry;
}

void ReportErrorLine(const char* format, ...) {
  if (Session().cancelState != Running || format == nullptr || format[0] == 0) return;
  const uint32_t lastError = LastSystemError();
  char message[ErrorMessageSize];
  va_list args;
  va_start(args, format);
  FormatTextV(message, sizeof message, format, args);
  va_end(args);
  // Goes through "%s" because the finished text may itself hold percent signs, for example from a
  // file name.
  LogError("%s", message);
  if (lastError != 0) SetLastSystemError(lastError);
}

void LogLine(const char* format, ...) {
  if (format == nullptr) return;
  char text[LogLineSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  if (Session().ui != nullptr) Session().ui->logLine(text);
}

void LogText(const char* text) {
  if (text != nullptr && Session().ui != nullptr) Session().ui->logLine(text);
}

void LogError(const char* format, ...) {
  if (format == nullptr) {
    Session().dialogErrors++;
    return;
  }
  if (format[0] == 0) return;
  char text[LogLineSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  AppendError(text);
}

}  // namespace voksfx
