// Whole runs of the session (comment, extraction, shutdown) with one failing
// system call: for each kind of failure the n-th call of that kind fails, for
// a sweep of n across the run. Each run must end the way its kind of failure
// ends a run, with its message and exit code, and leave behind only files
// that are complete. Each archive is swept twice: into an empty destination
// and as an update, over an older version of its files that every run
// replaces; an update must leave each file complete, old or new, and none
// missing. A fatal end returns here as FatalEnd, after the run has
// closed (and removed) its files; the sanitizers of the host build check that
// nothing crashes and, at the end of the program, that nothing leaked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/DiskFile.hpp"
#include "platform/Process.hpp"
#include "platform/faults/FaultInjection.hpp"
#include "session/ConsoleUi.hpp"
#include "session/HeadlessOptions.hpp"
#include "session/HeadlessRun.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/FatalReturn.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/SaltSource.hpp"
#include "tools/fixture/StreamPacker.hpp"
#include "tools/fixture/VolumeNames.hpp"
#include "tools/ppm/PpmCompressor.hpp"

namespace voksfx {
namespace {

namespace fs = std::filesystem;
using faults::FaultInjection;
using faults::FaultKind;
using fixture::Bytes;
using test::FatalEnd;

// A session ui that records its lines and throws at the fatal end.
class FaultUi : public SessionUi {
 public:
  void logLine(const char*) override {}
  void logError(const char* text) override { errors.push_back(text); }
  void waitForCloseAfterFatalError() override { throw FatalEnd{Session().errors.stopCode}; }
  bool askPassword(char* buffer, int size, const char*) override {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", "fault pw");
    return true;
  }
  int askNextVolume(char*) override { return 0; }
  OverwriteAnswer askOverwrite(char*, uint32_t, uint32_t) override {
    return OverwriteAnswer::Replace;
  }
  bool askRetryWrite(const char* message) override {
    retryQuestions.push_back(message);
    if (retries == 0) return false;
    retries--;
    return true;
  }

  std::vector<std::string> errors;
  std::vector<std::string> retryQuestions;
  int retries = 0;
};

// The same, on the console the headless program uses: its answers come from
// the options (--retry-write), and it throws at the fatal end.
class FaultConsoleUi : public ConsoleUi {
 public:
  explicit FaultConsoleUi(const ConsoleAnswers& answers, FILE* err)
      : ConsoleUi(answers, stdout, err) {}
  void logLine(const char*) override {}
  void waitForCloseAfterFatalError() override { throw FatalEnd{Session().errors.stopCode}; }
};

std::string TextData(size_t size, unsigned seed) {
  static const char* const words[] = {"archive ", "volume ",  "header ", "stream ", "window ",
                                      "filter ",  "session ", "folder ", "reader ", "\r\n"};
  std::string text;
  unsigned x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 10];
  }
  text.resize(size);
  return text;
}

