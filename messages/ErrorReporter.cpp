/*
 * Turns error reports into lines of the installed run log and, for fatal errors, into the end of
 * the process. Lines that a cancel must silence pass through ReportErrorLine, which then calls
 * LogError. Fatal reports write their line before calling stop, because stop does not return. With
 * no log installed the lines are dropped, but stop still records its code and ends the process.
 */
#include "messages/ErrorReporter.hpp"

#include <cstdarg>
#include <cstring>

#include "messages/Messages.hpp"
#include "platform/DiskFile.hpp"
#include "platform/Memory.hpp"
#include "platform/Process.hpp"

namespace voksfx {
namespace {

constexpr int LogLineSize = 1024;
constexpr int ErrorMessageSize = 4096;
constexpr int RetryMessageSize = 1280;

RunLog* runLog = nullptr;

}  // namespace

void SetRunLog(RunLog* log) { runLog = log; }

ErrorReporter& Reporter() {
  static ErrorReporter reporter;
  // The comma expression installs the sink once, on the first call, after reporter has been
  // constructed.
  static const bool installed = (SetErrorSink(&reporter), true);
  (void)installed;
  return reporter;
}

void ErrorReporter::record(int code) { exitCode = RankExitCode(exitCode, code); }

void ErrorReporter::stop(int code) {
  record(code);
  stopCode = code;
  CloseAllFiles();
  if (runLog != nullptr) runLog->fatalEnd();
  EndProcess(code);
}

// Goes straight to LogError, since ReportErrorLine writes nothing while the run is cancelling.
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
  if (runLog == nullptr) return false;
  char message[RetryMessageSize];
  FormatText(message, sizeof message, LoadMessage(MsgWriteError), name);
  const uint32_t lastError = LastSystemError();
  const bool retry = runLog->askRetryWrite(message);
  // Puts back the system error code read before the question, so that asking does not change it
  // for the caller.
  SetLastSystemError(lastError);
  return retry;
}

void ReportErrorLine(const char* format, ...) {
  if ((runLog != nullptr && runLog->cancelling()) || format == nullptr || format[0] == 0) return;
  const uint32_t lastError = LastSystemError();
  char message[ErrorMessageSize];
  va_list args;
  va_start(args, format);
  FormatTextV(message, sizeof message, format, args);
  va_end(args);
  // The text is already formatted; passing it as an argument keeps a percent sign in a file name
  // from being read as a conversion.
  LogError("%s", message);
  if (lastError != 0) SetLastSystemError(lastError);
}

void LogLine(const char* format, ...) {
  if (format == nullptr) return;
  char text[LogLineSize];
  va_list args;
  va_start(args, format);
  // The line of every entry ("Extracting %s") has one name in it and nothing
  // else to format: it is put together directly, as the formatter would.
  const char* directive = std::strchr(format, '%');
  // "Extracting %s" with "a.txt" joins 11, 5 and 0 characters into 16; a second percent sign
  // leaves the line to the formatter.
  if (directive != nullptr && directive[1] == 's' && std::strchr(directive + 2, '%') == nullptr) {
    const char* name = va_arg(args, const char*);
    if (name == nullptr) name = "(null)";
    size_t length = 0;
    auto append = [&](const char* part, size_t n) {
      // One byte stays reserved for the terminator, so text beyond 1023 characters is cut.
      const size_t room = sizeof text - 1 - length;
      if (n > room) n = room;
      std::memcpy(text + length, part, n);
      length += n;
    };
    append(format, static_cast<size_t>(directive - format));
    append(name, std::strlen(name));
    append(directive + 2, std::strlen(directive + 2));
    text[length] = 0;
  } else {
    FormatTextV(text, sizeof text, format, args);
  }
  va_end(args);
  if (runLog != nullptr) runLog->logLine(text);
}

void LogText(const char* text) {
  if (text != nullptr && runLog != nullptr) runLog->logLine(text);
}

void LogError(const char* format, ...) {
  if (format == nullptr) {
    if (runLog != nullptr) runLog->countError();
    return;
  }
  // An empty format is neither written nor counted, unlike a null one.
  if (format[0] == 0) return;
  char text[LogLineSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  if (runLog != nullptr) runLog->logError(text);
}

}  // namespace voksfx
