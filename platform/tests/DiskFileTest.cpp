#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiskFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/SessionScope.hpp"
#include "tests/support/TestSupport.hpp"

namespace voksfx {
namespace {

using test::FileExists;
using test::ReadWholeFile;
using test::ScratchFolder;
using test::SessionScope;
using test::WriteWholeFile;

// Replaces the system calls behind DiskFile for one scope.
struct InjectedOps {
  FileOps saved = ActiveFileOps();
  ~InjectedOps() { ActiveFileOps() = saved; }
};

// State of the injected calls (plain functions cannot capture).
struct Injection {
  int writeCalls = 0;
  int failWrites = 0;         // how many write calls fail
  uint32_t partialBytes = 0;  // what a failing write reports as written
  std::vector<int64_t> positionsAtWrite;
  int closeFailures = 0;
  int readFailures = 0;
};
Injection injection;

bool CountingWrite(SystemHandle h, const void* buffer, uint32_t count, uint32_t* done) {
  injection.writeCalls++;
  int64_t position = 0;
  SystemFileOps().seek(h, 0, SeekCurrent, &position);
  injection.positionsAtWrite.push_back(position);
  if (injection.failWrites > 0) {
    injection.failWrites--;
    // A partial write really lands on the disk before the failure.
    uint32_t written = 0;
    if (injection.partialBytes > 0)
      SystemFileOps().write(h, buffer, injection.partialBytes, &written);
    *done = written;
    return false;
  }
  return SystemFileOps().write(h, buffer, count, done);
}

bool FailingClose(SystemHandle h) {
  if (injection.closeFailures > 0) {
    injection.closeFailures--;
    SystemFileOps().close(h);  // the handle is released all the same
    return false;
  }
  return SystemFileOps().close(h);
}

bool FailingRead(SystemHandle h, void* buffer, uint32_t count, uint32_t* done) {
  if (injection.readFailures > 0) {
    injection.readFailures--;
    *done = 0;
    return false;
  }
  return SystemFileOps().read(h, buffer, count, done);
}

// Reads of more than 20000 bytes fail, as some devices and pipes do.
bool RefusingLargeRead(SystemHandle h, void* buffer, uint32_t count, uint32_t* done) {
  if (count > 20000) {
    *done = 0;
    return false;
  }
  return SystemFileOps().read(h, buffer, count, done);
}
SystemFileType PipeType(SystemHandle) { return FileTypePipe; }

// Counts the reads and seeks that reach the system.
struct CallCount {
  int reads = 0;
  int seeks = 0;
};
CallCount calls;
bool CountedRead(SystemHandle h, void* buffer, uint32_t count, uint32_t* done) {
  calls.reads++;
  return SystemFileOps().read(h, buffer, count, done);
}
bool CountedSeek(SystemHandle h, int64_t offset, SeekOrigin origin, int64_t* position) {
  calls.seeks++;
  return SystemFileOps().seek(h, offset, origin, position);
}

// Bytes that tell their own offset.
std::string Pattern(size_t n) {
  std::string bytes(n, 0);
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

struct DiskFileTest : testing::Test {
  ScratchFolder scratch;
  SessionScope session;
  InjectedOps ops;
  void SetUp() override { injection = Injection(); }
  std::string path(const char* name) { return scratch.file(name); }
};

TEST_F(DiskFileTest, CreateWriteSeekReadRoundTrip) {
  DiskFile file;
  ASSERT_TRUE(file.Create(path("a.bin").c_str(), nullptr));
  EXPECT_TRUE(file.createdHere);
  file.Write("0123456789", 10);
  EXPECT_EQ(file.Tell(), 10);
  EXPECT_EQ(file.QueryLength(), 10);
  EXPECT_EQ(file.Tell(), 10);  // QueryLength keeps the position
  ASSERT_TRUE(file.Seek(2, SeekBegin));
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_STREQ(buffer, "2345");
  ASSERT_TRUE(file.Seek(-3, SeekCurrent));
  EXPECT_EQ(file.ReadOneByte(), '3');
  EXPECT_EQ(file.Read(buffer, 16), 6);
  EXPECT_EQ(file.Read(buffer, 16), 0);  // end of file
  EXPECT_EQ(file.ReadOneByte(), 0);
  ASSERT_TRUE(file.Seek(4, SeekBegin));
  EXPECT_TRUE(file.SetEndAtPosition());
  EXPECT_EQ(file.QueryLength(), 4);
  file.PresetLength(100);
  EXPECT_EQ(file.QueryLength(), 100);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWholeFile(path("a.bin")).size(), 100u);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DiskFileTest, NegativeSeekFromEndIsMadeAbsolute) {
  ASSERT_TRUE(WriteWholeFile(path("h.bin"), std::string(100, 'x')));
  DiskFile file;
  ASSERT_TRUE(file.Open(path("h.bin").c_str(), nullptr));
  EXPECT_TRUE(file.Seek(-10, SeekEnd));
  EXPECT_EQ(file.Tell(), 90);
  file.reportErrors = false;
  EXPECT_FALSE(file.Seek(-10, SeekBegin));  // passed to the system unchanged: fails
  EXPECT_EQ(file.Tell(), 90);
}

TEST_F(DiskFileTest, ClosedObjectSeeksButCannotTell) {
  DiskFile file;
  EXPECT_TRUE(file.Seek(5, SeekBegin));
  file.reportErrors = false;
  EXPECT_EQ(file.Tell(), -1);
  file.reportErrors = true;
  EXPECT_EXIT(file.Tell(), testing::ExitedWithCode(FatalError), "");
}

TEST_F(DiskFileTest, OpenFailureIsQuietAndOrReportMessages) {
  DiskFile file;
  EXPECT_FALSE(file.Open(path("missing").c_str(), nullptr));
  EXPECT_TRUE(session.ui.errors.empty());
  EXPECT_FALSE(file.OpenOrReport(path("missing").c_str(), nullptr));
  ASSERT_EQ(session.ui.errors.size(), 1u);
  EXPECT_EQ(session.ui.errors[0], "Cannot open " + path("missing"));
  EXPECT_EQ(Session().errors.exitCode, Success);

  const std::string bad = path("no-folder") + "/x.bin";
  EXPECT_FALSE(file.CreateOrReport(bad.c_str(), nullptr));
  EXPECT_EQ(Session().errors.exitCode, CreateError);
  EXPECT_EQ(session.ui.errors.back(), "Cannot create " + bad);
  EXPECT_STREQ(file.narrowName, bad.c_str());  // names are stored whatever the outcome
  const uint32_t before = file.timesClosed;
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.timesClosed, before + 1);
}

TEST_F(DiskFileTest, OpenWithoutNarrowNameKeepsConvertedName) {
  ASSERT_TRUE(WriteWholeFile(path("w.txt"), "w"));
  WideChar wide[NameSize];
  ASSERT_TRUE(ToWide(path("w.txt").c_str(), wide, NameSize));
  DiskFile file;
  ASSERT_TRUE(file.Open(nullptr, wide));
  EXPECT_STREQ(file.narrowName, path("w.txt").c_str());
  EXPECT_EQ(WideLength(file.wideName), WideLength(wide));
}

TEST_F(DiskFileTest, WideNameIsUsedOnlyOnNtAndWhenNotEmpty) {
  ASSERT_TRUE(WriteWholeFile(path("narrow.txt"), "N"));
  ASSERT_TRUE(WriteWholeFile(path("wide.txt"), "W"));
  WideChar wide[NameSize];
  ASSERT_TRUE(ToWide(path("wide.txt").c_str(), wide, NameSize));
  const WideChar empty[1] = {0};

  DiskFile withEmpty;
  ASSERT_TRUE(withEmpty.Open(path("narrow.txt").c_str(), empty));
  EXPECT_EQ(withEmpty.ReadOneByte(), 'N');

  DiskFile both;
  ASSERT_TRUE(both.Open(path("narrow.txt").c_str(), wide));
  EXPECT_EQ(both.ReadOneByte(), NtMajorVersion() != 0 ? 'W' : 'N');
}

TEST_F(DiskFileTest, CloseAllDeletesOnlyFilesBeingCreated) {
  ASSERT_TRUE(WriteWholeFile(path("input.bin"), "in"));
  auto input = std::make_unique<DiskFile>();
  auto output = std::make_unique<DiskFile>();
  auto kept = std::make_unique<DiskFile>();
  ASSERT_TRUE(input->Open(path("input.bin").c_str(), nullptr));
  ASSERT_TRUE(output->Create(path("half.bin").c_str(), nullptr));
  output->Write("partial", 7);
  ASSERT_TRUE(kept->Create(path("kept.bin").c_str(), nullptr));
  kept->deleteOnAbort = false;
  EXPECT_EQ(OpenFileCount(), 3);

  CloseAllFiles();
  EXPECT_EQ(OpenFileCount(), 0);
  EXPECT_FALSE(input->IsOpen());
  EXPECT_FALSE(output->IsOpen());
  EXPECT_FALSE(input->reportErrors);
  EXPECT_TRUE(FileExists(path("input.bin")));
  EXPECT_FALSE(FileExists(path("half.bin")));
  EXPECT_TRUE(FileExists(path("kept.bin")));
}

TEST_F(DiskFileTest, DestructorRemovesAbandonedOutput) {
  {
    DiskFile output;
    ASSERT_TRUE(output.Create(path("abandoned.bin").c_str(), nullptr));
  }
  EXPECT_FALSE(FileExists(path("abandoned.bin")));
  {
    DiskFile output;
    ASSERT_TRUE(output.Create(path("done.bin").c_str(), nullptr));
    EXPECT_TRUE(output.Close());
  }
  EXPECT_TRUE(FileExists(path("done.bin")));
  // createdHere survives Close, so a later CloseAndRemove deletes the file.
  DiskFile again;
  ASSERT_TRUE(again.Create(path("probe.bin").c_str(), nullptr));
  EXPECT_TRUE(again.Close());
  EXPECT_TRUE(again.CloseAndRemove());
  EXPECT_FALSE(FileExists(path("probe.bin")));
}

TEST_F(DiskFileTest, OverlongNamesAreRefusedAndNeverDeleteAnotherFile) {
  // Where the system allows it, the first 1023 characters name a file that
  // exists (made of folders of 200 characters each).
  std::string longName = scratch.path();
  while (longName.size() + 201 < NameSize - 1) {
    longName += "/" + std::string(200, 'd');
    std::filesystem::create_directory(longName);
  }
  longName += "/" + std::string(NameSize - 2 - longName.size(), 'k');
  const bool precious = WriteWholeFile(longName, "precious");
  const std::string tooLong = longName + "-more";
  DiskFile file;
  EXPECT_FALSE(file.Create(tooLong.c_str(), nullptr));
  EXPECT_EQ(std::strlen(file.narrowName), static_cast<size_t>(NameSize - 1));
  EXPECT_FALSE(file.CloseAndRemove());
#ifndef _WIN32
  ASSERT_TRUE(precious);
#endif
  if (precious) {
    EXPECT_TRUE(FileExists(longName));
  }
  EXPECT_FALSE(file.Open(tooLong.c_str(), nullptr));
  std::u16string wide(3000, u'w');
  EXPECT_FALSE(file.Open(nullptr, wide.c_str()));
  EXPECT_FALSE(file.CreateOrReport(nullptr, wide.c_str()));
  EXPECT_EQ(WideLength(file.wideName), static_cast<size_t>(NameSize - 1));
  EXPECT_EQ(session.ui.errors.size(), 1u);  // "Cannot create" with the cut name
}

TEST_F(DiskFileTest, FileBeyondTableSlotsWorksButIsNotClosedByCloseAll) {
  std::vector<std::unique_ptr<DiskFile>> files;
  for (int i = 0; i < 257; i++) {
    files.push_back(std::make_unique<DiskFile>());
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "f%d", i);
    const std::string name = path(leaf);
    ASSERT_TRUE(files.back()->Create(name.c_str(), nullptr)) << i;
  }
  EXPECT_EQ(OpenFileCount(), 256);
  files.back()->Write("z", 1);
  CloseAllFiles();
  EXPECT_EQ(OpenFileCount(), 0);
  EXPECT_FALSE(files[0]->IsOpen());
  EXPECT_FALSE(FileExists(path("f255")));
  EXPECT_TRUE(files[256]->IsOpen());
  EXPECT_TRUE(FileExists(path("f256")));
  EXPECT_TRUE(files[256]->Close());
}