std::string NoiseData(size_t size, unsigned seed) {
  std::string data(size, 0);
  unsigned x = seed;
  for (char& c : data) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

struct Fixture {
  std::string name;
  std::vector<Bytes> volumes;                // one for a single-volume archive
  std::map<std::string, std::string> files;  // path below dest ('/') -> contents
  // The older version of the same files, which an update replaces.
  std::map<std::string, std::string> oldFiles;
};

// The files every archive holds: a folder, text that packs well, bytes that
// do not, and one file large enough for several reads and writes.
std::vector<std::pair<std::string, std::string>> Contents() {
  return {{"docs/readme.txt", TextData(40000, 1)},
          {"docs/empty.txt", ""},
          {"data.bin", NoiseData(150000, 2)},
          {"notes.txt", TextData(3000, 3)}};
}

std::map<std::string, std::string> OldContents() {
  return {{"docs/readme.txt", TextData(35000, 11)},
          {"docs/empty.txt", "not empty before"},
          {"data.bin", NoiseData(120000, 12)},
          {"notes.txt", TextData(5000, 13)}};
}

// The name the run gives a file in its messages.
std::string MessageName(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

Fixture Build(const std::string& name) {
  fixture::ArchiveBuilder b;
  b.setSalts(fixture::SaltSource(7));
  b.saltPerHeader = false;
  b.setComment(fixture::ToBytes("Title=Fault sweep\r\n"));
  std::string error;
  uint64_t volumeSize = 0;
  if (name == "lz") {
    b.setPacker(fixture::MakeStreamPacker(3, error, FilterChoice::None(), nullptr, false));
  } else if (name == "ppm") {
    static PpmSettings ppm{6, 1};
    b.setPacker(fixture::MakeStreamPacker(3, error, FilterChoice::None(), &ppm));
    b.version = 29;
  } else if (name == "encrypted") {
    b.setPacker(fixture::MakeStreamPacker(3, error, FilterChoice::None(), nullptr, false));
    b.setPassword("fault pw");
    b.encryptHeaders(36);
    b.version = 36;
  } else if (name == "volumes") {
    volumeSize = 50000;
  }
  b.addDirectory("docs");
  Fixture f;
  f.name = name;
  f.oldFiles = OldContents();
  for (const auto& [path, data] : Contents()) {
    b.addFile(path, fixture::ToBytes(data));
    f.files[path] = data;
  }
  if (volumeSize != 0)
    f.volumes = b.buildVolumes(volumeSize);
  else
    f.volumes = {b.build()};
  EXPECT_FALSE(f.volumes.empty() || f.volumes[0].empty()) << name << ": " << b.error();
  return f;
}

struct Outcome {
  int code = 0;
  bool fatal = false;
  std::vector<std::string> errors;
  std::vector<std::string> retryQuestions;
  // Files below dest ('/' separators) and their contents; folders end with '/'.
  std::map<std::string, std::string> tree;
  // Names and sizes only, for messages.
  std::string listing() const {
    std::string text;
    for (const auto& [path, contents] : tree)
      text += " " + path + "(" + std::to_string(contents.size()) + ")";
    return text;
  }
  std::string archivePath;
};

class Sweep {
 public:
  Sweep(const Fixture& fixture, bool update) : fixture(fixture), update(update) {
    work = scratch.path();
    const std::string first = scratch.file("sweep.vok");
    if (fixture.volumes.size() == 1) {
      EXPECT_TRUE(fixture::WriteFileBytes(first, fixture.volumes[0]));
      volumeNames = {first};
    } else {
      volumeNames = fixture::WriteVolumeFiles(first, fixture.volumes, false);
      EXPECT_EQ(volumeNames.size(), fixture.volumes.size());
    }
  }

  // One whole run; arm (if given) sets up the injection before it starts.
  template <typename Arm>
  Outcome run(Arm arm, int retries = 0, int* callsOut = nullptr,
              FaultKind counted = FaultKind::Count) {
    const fs::path dest = fs::path(work) / "dest";
    std::error_code ec;
    fs::remove_all(dest, ec);
    if (update) {
      for (const auto& [path, contents] : fixture.oldFiles) {
        fs::create_directories((dest / path).parent_path());
        EXPECT_TRUE(test::WriteWholeFile((dest / path).string(), contents));
      }
    }
    char previous[1024] = {};
    GetCurrentFolder(previous, sizeof previous);

    Outcome outcome;
    outcome.archivePath = volumeNames[0];
    FaultUi ui;
    ui.retries = retries;
    ResetRun();
    HeadlessOptions options;
    options.moduleFile = volumeNames[0];
    options.hasDest = true;
    options.dest = dest.string();
    options.noRun = true;
    {
      FaultInjection injection;
      arm(injection);
      try {
        outcome.code = RunHeadless(options, ui);
      } catch (const FatalEnd& end) {
        outcome.fatal = true;
        outcome.code = end.code;
      }
      if (callsOut != nullptr) *callsOut = injection.calls(counted);
    }
    if (outcome.fatal) {
      // What the module does after the user closed the dialog.
      FinishSession();
      Session().ui = nullptr;
    }
    SetCurrentFolder(previous);
    EXPECT_EQ(OpenFileCount(), 0) << "files left open";
    outcome.errors = ui.errors;
    outcome.retryQuestions = ui.retryQuestions;
    outcome.tree = Tree(dest);
    return outcome;
  }

  // Calls of kind made by the first step of a run, the look for a message
  // block in the module file: it reads with reporting off, so its failures
  // only mean that the built-in messages serve.
  int messageBlockCalls(FaultKind kind) {
    MessageTable table;
    FaultInjection injection;
    LoadMessageTable(table, volumeNames[0].c_str());
    return injection.calls(kind);
  }

  int countCalls(FaultKind kind) {
    int calls = 0;
    Outcome clean = run([](FaultInjection&) {}, 0, &calls, kind);
    EXPECT_EQ(clean.code, 0) << fixture.name;
    EXPECT_FALSE(clean.fatal);
    EXPECT_TRUE(clean.errors.empty()) << fixture.name << ": " << clean.errors[0];
    EXPECT_TRUE(clean.tree == Complete()) << fixture.name << ":" << clean.listing();
    return calls;
  }

  // The tree of a complete extraction.
  std::map<std::string, std::string> Complete() const {
    std::map<std::string, std::string> tree = fixture.files;
    tree["docs/"] = "";
    return tree;
  }

  // Every file left behind is one of the archive's, complete; nothing else
  // is there (folders of the archive may be). In an update each file is the
  // new or the old one, and none is missing.
  void ExpectOnlyCompleteFiles(const Outcome& o, const std::string& where) const {
    for (const auto& [path, contents] : o.tree) {
      if (path == "docs/") continue;
      auto it = fixture.files.find(path);
      if (it == fixture.files.end()) {
        ADD_FAILURE() << where << ": unexpected " << path;
      } else if (contents != it->second && !(update && contents == fixture.oldFiles.at(path))) {
        ADD_FAILURE() << where << ": " << path << " is incomplete (" << contents.size() << " of "
                      << it->second.size() << " bytes)";
      }
    }
    if (!update) return;
    for (const auto& [path, contents] : fixture.oldFiles) {
      if (o.tree.count(path) == 0) ADD_FAILURE() << where << ": " << path << " is missing";
    }
  }

  const Fixture& fixture;
  const bool update;
  test::ScratchFolder scratch;
  std::string work;
  std::vector<std::string> volumeNames;

 private:
  static void ResetRun() {
    SfxSession& s = Session();
    s.errors.reset();
    s.cancelState = Running;
    s.dialogErrors = 0;
    std::memset(s.password, 0, sizeof s.password);
    s.overwriteAll = false;
    s.skipExisting = false;
    ResetPollCancel();
  }

  static std::map<std::string, std::string> Tree(const fs::path& dest) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dest, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string relative = fs::relative(it->path(), dest).generic_string();
      if (it->is_directory())
        tree[relative + "/"] = "";
      else
        tree[relative] = test::ReadWholeFile(it->path().string());
    }
    return tree;
  }
};

