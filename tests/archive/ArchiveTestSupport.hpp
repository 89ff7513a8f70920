#pragma once
// Shared pieces of the archive suites: a user interface that records lines
// and answers prompts from fixed answers, a fresh session per test, and a
// scratch folder for archive files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "session/SessionUi.hpp"
#include "session/SfxSession.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/lz/LzCompressor.hpp"

namespace voksfx::test {

using fixture::Bytes;
using fixture::ToBytes;

class ArchiveUi : public SessionUi {
 public:
  void logLine(const char* text) override { lines.emplace_back(text); }
  void logError(const char* text) override {
    errors.emplace_back(text);
    std::fprintf(stderr, "%s\n", text);  // seen by death tests
  }
  bool askPassword(char* buffer, int size, const char* fileName) override {
    ++passwordPrompts;
    if (!hasPassword) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", password.c_str());
    return true;
  }
  int askNextVolume(char* buffer) override {
    volumePrompts.emplace_back(buffer);
    if (nextVolumes.empty()) return 0;
    std::snprintf(buffer, 1024, "%s", nextVolumes.front().c_str());
    nextVolumes.pop_front();
    return 1;
  }
  OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override { return OverwriteAnswer::Skip; }
  bool askRetryWrite(const char*) override { return false; }

  // Every line and error line, for checks that no secret was shown.
  std::string allText() const {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    for (const auto& e : errors) text += e + "\n";
    for (const auto& v : volumePrompts) text += v + "\n";
    return text;
  }

  std::vector<std::string> lines;
  std::vector<std::string> errors;
  std::vector<std::string> volumePrompts;
  std::deque<std::string> nextVolumes;
  bool hasPassword = false;
  std::string password;
  int passwordPrompts = 0;
};

// Packs entry data with the LZ compressor (method '3'); one compressor per
// archive, so that solid entries continue its state.
class LzPacker : public fixture::StreamPacker {
 public:
  uint8_t method() const override { return MethodNormal; }
  bool pack(const Bytes& data, bool solid, uint8_t, Bytes& out) override {
    out.clear();
    return compressor.compress(data.data(), data.size(), solid, out);
  }

 private:
  lz::LzCompressor compressor{3};
};

// Encrypts data and headers of every entry with password; one header salt
// for the whole archive spares key derivations.
inline void EncryptEverything(fixture::ArchiveBuilder& b, uint8_t version,
                              const std::string& password) {
  b.version = version;
  b.setPassword(password);
  b.encryptHeaders(version);
  b.saltPerHeader = false;
}

// Each test starts with a clean session that talks to its own ArchiveUi,
// and gets a scratch folder that is removed afterwards.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxSession& s = Session();
    s.errors.reset();
    s.cancelState = Running;
    s.dialogErrors = 0;
    std::memset(s.password, 0, sizeof(s.password));
    s.ui = &ui;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Unique per run: the same suites run at once in other builds (and under Wine).
    folder = std::filesystem::temp_directory_path() /
             (std::string("voksfx-") + info->test_suite_name() + "-" + info->name() + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    Session().ui = nullptr;
    std::memset(Session().password, 0, sizeof(Session().password));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Writes bytes into the scratch folder; returns the file's path.
  std::string writeFile(const std::string& name, const Bytes& bytes) {
    const std::string path = (folder / name).string();
    EXPECT_TRUE(fixture::WriteFileBytes(path, bytes)) << path;
    return path;
  }
  int exitCode() const { return Session().errors.exitCode; }
  // The session forgets the password, so the next encrypted archive asks again.
  void forgetPassword() {
    std::memset(Session().password, 0, sizeof(Session().password));
    ui.passwordPrompts = 0;
  }

  ArchiveUi ui;
  std::filesystem::path folder;
};

}  // namespace voksfx::test