TEST_F(DiskFileTest, PositionSaverRestoresUnlessFileWasClosed) {
  ASSERT_TRUE(WriteWholeFile(path("p.bin"), "abcdefgh"));
  DiskFile file;
  ASSERT_TRUE(file.Open(path("p.bin").c_str(), nullptr));
  file.Seek(3, SeekBegin);
  {
    PositionSaver saver(file);
    file.Seek(6, SeekBegin);
  }
  EXPECT_EQ(file.Tell(), 3);
  {
    PositionSaver saver(file);
    file.Close();
    ASSERT_TRUE(file.Open(path("p.bin").c_str(), nullptr));
    file.Seek(5, SeekBegin);
  }
  EXPECT_EQ(file.Tell(), 5);
}

TEST_F(DiskFileTest, ZeroWriteMakesNoCall) {
  ActiveFileOps().write = CountingWrite;
  DiskFile file;
  ASSERT_TRUE(file.Create(path("z.bin").c_str(), nullptr));
  file.Write("x", 0);
  EXPECT_EQ(injection.writeCalls, 0);
  file.Write("x", 1);
  EXPECT_EQ(injection.writeCalls, 1);
}

TEST_F(DiskFileTest, RetryAfterPartialWriteRewindsWhatWasWritten) {
  ActiveFileOps().write = CountingWrite;
  DiskFile file;
  ASSERT_TRUE(file.Create(path("r.bin").c_str(), nullptr));
  file.Write("head", 4);
  injection.failWrites = 1;
  injection.partialBytes = 3;
  session.ui.retryAnswers = 1;
  file.Write("0123456789", 10);
  ASSERT_EQ(injection.positionsAtWrite.size(), 3u);
  EXPECT_EQ(injection.positionsAtWrite[1], 4);
  EXPECT_EQ(injection.positionsAtWrite[2], 4);  // stepped back over the 3 bytes
  ASSERT_EQ(session.ui.retryMessages.size(), 1u);
  EXPECT_EQ(session.ui.retryMessages[0],
            "Write error in the file " + path("r.bin") + ". Probably the disk is full");
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWholeFile(path("r.bin")), "head0123456789");
}

