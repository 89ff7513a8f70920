#pragma once
// In-process extraction for the tests: a scratch folder with the archive and
// a destination, a session ui that records lines and answers prompts from
// its fields, and a run of the Extractor as the session runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/ExtractOptions.hpp"
#include "session/SessionUi.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"

namespace voksfx::test {

class ExtractUi : public SessionUi {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  // Prompt answers. A null password cancels the prompt.
  const char* password = nullptr;
  OverwriteAnswer overwrite = OverwriteAnswer::Skip;
  std::string renameTo;
  // What Yes to All / No to All do: remember the answer for the run.
  bool rememberAnswer = false;
  int passwordPrompts = 0;
  int overwritePrompts = 0;

  void logLine(const char* text) override { lines.push_back(text); }
  void logError(const char* text) override { errors.push_back(text); }
  bool askPassword(char* buffer, int size, const char* fileName) override;
  int askNextVolume(char*) override { return 0; }
  OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) override;
  bool askRetryWrite(const char*) override { return false; }

  bool hasError(const std::string& text) const;
  bool hasLine(const std::string& text) const;
};

// Puts the process-wide session back to the state of a fresh run.
void ResetSession();

class ExtractTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes bytes as the archive file (behind prefix) and extracts it into
  // dest, as the session does. Returns the exit code of the run (the
  // user-break rule of the shutdown applied).
  int Extract(const fixture::Bytes& archive, const fixture::Bytes& prefix = {},
              bool testOnly = false);
  // Path of an output below dest ('\' in name as separator).
  std::filesystem::path Out(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::string Contents(const std::string& name) const;
  void WriteDestFile(const std::string& name, const std::string& contents);
  // Files and folders anywhere below root, relative, sorted ('/' separators).
  std::vector<std::string> Tree() const;

  std::filesystem::path root;
  std::filesystem::path dest;
  std::filesystem::path archivePath;
  // Where Extract runs (the current folder); dest when empty.
  std::filesystem::path extractIn;
  ExtractUi ui;
};

}  // namespace voksfx::test