// Points of a sweep over calls 1..n: all of them while few, else the first
// ones, the last ones and evenly spread ones between.
std::vector<int> SweepPoints(int n) {
  std::set<int> points;
  constexpr int kAll = 40;
  if (n <= kAll) {
    for (int i = 1; i <= n; i++) points.insert(i);
  } else {
    for (int i = 1; i <= 12; i++) points.insert(i);
    for (int i = n - 5; i <= n; i++) points.insert(i);
    for (int i = 0; i < 22; i++) points.insert(13 + static_cast<int>((int64_t{n - 19} * i) / 22));
  }
  return {points.begin(), points.end()};
}

bool HasError(const Outcome& o, const std::string& text) {
  return std::find(o.errors.begin(), o.errors.end(), text) != o.errors.end();
}

bool HasErrorStarting(const Outcome& o, const std::string& start) {
  for (const std::string& e : o.errors)
    if (e.compare(0, start.size(), start) == 0) return true;
  return false;
}

// The code and the error lines, names left out.
std::string Label(const Outcome& o) {
  std::string label = std::to_string(o.code);
  for (const std::string& e : o.errors) {
    std::string text = e;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) text = text.substr(0, slash) + "...";
    label += " \"" + text + "\"";
  }
  return label;
}

std::string Describe(const Outcome& o) {
  std::string text = "code " + std::to_string(o.code) + (o.fatal ? " (fatal)" : "");
  for (const std::string& e : o.errors) text += "\n  " + e;
  return text;
}