TEST_F(DiskFileTest, WriteFailureWithoutReportingIsSilent) {
  ActiveFileOps().write = CountingWrite;
  DiskFile file;
  ASSERT_TRUE(file.Create(path("s.bin").c_str(), nullptr));
  file.reportErrors = false;
  injection.failWrites = 1;
  file.Write("abc", 3);
  EXPECT_EQ(injection.writeCalls, 1);
  EXPECT_TRUE(session.ui.retryMessages.empty());
}

TEST_F(DiskFileTest, FatalFailuresEndTheRunAndDeleteOutputs) {
  struct Case {
    const char* what;
    void (*inject)();
    void (*act)(DiskFile&);
    int code;
  } cases[] = {
      {"write cancelled",
       [] {
         ActiveFileOps().write = CountingWrite;
         injection.failWrites = 1;
       },
       [](DiskFile& f) { f.Write("abc", 3); }, WriteError},
      {"read",
       [] {
         ActiveFileOps().read = FailingRead;
         injection.readFailures = 1;
       },
       [](DiskFile& f) {
         char b[4];
         f.Read(b, 4);
       },
       FatalError},
      {"close",
       [] {
         ActiveFileOps().close = FailingClose;
         injection.closeFailures = 1;
       },
       [](DiskFile& f) { f.Close(); }, FatalError},
  };
  const std::string output = path("victim.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          DiskFile other;
          other.Create(output.c_str(), nullptr);
          other.Write("data", 4);
          DiskFile file;
          file.Create(path("subject.bin").c_str(), nullptr);
          c.inject();
          c.act(file);
        },
        testing::ExitedWithCode(c.code), "");
    EXPECT_FALSE(FileExists(output));
  }
}

