#pragma once
// Test and fuzz builds only: the run's fatal end (which ends the process in
// the module) throws FatalEnd instead, after every open file was closed, so
// that the test or fuzz entry gets control back and can check what is left.

#include "messages/ErrorReporter.hpp"

namespace voksfx::test {

struct FatalEnd {
  int code;  // the code the process would have ended with
};

// A run log that writes nothing, asks nothing and throws at the fatal end.
// For programs that run the lower layers without a session.
class ThrowingRunLog : public RunLog {
 public:
  bool cancelling() override { return false; }
  void logLine(const char*) override {}
  void logError(const char*) override { errorLines++; }
  void countError() override { errorLines++; }
  bool askRetryWrite(const char*) override { return false; }
  void fatalEnd() override { throw FatalEnd{Reporter().stopCode}; }

  int errorLines = 0;
};

}  // namespace voksfx::test
