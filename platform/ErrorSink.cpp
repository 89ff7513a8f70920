#include "platform/ErrorSink.hpp"

#include "platform/DiskFile.hpp"
#include "platform/Installed.hpp"
#include "platform/Process.hpp"

namespace voksfx {
namespace {

// Used before the run's reporter exists: the ranking is kept so that a
// program without messages still ends with the right code.
class PlainSink final : public ErrorSink {
 public:
  void record(int code) override { exitCode = RankExitCode(exitCode, code); }
  [[noreturn]] void stop(int code) override {
    record(code);
    CloseAllFiles();
    EndProcess(code);
  }
  [[noreturn]] void memoryError() override { stop(MemoryError); }
  void openError(const char*) override {}
  void createError(const char*) override {}
  [[noreturn]] void readError(const char*) override { stop(FatalError); }
  [[noreturn]] void writeError(const char*) override { stop(WriteError); }
  [[noreturn]] void closeError(const char*) override { stop(FatalError); }
  [[noreturn]] void seekError(const char*) override { stop(FatalError); }
  bool askRetryWrite(const char*) override { return false; }

 private:
  int exitCode = Success;
};

Installed<ErrorSink, PlainSink> sink;

}  // namespace

ErrorSink& Errors() { return sink.get(); }

void SetErrorSink(ErrorSink* implementation) { sink.set(implementation); }

}  // namespace voksfx