// Checks one faulted run against what its kind must lead to. Returns a short
// label of the outcome for the summary.
std::string CheckOutcome(const Sweep& sweep, FaultKind kind, const Outcome& o,
                         const std::string& where, bool inMessageBlock) {
  sweep.ExpectOnlyCompleteFiles(o, where);
  const bool complete = o.tree == sweep.Complete();
  if (inMessageBlock) {
    EXPECT_FALSE(o.fatal) << where << ": " << Describe(o);
    EXPECT_EQ(o.code, Success) << where << ": " << Describe(o);
    EXPECT_TRUE(o.errors.empty()) << where << ": " << Describe(o);
    EXPECT_TRUE(complete) << where << ":" << o.listing();
    return "0 silent (message block lookup), complete";
  }
  switch (kind) {
    case FaultKind::Allocation:
      // Every allocation that fails ends the run as out of memory, unless
      // the run can do without it (the copy of the comment).
      if (o.fatal) {
        EXPECT_EQ(o.code, MemoryError) << where << ": " << Describe(o);
        EXPECT_TRUE(HasError(o, "Not enough memory")) << where << ": " << Describe(o);
        return "8 Not enough memory";
      }
      EXPECT_EQ(o.code, Success) << where << ": " << Describe(o);
      EXPECT_TRUE(complete) << where;
      return "0 complete";
    case FaultKind::Read:
      EXPECT_TRUE(o.fatal) << where << ": " << Describe(o);
      EXPECT_EQ(o.code, FatalError) << where;
      EXPECT_TRUE(HasErrorStarting(o, "Read error in the file ")) << where << ": " << Describe(o);
      return "2 Read error";
    case FaultKind::Seek:
      if (!o.fatal) {
        // Giving an output file its length ahead of the data is only an
        // optimisation: its seek fails silently and the data follow as usual.
        EXPECT_EQ(o.code, Success) << where << ": " << Describe(o);
        EXPECT_TRUE(o.errors.empty()) << where << ": " << Describe(o);
        EXPECT_TRUE(complete) << where << ":" << o.listing();
        return "0 silent (length set ahead), complete";
      }
      EXPECT_EQ(o.code, FatalError) << where;
      EXPECT_TRUE(o.errors.empty()) << where << ": " << Describe(o);
      return "2 no message";
    case FaultKind::Close:
      EXPECT_TRUE(o.fatal) << where << ": " << Describe(o);
      EXPECT_EQ(o.code, FatalError) << where;
      EXPECT_TRUE(HasError(o, "File close error")) << where << ": " << Describe(o);
      return "2 File close error";
    case FaultKind::Write:
    case FaultKind::DiskFull:
      EXPECT_TRUE(o.fatal) << where << ": " << Describe(o);
      EXPECT_EQ(o.code, WriteError) << where;
      EXPECT_EQ(o.retryQuestions.size(), 1u) << where;
      EXPECT_TRUE(HasErrorStarting(o, "Write error in the file ")) << where << ": " << Describe(o);
      return "5 Write error (retry declined)";
    case FaultKind::Create:
    case FaultKind::Replace:
      EXPECT_FALSE(o.fatal) << where << ": " << Describe(o);
      if (!HasErrorStarting(o, "Cannot create ")) {
        // A create that fails is tried once more after making the folders
        // on the way (or, in an update, the file made anew failed and the
        // one beside the old file went through).
        EXPECT_EQ(o.code, Success) << where << ": " << Describe(o);
        EXPECT_TRUE(complete) << where << ":" << o.listing();
        return "0 second try, complete";
      }
      EXPECT_EQ(o.code, CreateError) << where << ": " << Describe(o);
      if (sweep.update) {
        // The files that could not be replaced are the old ones, the
        // others new.
        for (const auto& [path, contents] : sweep.fixture.files) {
          const bool refused = HasError(o, "Cannot create " + MessageName(path));
          const auto it = o.tree.find(path);
          EXPECT_TRUE(it != o.tree.end() &&
                      it->second == (refused ? sweep.fixture.oldFiles.at(path) : contents))
              << where << ": " << path << (refused ? " is not the old one" : " is not the new one");
        }
        return "9 Cannot create, that file old, the others new";
      }
      // Only the file that could not be created is missing.
      EXPECT_EQ(o.tree.size() + 1, sweep.Complete().size()) << where << ":" << o.listing();
      return "9 Cannot create, the others complete";
    case FaultKind::Open:
      // Not fatal: the run goes on as far as it can without the file.
      EXPECT_FALSE(o.fatal) << where << ": " << Describe(o);
      if (o.errors.empty()) {
        // The look for a message block in the module file, or an older
        // volume name tried before the next-volume prompt: nothing to say.
        EXPECT_EQ(o.code, Success) << where << ": " << Describe(o);
        EXPECT_TRUE(complete) << where;
        return "0 silent, complete";
      }
      return Label(o) + (complete ? ", complete" : "");
    case FaultKind::Count:
      break;
  }
  return "?";
}

