#include "extract/tests/ExtractFixture.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "extract/Extractor.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Process.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx::test {

namespace fs = std::filesystem;

bool ExtractUi::askPassword(char* buffer, int size, const char*) {
  ++passwordPrompts;
  if (!password) return false;
  std::snprintf(buffer, size, "%s", password);
  return true;
}

OverwriteAnswer ExtractUi::askOverwrite(char* name, uint32_t, uint32_t) {
  ++overwritePrompts;
  if (overwrite == OverwriteAnswer::Rename) {
    // A new name that exists too is asked about again: the second question
    // keeps the file, so a test can never loop on its fixed answer.
    if (overwritePrompts > 1) return OverwriteAnswer::Skip;
    std::snprintf(name, 1024, "%s", renameTo.c_str());
  }
  if (rememberAnswer && overwrite == OverwriteAnswer::Replace) Session().overwriteAll = true;
  if (rememberAnswer && overwrite == OverwriteAnswer::Skip) Session().skipExisting = true;
  return overwrite;
}

bool ExtractUi::hasError(const std::string& text) const {
  return std::find(errors.begin(), errors.end(), text) != errors.end();
}

bool ExtractUi::hasLine(const std::string& text) const {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void ResetSession() {
  SfxSession& s = Session();
  s.errors.reset();
  s.cancelState = Running;
  s.dialogErrors = 0;
  std::memset(s.password, 0, sizeof(s.password));
  s.overwriteAll = false;
  s.skipExisting = false;
  s.ui = nullptr;
  SetPollImmediate(true);
}

void ExtractTest::SetUp() {
  static std::atomic<int> counter{0};
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // The clock stamp keeps the folder apart from the same suite run at the
  // same time by other builds (under Wine they share one temporary folder).
  static const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string leaf = std::string("voksfx-extract-") + info->name() + "-" + std::to_string(stamp) +
                     "-" + std::to_string(counter++);
  for (char& c : leaf) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  }
  root = fs::temp_directory_path() / leaf;
  std::error_code ec;
  fs::remove_all(root, ec);
  // The destination lies three levels down, so that anything written above
  // it still lands inside root, where Tree() sees it.
  dest = root / "x" / "y" / "out";
  fs::create_directories(dest);
  archivePath = root / "archive.vok";
  ResetSession();
  Session().ui = &ui;
}

void ExtractTest::TearDown() {
  ResetSession();
  std::error_code ec;
  // The walks stop at the first entry they cannot step past (under Wine a
  // name like "a:s" reads as a path on drive A), instead of trying it again.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  ec.clear();
  fs::remove_all(root, ec);
}

int ExtractTest::Extract(const fixture::Bytes& archive, const fixture::Bytes& prefix,
                         bool testOnly) {
  fixture::Bytes file = prefix;
  file.insert(file.end(), archive.begin(), archive.end());
  EXPECT_TRUE(fixture::WriteFileBytes(archivePath.string(), file));
  char previous[1024] = {};
  GetCurrentFolder(previous, sizeof(previous));
  EXPECT_TRUE(SetCurrentFolder((extractIn.empty() ? dest : extractIn).string().c_str()));
  SfxSession& s = Session();
  s.errors.reset();
  {
    ExtractOptions options;
    options.archiveNames = {ExtractOptions::ArchiveName{archivePath.string(), {}}};
    options.testOnly = testOnly;
    Extractor extractor;
    extractor.run(options);
  }
  SetCurrentFolder(previous);
  if (s.errors.exitCode == Success && s.cancelState != Running) s.errors.record(UserBreak);
  return s.errors.exitCode;
}

fs::path ExtractTest::Out(const std::string& name) const {
  std::string relative = name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return dest / fs::u8path(relative);
}

bool ExtractTest::Exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(Out(name), ec);
}

std::string ExtractTest::Contents(const std::string& name) const {
  std::ifstream in(Out(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExtractTest::WriteDestFile(const std::string& name, const std::string& contents) {
  fs::path p = Out(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
}

std::vector<std::string> ExtractTest::Tree() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    std::u8string u8 = fs::relative(it->path(), root, ignored).generic_u8string();
    std::string relative(u8.begin(), u8.end());
    if (relative != "archive.vok") names.push_back(relative);
  }
  if (ec) names.push_back("(walk stopped: " + ec.message() + ")");
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace voksfx::test