TEST_F(DiskFileTest, DevicesAndPipesGetOneSmallerRead) {
  ASSERT_TRUE(WriteWholeFile(path("big.bin"), std::string(50000, 'b')));
  ActiveFileOps().read = RefusingLargeRead;
  ActiveFileOps().fileType = PipeType;
  DiskFile pipe;
  ASSERT_TRUE(pipe.Open(path("big.bin").c_str(), nullptr));
  std::vector<char> buffer(30000);
  EXPECT_TRUE(pipe.IsCharDeviceOrPipe());
  EXPECT_EQ(pipe.Read(buffer.data(), 30000), 20000);
  ActiveFileOps().fileType = SystemFileOps().fileType;  // a disk file gets no second try
  EXPECT_FALSE(pipe.IsCharDeviceOrPipe());
  pipe.reportErrors = false;
  EXPECT_EQ(pipe.Read(buffer.data(), 30000), -1);
  pipe.reportErrors = true;
  EXPECT_EXIT(pipe.Read(buffer.data(), 30000), testing::ExitedWithCode(FatalError), "");
}

TEST_F(DiskFileTest, FailedCloseOutsideCloseAllFreesSlot) {
  ActiveFileOps().close = FailingClose;
  DiskFile file;
  ASSERT_TRUE(file.Create(path("c.bin").c_str(), nullptr));
  file.reportErrors = false;
  injection.closeFailures = 1;
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(OpenFileCount(), 0);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(DiskFileTest, TimesAndAttributesAreApplied) {
  DiskFile file;
  ASSERT_TRUE(file.Create(path("t.bin").c_str(), nullptr));
  ArchiveTime modified;
  FromDosTime(modified, (2004 - 1980) << 25 | 3 << 21 | 1 << 16 | 12 << 11 | 34 << 5 | 28);
  ArchiveTime unset;
  EXPECT_TRUE(file.ApplyTimes(&modified, &unset, nullptr));
  EXPECT_TRUE(file.Close());
  FoundFile found;
  ASSERT_TRUE(FindSingle(path("t.bin").c_str(), nullptr, found));
  EXPECT_TRUE(SameTime(found.modified, modified));
  EXPECT_FALSE(found.isFolder);

  EXPECT_TRUE(file.ApplyAttributes(AttrReadOnly));
  EXPECT_NE(ReadAttributes(path("t.bin").c_str(), nullptr) & AttrReadOnly, 0u);
  EXPECT_TRUE(ClearAttributes(path("t.bin").c_str(), nullptr));
  EXPECT_EQ(ReadAttributes(path("t.bin").c_str(), nullptr) & AttrReadOnly, 0u);
}

// The attributes asked for after a new file is closed are the ones it ends
// with, whether the file had them already (the set may be left out) or not,
// and also after something else changed them by name in between or when
// they are asked for another file than the new one.
TEST_F(DiskFileTest, AttributesAfterTheCloseOfANewFileAreTheOnesAskedFor) {
  constexpr uint32_t kArchive = 0x20;
#ifdef _WIN32
  constexpr uint32_t kHidden = 0x02;
  constexpr uint32_t kSettable = 0x01 | 0x02 | 0x04 | 0x20;
#else
  // Only the read-only bit has a counterpart on a POSIX system.
  constexpr uint32_t kHidden = 0;
  constexpr uint32_t kSettable = AttrReadOnly;
#endif
  struct Case {
    const char* label;
    uint32_t between;  // set by name after the close (0: nothing)
    bool otherFile;    // the attributes go to another, older file
    uint32_t asked;
  };
  const Case cases[] = {
      {"archive, as new files are", 0, false, kArchive},
      {"read-only", 0, false, AttrReadOnly | kArchive},
      {"changed by name in between", kHidden | AttrReadOnly | kArchive, false, kArchive},
      {"another file", 0, true, kArchive},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string other = path(("old" + std::to_string(n)).c_str());
    const std::string name = path(("new" + std::to_string(n++)).c_str());
    ASSERT_TRUE(WriteWholeFile(other, "old"));
    if (c.otherFile) {
      ASSERT_TRUE(WriteAttributes(other.c_str(), nullptr, kHidden | AttrReadOnly));
    }
    DiskFile file;
    ASSERT_TRUE(file.Create(name.c_str(), nullptr));
    file.Write("data", 4);
    ASSERT_TRUE(file.Close());
    if (c.between != 0) {
      ASSERT_TRUE(WriteAttributes(name.c_str(), nullptr, c.between));
    }
    const std::string& target = c.otherFile ? other : name;
    ASSERT_TRUE(WriteAttributes(target.c_str(), nullptr, c.asked));
    EXPECT_EQ(ReadAttributes(target.c_str(), nullptr) & kSettable, c.asked & kSettable);
    ClearAttributes(other.c_str(), nullptr);
    ClearAttributes(name.c_str(), nullptr);
  }
}

// CreateNew makes a file only where nothing of its name exists: a file, a
// folder or a symbolic link in the way (a dangling one too) makes it fail and
// stays as it was, with whatever a link points to.
TEST_F(DiskFileTest, CreateNewLeavesWhatIsInTheWay) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(WriteWholeFile(path("old.txt"), "old"));
  fs::create_directory(path("folder"));
  std::vector<std::string> inTheWay = {"old.txt", "folder"};
#ifndef _WIN32
  ASSERT_TRUE(WriteWholeFile(path("target.txt"), "target"));
  fs::create_symlink(path("target.txt"), path("link.txt"));
  fs::create_symlink(path("nowhere.txt"), path("dangling.txt"));
  inTheWay.push_back("link.txt");
  inTheWay.push_back("dangling.txt");
#endif
  for (const std::string& name : inTheWay) {
    DiskFile file;
    EXPECT_FALSE(file.CreateNew(path(name.c_str()).c_str(), nullptr)) << name;
    EXPECT_FALSE(file.IsOpen()) << name;
    EXPECT_STREQ(file.narrowName, path(name.c_str()).c_str());
  }
  EXPECT_EQ(ReadWholeFile(path("old.txt")), "old");
  EXPECT_TRUE(fs::is_directory(path("folder")));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(ReadWholeFile(path("target.txt")), "target");
  EXPECT_TRUE(fs::is_symlink(path("dangling.txt")));
  EXPECT_FALSE(fs::exists(path("nowhere.txt")));
#endif

  DiskFile made;
  ASSERT_TRUE(made.CreateNew(path("new.txt").c_str(), nullptr));
  made.Write("new", 3);
  EXPECT_FALSE(made.IsCharDeviceOrPipe());
  EXPECT_TRUE(made.Close());
  EXPECT_EQ(ReadWholeFile(path("new.txt")), "new");
  // Not closed: a file made here is removed with its object, as after Create.
  {
    DiskFile abandoned;
    ASSERT_TRUE(abandoned.CreateNew(path("abandoned.txt").c_str(), nullptr));
  }
  EXPECT_FALSE(FileExists(path("abandoned.txt")));
}