class FaultSweep : public testing::TestWithParam<std::tuple<std::string, bool>> {};

// For the report: kind, fixture, points swept, outcomes seen.
void PrintSummary(const std::string& fixture, FaultKind kind, int calls,
                  const std::vector<int>& points, const std::map<std::string, int>& outcomes) {
  std::string line = "[sweep] " + fixture + " " + faults::FaultKindName(kind) + ": " +
                     std::to_string(points.size()) + " of " + std::to_string(calls) + " calls:";
  for (const auto& [label, count] : outcomes) line += " {" + label + "} x" + std::to_string(count);
  std::printf("%s\n", line.c_str());
}

TEST_P(FaultSweep, EveryKindAtEveryPoint) {
  const auto& [name, update] = GetParam();
  const Fixture fixture = Build(name);
  ASSERT_FALSE(fixture.volumes.empty());
  Sweep sweep(fixture, update);
  const std::string label = name + (update ? " update" : "");
  for (int k = 0; k < faults::FaultKindCount; k++) {
    const FaultKind kind = static_cast<FaultKind>(k);
    const int calls = sweep.countCalls(kind);
    const int messageBlock = sweep.messageBlockCalls(kind);
    if (kind == FaultKind::Replace && !update) {
      // Only a file that replaces another takes its place afterwards.
      EXPECT_EQ(calls, 0);
      continue;
    }
    EXPECT_GT(calls, 0) << faults::FaultKindName(kind);
    const std::vector<int> points = SweepPoints(calls);
    std::map<std::string, int> outcomes;
    for (int n : points) {
      const std::string where = label + ", " + faults::FaultKindName(kind) + " " +
                                std::to_string(n) + " of " + std::to_string(calls);
      // A create is tried again in other ways when it fails (the file made
      // anew, the folders on the way made first): a create that keeps
      // failing is swept too, so that the file really cannot be made.
      const int tries = kind == FaultKind::Create ? 2 : 1;
      for (int t = 0; t < tries; t++) {
        const int repeats = t == 0 ? 0 : 2;
        Outcome o = sweep.run([&](FaultInjection& inj) { inj.failAt(kind, n, repeats); });
        outcomes[CheckOutcome(sweep, kind, o, where, n <= messageBlock)]++;
        if (testing::Test::HasFailure()) {
          PrintSummary(label, kind, calls, points, outcomes);
          return;
        }
      }
    }
    PrintSummary(label, kind, calls, points, outcomes);
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, FaultSweep,
                         testing::Combine(testing::Values("stored", "lz", "ppm", "encrypted",
                                                          "volumes"),
                                          testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) +
                                  (std::get<1>(info.param) ? "_update" : "");
                         });

