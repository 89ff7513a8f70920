#pragma once
// Where the OS layer reports a failed file operation or an exhausted memory.
// The run's error reporter (messages/ErrorReporter) installs itself here when
// it is first used; until then a plain sink keeps the exit code and ends the
// process on a fatal failure without writing any message.

#include "platform/ExitCode.hpp"

namespace voksfx {

class ErrorSink {
 public:
  virtual ~ErrorSink() = default;

  // Ranks code into the run's exit code.
  virtual void record(int code) = 0;
  // Records code, closes every open file and ends the process with code.
  [[noreturn]] virtual void stop(int code) = 0;

  [[noreturn]] virtual void memoryError() = 0;
  virtual void openError(const char* name) = 0;
  virtual void createError(const char* name) = 0;
  [[noreturn]] virtual void readError(const char* name) = 0;
  [[noreturn]] virtual void writeError(const char* name) = 0;
  [[noreturn]] virtual void closeError(const char* name) = 0;
  [[noreturn]] virtual void seekError(const char* name) = 0;
  // Asks whether a failed write should be tried again; true for Retry.
  virtual bool askRetryWrite(const char* name) = 0;
};

// The installed sink, or the plain one.
ErrorSink& Errors();
// Installs sink (null: back to the plain one).
void SetErrorSink(ErrorSink* sink);

}  // namespace voksfx