// The names in the scratch folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool RefusingReplace(const char*, const WideChar*, const char*, const WideChar*) { return false; }
SystemHandle RefusingCreateNew(const char*, const WideChar*) { return InvalidHandle; }

// A replacement writes beside the old file, which stays as it is until the
// new one takes its place; a name already taken by a file of the user's is
// left alone. A read-only old file is replaced all the same; on POSIX the new
// file keeps the old one's permissions, as a rewrite in place would.
TEST_F(DiskFileTest, ReplacementTakesTheOldFilesPlaceOnlyWhenCommitted) {
  namespace fs = std::filesystem;
  const std::string old = path("v.txt");
  ASSERT_TRUE(WriteWholeFile(old, "old contents"));
  ASSERT_TRUE(WriteWholeFile(path("~vok0.tmp"), "the user's"));
  fs::permissions(old, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const fs::perms oldPerms = fs::status(old).permissions();
  DiskFile file;
  ASSERT_TRUE(file.CreateReplacement(old.c_str(), nullptr));
  EXPECT_TRUE(file.ReplacementPending());
  EXPECT_STREQ(file.narrowName, old.c_str());  // messages name the old file
  file.Write("new", 3);
  EXPECT_FALSE(file.IsCharDeviceOrPipe());
  EXPECT_EQ(ReadWholeFile(old), "old contents");
  EXPECT_EQ(Listing(scratch.path()), (std::vector<std::string>{"v.txt", "~vok0.tmp", "~vok1.tmp"}));
  EXPECT_FALSE(file.CommitReplacement());  // still open
  EXPECT_EQ(ReadWholeFile(old), "old contents");
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(file.CommitReplacement());
  EXPECT_FALSE(file.ReplacementPending());
  EXPECT_EQ(ReadWholeFile(old), "new");
  EXPECT_EQ(ReadWholeFile(path("~vok0.tmp")), "the user's");
  EXPECT_EQ(Listing(scratch.path()), (std::vector<std::string>{"v.txt", "~vok0.tmp"}));
#ifdef _WIN32
  EXPECT_EQ(ReadAttributes(old.c_str(), nullptr) & AttrReadOnly, 0u);  // the new file's
#else
  EXPECT_EQ(fs::status(old).permissions(), oldPerms);
#endif
  (void)oldPerms;
  EXPECT_TRUE(file.CommitReplacement());  // nothing pending any more
}

// On Windows a file that another handle holds without sharing its deletion
// cannot be replaced: the commit fails and leaves it as it is.
TEST_F(DiskFileTest, AnOldFileInUseStaysAsItIs) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX replaces a file whatever holds it open";
#else
  const std::string old = path("in-use.txt");
  ASSERT_TRUE(WriteWholeFile(old, "old contents"));
  DiskFile holder;
  ASSERT_TRUE(holder.Open(old.c_str(), nullptr));
  DiskFile file;
  ASSERT_TRUE(file.CreateReplacement(old.c_str(), nullptr));
  file.Write("new", 3);
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(file.CommitReplacement());
  EXPECT_TRUE(holder.Close());
  EXPECT_EQ(ReadWholeFile(old), "old contents");
  EXPECT_EQ(Listing(scratch.path()), std::vector<std::string>{"in-use.txt"});
#endif
}