// A write that finds the disk full is asked about; Retry writes the whole
// block again after stepping back over the part that did land, so the file
// comes out whole. The disk stays full for `repeats` further tries.
TEST(DiskFull, RetryAfterPartialWriteGivesTheWholeFile) {
  const Fixture fixture = Build("stored");
  Sweep sweep(fixture, false);
  struct Case {
    int failAt, repeats, retries;
    bool completes;
  } cases[] = {
      {1, 0, 1, true},   // one retry is enough
      {2, 2, 3, true},   // full for three tries, the fourth goes through
      {2, 2, 2, false},  // the retries run out while the disk is still full
      {3, 0, 0, false},  // declined at once
  };
  for (const Case& c : cases) {
    const std::string where = "fail at " + std::to_string(c.failAt) + ", full " +
                              std::to_string(c.repeats + 1) + " times, " +
                              std::to_string(c.retries) + " retries";
    Outcome o = sweep.run(
        [&](FaultInjection& inj) { inj.failAt(FaultKind::DiskFull, c.failAt, c.repeats); },
        c.retries);
    sweep.ExpectOnlyCompleteFiles(o, where);
    EXPECT_EQ(o.retryQuestions.size(),
              static_cast<size_t>(c.completes ? c.repeats + 1 : c.retries + 1))
        << where;
    for (const std::string& q : o.retryQuestions) {
      EXPECT_EQ(q.find("Write error in the file "), 0u) << q;
      EXPECT_NE(q.find(". Probably the disk is full"), std::string::npos) << q;
    }
    if (c.completes) {
      EXPECT_FALSE(o.fatal) << where << ": " << Describe(o);
      EXPECT_EQ(o.code, Success) << where;
      EXPECT_TRUE(o.tree == sweep.Complete()) << where << ":" << o.listing();
    } else {
      EXPECT_TRUE(o.fatal) << where;
      EXPECT_EQ(o.code, WriteError) << where;
      EXPECT_FALSE(o.tree == sweep.Complete()) << where << ":" << o.listing();
    }
  }
}

// The headless run answers the retry question from --retry-write: the
// console shows each question with the answer it gave.
TEST(DiskFull, HeadlessConsoleAnswersFromTheRetryOption) {
  const Fixture fixture = Build("stored");
  Sweep sweep(fixture, false);
  for (int retries : {0, 1, 2}) {
    HeadlessOptions options;
    std::string error;
    const std::string count = std::to_string(retries);
    const char* argv[] = {
        "voksfx-headless",           "--retry-write", count.c_str(), "--no-run", "--dest", "",
        sweep.volumeNames[0].c_str()};
    const std::string dest = sweep.scratch.file("console-dest");
    argv[5] = dest.c_str();
    ASSERT_TRUE(ParseHeadlessArgs(7, argv, options, error)) << error;
    ConsoleAnswers answers;
    answers.retryWrites = options.retryWrites;
    const std::string errPath = sweep.scratch.file("console-err.txt");
    FILE* err = std::fopen(errPath.c_str(), "w+");
    ASSERT_NE(err, nullptr);
    int code = 0;
    bool fatal = false;
    char previous[1024] = {};
    GetCurrentFolder(previous, sizeof previous);
    {
      FaultConsoleUi ui(answers, err);
      Session().errors.reset();
      Session().cancelState = Running;
      Session().dialogErrors = 0;
      FaultInjection injection;
      // Full for two tries: two retries get the file written.
      injection.failAt(FaultKind::DiskFull, 2, 1);
      try {
        code = RunHeadless(options, ui);
      } catch (const FatalEnd& end) {
        fatal = true;
        code = end.code;
        FinishSession();
        Session().ui = nullptr;
      }
    }
    SetCurrentFolder(previous);
    std::fclose(err);
    const std::string text = test::ReadWholeFile(errPath);
    if (retries >= 2) {
      EXPECT_FALSE(fatal) << text;
      EXPECT_EQ(code, Success) << text;
      EXPECT_EQ(test::ReadWholeFile(dest + "/data.bin"), fixture.files.at("data.bin"));
    } else {
      EXPECT_TRUE(fatal) << text;
      EXPECT_EQ(code, WriteError);
      EXPECT_NE(text.find("Probably the disk is full [Cancel]"), std::string::npos) << text;
    }
    size_t retried = 0;
    for (size_t at = 0;
         (at = text.find("Probably the disk is full [Retry]", at)) != std::string::npos; at++)
      retried++;
    EXPECT_EQ(retried, static_cast<size_t>(std::min(retries, 2))) << text;
    std::error_code ec;
    fs::remove_all(dest, ec);
  }
}

}  // namespace
}  // namespace voksfx