// Every way a replacement can be given up removes its new file and leaves
// the old one, whatever deleteOnAbort says; so does a new file that cannot
// take the old one's place, or a close that fails.
TEST_F(DiskFileTest, AbandonedReplacementsLeaveTheOldFile) {
  struct Case {
    const char* what;
    void (*act)(std::unique_ptr<DiskFile>& file);
  } cases[] = {
      {"object destroyed while open", [](std::unique_ptr<DiskFile>& f) { f.reset(); }},
      {"closed, never committed",
       [](std::unique_ptr<DiskFile>& f) {
         f->Close();
         f.reset();
       }},
      {"CloseAndRemove", [](std::unique_ptr<DiskFile>& f) { EXPECT_TRUE(f->CloseAndRemove()); }},
      {"CloseAllFiles", [](std::unique_ptr<DiskFile>&) { EXPECT_TRUE(CloseAllFiles()); }},
      {"the old file cannot be replaced",
       [](std::unique_ptr<DiskFile>& f) {
         f->Close();
         ActiveFileOps().replace = RefusingReplace;
         EXPECT_FALSE(f->CommitReplacement());
       }},
      {"the close fails",
       [](std::unique_ptr<DiskFile>& f) {
         ActiveFileOps().close = FailingClose;
         injection.closeFailures = 1;
         f->reportErrors = false;
         EXPECT_FALSE(f->Close());
         EXPECT_FALSE(f->CommitReplacement());
       }},
  };
  const std::string old = path("old.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(old, "old contents"));
    auto file = std::make_unique<DiskFile>();
    ASSERT_TRUE(file->CreateReplacement(old.c_str(), nullptr));
    file->deleteOnAbort = false;
    file->Write("half of the new", 15);
    c.act(file);
    EXPECT_EQ(ReadWholeFile(old), "old contents");
    EXPECT_EQ(Listing(scratch.path()), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(OpenFileCount(), 0);
    ActiveFileOps() = ops.saved;
  }
  // A new file that cannot be made leaves the folder as it was.
  ActiveFileOps().createNew = RefusingCreateNew;
  DiskFile refused;
  EXPECT_FALSE(refused.CreateReplacement(old.c_str(), nullptr));
  EXPECT_FALSE(refused.ReplacementPending());
  EXPECT_EQ(Listing(scratch.path()), std::vector<std::string>{"old.txt"});
}

// Every operation of a buffered file gives what the same operation of an
// unbuffered one gives: reads within, across and past the buffer, reads
// larger than it, seeks forward and back (also back past what it holds),
// seeks from the end and beyond it, tells and the length.
TEST_F(DiskFileTest, ReadAheadGivesWhatDirectReadsGive) {
  const std::string bytes = Pattern(1000);
  ASSERT_TRUE(WriteWholeFile(path("r.bin"), bytes));
  DiskFile direct;
  DiskFile buffered;
  ASSERT_TRUE(direct.Open(path("r.bin").c_str(), nullptr));
  ASSERT_TRUE(buffered.Open(path("r.bin").c_str(), nullptr));
  ASSERT_TRUE(buffered.Seek(3, SeekBegin));
  ASSERT_TRUE(direct.Seek(3, SeekBegin));
  ASSERT_TRUE(buffered.UseReadAhead(64));  // taken up at the current position
  struct Step {
    char op;  // r read, b/c/e seek from begin/current/end, t tell, l length
    int64_t value;
  } steps[] = {{'r', 7},  {'r', 53}, {'r', 10},  {'t', 0},   {'c', -20},  {'r', 30}, {'b', 2},
               {'r', 5},  {'r', 64}, {'r', 200}, {'t', 0},   {'c', 10},   {'r', 1},  {'e', -10},
               {'r', 40}, {'r', 5},  {'l', 0},   {'b', 990}, {'c', -500}, {'r', 63}, {'e', 20},
               {'r', 4},  {'t', 0},  {'b', 0},   {'r', 1000}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.op << " " << step.value);
    switch (step.op) {
      case 'r': {
        std::vector<char> a(static_cast<size_t>(step.value) + 1, 'x');
        std::vector<char> b(a.size(), 'x');
        const int n = static_cast<int>(step.value);
        ASSERT_EQ(buffered.Read(b.data(), n), direct.Read(a.data(), n));
        ASSERT_EQ(a, b);
        break;
      }
      case 'b':
      case 'c':
      case 'e': {
        const SeekOrigin origin = step.op == 'b'   ? SeekBegin
                                  : step.op == 'c' ? SeekCurrent
                                                   : SeekEnd;
        ASSERT_EQ(buffered.Seek(step.value, origin), direct.Seek(step.value, origin));
        break;
      }
      case 'l':
        ASSERT_EQ(buffered.QueryLength(), 1000);
        break;
      default:
        break;
    }
    ASSERT_EQ(buffered.Tell(), direct.Tell());
  }
}

TEST_F(DiskFileTest, ReadAheadSavesTheCallsWithinTheBuffer) {
  ASSERT_TRUE(WriteWholeFile(path("c.bin"), Pattern(300)));
  ActiveFileOps().read = CountedRead;
  ActiveFileOps().seek = CountedSeek;
  calls = CallCount();
  DiskFile file;
  ASSERT_TRUE(file.UseReadAhead(100));  // as the archive reader does, before opening
  ASSERT_TRUE(file.Open(path("c.bin").c_str(), nullptr));
  EXPECT_EQ(calls.seeks, 0);  // a file just opened stands at 0
  char header[7];
  for (int i = 0; i < 10; i++) ASSERT_EQ(file.Read(header, 7), 7);  // 70 bytes: one fill
  EXPECT_EQ(file.Tell(), 70);
  ASSERT_TRUE(file.Seek(5, SeekBegin));
  ASSERT_TRUE(file.Seek(90, SeekCurrent));
  EXPECT_EQ(calls.reads, 1);
  EXPECT_EQ(calls.seeks, 0);
  EXPECT_EQ(file.QueryLength(), 300);  // to the end and back
  EXPECT_EQ(file.QueryLength(), 300);  // known since
  EXPECT_EQ(calls.seeks, 2);
  ASSERT_EQ(file.Read(header, 7), 7);  // 95..101: the next fill
  EXPECT_EQ(header[6], Pattern(300)[101]);
  EXPECT_EQ(calls.reads, 2);
  ASSERT_TRUE(file.Seek(10, SeekBegin));  // back past the buffer: one seek
  EXPECT_EQ(calls.seeks, 3);
  std::vector<char> large(150);
  ASSERT_EQ(file.Read(large.data(), 150), 150);  // larger than the buffer: straight in
  EXPECT_EQ(calls.reads, 3);
  EXPECT_EQ(std::string(large.data(), 150), Pattern(300).substr(10, 150));

  // A closed and reopened file starts anew, its length asked again.
  file.Close();
  ASSERT_TRUE(WriteWholeFile(path("c.bin"), Pattern(400)));
  ASSERT_TRUE(file.Open(path("c.bin").c_str(), nullptr));
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.QueryLength(), 400);
  ASSERT_EQ(file.Read(header, 7), 7);
  EXPECT_EQ(std::string(header, 7), Pattern(400).substr(0, 7));
}

TEST_F(DiskFileTest, WritingEndsTheReadAheadAtTheLogicalPosition) {
  ASSERT_TRUE(WriteWholeFile(path("w.bin"), std::string(200, 'a')));
  DiskFile file;
  ASSERT_TRUE(file.Open(path("w.bin").c_str(), nullptr, true));
  ASSERT_TRUE(file.UseReadAhead(64));
  char two[2];
  ASSERT_EQ(file.Read(two, 2), 2);  // the system position is 64 now
  file.Write("XY", 2);
  EXPECT_EQ(file.Tell(), 4);
  ASSERT_TRUE(file.Seek(150, SeekBegin));
  EXPECT_TRUE(file.SetEndAtPosition());
  EXPECT_EQ(file.QueryLength(), 150);
  file.Close();
  EXPECT_EQ(ReadWholeFile(path("w.bin")), "aaXY" + std::string(146, 'a'));
}

TEST_F(DiskFileTest, ReadAheadFailuresAreReportedAsDirectOnes) {
  ASSERT_TRUE(WriteWholeFile(path("f.bin"), Pattern(100)));
  ActiveFileOps().read = FailingRead;
  DiskFile file;
  ASSERT_TRUE(file.Open(path("f.bin").c_str(), nullptr));
  ASSERT_TRUE(file.UseReadAhead(32));
  file.reportErrors = false;
  injection.readFailures = 1;
  char bytes[8];
  EXPECT_EQ(file.Read(bytes, 8), -1);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Read(bytes, 8), 8);  // the next fill works
  EXPECT_EQ(std::string(bytes, 8), Pattern(100).substr(0, 8));
  file.reportErrors = true;
  EXPECT_TRUE(file.Seek(40, SeekBegin));  // behind the buffer: the next read fills again
  injection.readFailures = 1;
  EXPECT_EXIT(file.Read(bytes, 8), testing::ExitedWithCode(FatalError), "");
}

}  // namespace
}  // namespace voksfx
