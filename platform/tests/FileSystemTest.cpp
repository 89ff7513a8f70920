/*
 * Tries the platform layer's time conversions, its file and folder calls and its process calls
 * against the real system. Most time tests convert a value and look at what comes back; the file
 * tests build what they need in a scratch folder and then ask the layer about it. The fixture
 * makes that folder the current one, so short relative names with backslashes land there on
 * Windows and POSIX alike. The current folder, the TZ variable and the umask belong to the whole
 * process, so a test that changes one puts the old value back at its end.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DiskFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Process.hpp"
#include "platform/Text.hpp"
#include "tests/support/TestSupport.hpp"

namespace voksfx {
namespace {

using test::FileExists;
using test::ScratchFolder;
using test::WriteWholeFile;

// Sets the six calendar fields and leaves remainder, weekday and yearDay as a default ArchiveTime
// has them. Nothing is checked here, so impossible dates can be built for the tests that expect a
// refusal.
ArchiveTime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  ArchiveTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// yearDay counts from 0 and weekday from Sunday as 0. Before 1 March lie 31 + 29 = 60 days in 2004
// but 31 + 28 = 59 in 2003, and the last day of the leap year 2000 is number 365. Neither field is
// filled in on the way in, so FromFileTime has to work both out.
TEST(Times, FileTimeRoundTripFillsWeekdayAndYearDay) {
  struct Case {
    ArchiveTime time;
    int yearDay;
    int weekday;
  } cases[] = {
      {MakeTime(2004, 3, 1), 60, 1},
      {MakeTime(2003, 3, 1), 59, 6},
      {MakeTime(2000, 12, 31, 23, 59, 59), 365, 0},
      {MakeTime(1980, 1, 1, 12), 0, 2},
  };
  for (const Case& c : cases) {
    ArchiveTime time = c.time;
    time.remainder = 1234567;
    SystemFileTime fileTime;
    ASSERT_TRUE(ToFileTime(time, fileTime));
    ArchiveTime back;
    FromFileTime(back, fileTime);
    EXPECT_TRUE(SameTime(back, time)) << c.time.year;
    EXPECT_EQ(back.yearDay, c.yearDay) << c.time.year;
    EXPECT_EQ(back.weekday, c.weekday) << c.time.year;
  }
}

// A zero month, 29 February outside a leap year and hour 24 are refused, not carried over into the
// next unit. ToFileTime tells this by its result, ToFileTimeValue by the value 0.
TEST(Times, InvalidCalendarFieldsAreNotConverted) {
  ArchiveTime monthZero;
  FromDosTime(monthZero, 0);  // 1980-00-00
  SystemFileTime value = 42;
  EXPECT_FALSE(ToFileTime(monthZero, value));
  EXPECT_EQ(ToFileTimeValue(monthZero), 0u);
  EXPECT_FALSE(ToFileTime(MakeTime(2003, 2, 29), value));
  EXPECT_FALSE(ToFileTime(MakeTime(2004, 1, 1, 24), value));
  EXPECT_TRUE(ToFileTime(MakeTime(2004, 2, 29), value));
}

TEST(Times, DosTimes) {
  const ArchiveTime t = MakeTime(2004, 3, 1, 12, 34, 57);
  const uint32_t dos = DosTimeOf(t);
  // The low five bits hold the seconds in steps of two: 57 / 2 gives 28, which reads back as 56.
  // The top seven bits hold the years since 1980, here 2004 - 1980 = 24.
  EXPECT_EQ(dos & 0x1F, 28u);
  EXPECT_EQ(dos >> 25, 24u);
  ArchiveTime back;
  // Old values put in beforehand show which fields FromDosTime touches: the remainder must be
  // cleared, as the DOS format has no fraction of a second.
  back.weekday = 5;
  back.remainder = 99;
  FromDosTime(back, dos);
  EXPECT_EQ(back.second, 56);
  EXPECT_EQ(back.minute, 34);
  EXPECT_EQ(back.hour, 12);
  EXPECT_EQ(back.day, 1);
  EXPECT_EQ(back.month, 3);
  EXPECT_EQ(back.year, 2004);
  EXPECT_EQ(back.remainder, 0);
  EXPECT_EQ(back.weekday, 5);  // left alone
}

TEST(Times, LeapYearsAndOrdering) {
  // A century year is a leap year only when 400 divides it, which 1900 and 2100 fail and 2000
  // passes.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(2100));
  // A default ArchiveTime counts as earlier than a real date. Below, a difference of one 100 ns
  // tick in the remainder is enough to order two times.
  const ArchiveTime unset;
  const ArchiveTime early = MakeTime(2004, 3, 1, 10);
  ArchiveTime later = early;
  later.remainder = 1;
  EXPECT_FALSE(IsLaterThan(unset, early));
  EXPECT_TRUE(IsLaterThan(early, unset));
  EXPECT_TRUE(IsLaterThan(later, early));
  EXPECT_FALSE(IsLaterThan(early, early));
  EXPECT_TRUE(IsNotEarlierThan(early, early));
  EXPECT_FALSE(IsNotEarlierThan(early, later));
}

// The conversion of a local time keeps its last answer: asked again for the
// same second it gives what the zone gives, also with another fraction of a
// second, and a change of TZ in between is not answered from the old zone.
TEST(Times, LocalTimesAnsweredAgainFollowTheZone) {
#ifdef _WIN32
  GTEST_SKIP() << "the zone comes from the system settings there";
#else
  char saved[256] = {};
  // Whether TZ was set at all is kept beside its text, because an unset TZ and an empty one are
  // not the same and are restored by different calls.
  const bool hadZone = GetEnvironmentValue("TZ", saved, sizeof saved);
  auto utcOf = [](const ArchiveTime& time) {
    SystemFileTime value = 0;
    EXPECT_TRUE(ToFileTime(time, value));
    return value;
  };
  ArchiveTime noon = MakeTime(2004, 7, 1, 12);
  ArchiveTime fraction = noon;
  fraction.remainder = 1234567;  // ticks of 100 ns
  ArchiveTime carried = noon;
  carried.remainder = 15000000;  // 1.5 s: the next second
  ASSERT_TRUE(SetEnvironmentValue("TZ", "UTC0"));
  // noon is asked twice in a row so that the second call can come from the kept answer. fraction
  // lies in the same second and must still add its own ticks; carried runs into the next second,
  // after which noon has to give its first value again.
  const SystemFileTime atUtc = utcOf(noon);
  EXPECT_EQ(utcOf(noon), atUtc);
  EXPECT_EQ(utcOf(fraction), atUtc + 1234567);
  EXPECT_EQ(utcOf(carried), atUtc + 15000000);
  EXPECT_EQ(utcOf(noon), atUtc);
  // POSIX zone strings state what to add to local time to reach UTC, hence the minus sign for a
  // zone ahead of it.
  ASSERT_TRUE(SetEnvironmentValue("TZ", "EET-2"));  // two hours ahead of UTC
  // Local noon is now 10:00 UTC, which is 7200 s * 10,000,000 = 72,000,000,000 ticks less. That
  // product does not fit a 32-bit int, so the first factor is made a SystemFileTime before
  // multiplying.
  EXPECT_EQ(utcOf(noon), atUtc - SystemFileTime{2 * 3600} * 10000000);
  EXPECT_EQ(utcOf(fraction), atUtc - SystemFileTime{2 * 3600} * 10000000 + 1234567);
  if (hadZone)
    SetEnvironmentValue("TZ", saved);
  else
    unsetenv("TZ");
#endif
}

// A name of the module's form (backslashes) as the system takes it here.
[[maybe_unused]] std::string PosixName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Runs each test with the scratch folder as the current folder. TearDown comes before the members
// are destroyed, so the process has already left the folder when scratch goes away.
struct FileSystemTest : testing::Test {
  ScratchFolder scratch;
  char saved[NameSize] = {};
  void SetUp() override {
    ASSERT_TRUE(GetCurrentFolder(saved, NameSize));
    ASSERT_TRUE(SetCurrentFolder(scratch.path().c_str()));
  }
  void TearDown() override { SetCurrentFolder(saved); }
};

// The result is 0 for a folder made, 1 for one that exists and 2 when the parent is missing: a
// single call makes one level and no more.
TEST_F(FileSystemTest, MakeFolderResults) {
  EXPECT_EQ(MakeFolder("a", nullptr, 0), 0);
  EXPECT_EQ(MakeFolder("a", nullptr, 0), 1);  // exists already
  EXPECT_EQ(MakeFolder("missing\\child", nullptr, 0), 2);
  EXPECT_TRUE(IsFolderAttribute(ReadAttributes("a", nullptr)));
  EXPECT_FALSE(IsFolderAttribute(ReadAttributes("nothing", nullptr)));
  EXPECT_EQ(ReadAttributes("nothing", nullptr), InvalidAttributes);
  EXPECT_FALSE(IsFolderAttribute(InvalidAttributes));
  EXPECT_TRUE(RemoveFolder("a", nullptr));
  EXPECT_FALSE(Exists("a", nullptr));
}

// With true as the last argument the part after the last backslash is taken for a file name and
// not made; with false it becomes a folder too.
TEST_F(FileSystemTest, MakeFolderPathWalksBackslashes) {
  MakeFolderPath("a\\b\\c", nullptr, true);
  EXPECT_TRUE(IsFolderAttribute(ReadAttributes("a\\b", nullptr)));
  EXPECT_FALSE(Exists("a\\b\\c", nullptr));
  MakeFolderPath("a\\b\\c", nullptr, false);
  EXPECT_TRUE(IsFolderAttribute(ReadAttributes("a\\b\\c", nullptr)));
  MakeFolderPath("x\\y\\", nullptr, false);
  EXPECT_TRUE(IsFolderAttribute(ReadAttributes("x\\y", nullptr)));
  // Without a narrow name the 16-bit one is walked by the same rule.
  WideChar wide[NameSize];
  ASSERT_TRUE(ToWide("w\\v\\file", wide, NameSize));
  MakeFolderPath(nullptr, wide, true);
  EXPECT_TRUE(IsFolderAttribute(ReadAttributes("w\\v", nullptr)));
}

TEST_F(FileSystemTest, OverlongPathsFailWithoutOverrun) {
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "dd\\";
  MakeFolderPath(deep.c_str(), nullptr, false);  // stops after 1024 bytes
  FoundFile found;
  const std::string longName(3000, 'n');
  EXPECT_FALSE(FindSingle(longName.c_str(), nullptr, found));
  EXPECT_FALSE(Exists(longName.c_str(), nullptr));
  // Eight spare bytes filled with '#' stand behind the buffer. The cut name ends with its
  // terminator at index NameSize - 1, so the '#' at index NameSize must survive.
  char full[NameSize + 8];
  std::memset(full, '#', sizeof full);
  MakeFullPath(longName.c_str(), full);
  EXPECT_EQ(std::strlen(full), static_cast<size_t>(NameSize - 1));  // the name, cut
  EXPECT_EQ(full[NameSize], '#');
  FolderScanner scanner;
  scanner.SetMask((longName + "*").c_str());
  EXPECT_FALSE(scanner.Next(found));
}

// Goes through one file's life in order: found, inspected, made read-only and writable again,
// renamed, removed. Later steps rely on the earlier ones; the write protection, for instance, is
// cleared before the rename.
TEST_F(FileSystemTest, FindSingleAndAttributes) {
  ASSERT_TRUE(WriteWholeFile(scratch.file("data.bin"), std::string(1500, 'd')));
  MakeFolder("sub", nullptr, 0);
  FoundFile found;
  ASSERT_TRUE(FindSingle("data.bin", nullptr, found));
  EXPECT_STREQ(found.narrowName, "data.bin");
  EXPECT_EQ(found.wideName[0], 0);  // printable ASCII: no 16-bit name kept
  EXPECT_EQ(found.size, 1500u);
  EXPECT_FALSE(found.isFolder);
  EXPECT_NE(found.modified.year, 0);
  EXPECT_EQ(found.dosTime, DosTimeOf(found.modified));
  ASSERT_TRUE(FindSingle("sub", nullptr, found));
  EXPECT_TRUE(found.isFolder);
  EXPECT_FALSE(FindSingle("data.*", nullptr, found));  // wildcards are no single name
  EXPECT_FALSE(FindSingle("absent", nullptr, found));

  EXPECT_TRUE(IsPlainFile("data.bin", nullptr));
  EXPECT_FALSE(IsPlainFile("sub", nullptr));
  EXPECT_FALSE(IsPlainFile("absent", nullptr));
#ifndef _WIN32
  // What a link leads to counts; a pipe is no plain file.
  std::filesystem::create_symlink("data.bin", "file-link");
  std::filesystem::create_directory_symlink("sub", "folder-link");
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  EXPECT_TRUE(IsPlainFile("file-link", nullptr));
  EXPECT_FALSE(IsPlainFile("folder-link", nullptr));
  EXPECT_FALSE(IsPlainFile("pipe", nullptr));
#endif

  EXPECT_TRUE(WriteAttributes("data.bin", nullptr, AttrReadOnly));
  EXPECT_NE(ReadAttributes("data.bin", nullptr) & AttrReadOnly, 0u);
  EXPECT_TRUE(ClearAttributes("data.bin", nullptr));
  EXPECT_EQ(ReadAttributes("data.bin", nullptr) & AttrReadOnly, 0u);

  EXPECT_TRUE(RenameFile("data.bin", nullptr, "moved.bin", nullptr));
  EXPECT_FALSE(Exists("data.bin", nullptr));
  ASSERT_TRUE(WriteWholeFile(scratch.file("other.bin"), "o"));
  // moved.bin still exists from the rename above, so this one has a target in its way.
  EXPECT_FALSE(RenameFile("other.bin", nullptr, "moved.bin", nullptr));  // never replaces
  EXPECT_TRUE(RemoveFile("moved.bin", nullptr));
  EXPECT_FALSE(RemoveFile("moved.bin", nullptr));
}

// The permissions a new file gets are asked of the system for the first new
// file of a folder and known for the next ones there; each file still ends
// with them (less the write bits when read-only, with the owner's write bit
// otherwise), under a umask that leaves new files writable and under one
// that does not. A file that existed before keeps the permissions it had.
TEST_F(FileSystemTest, NewAndReplacedFilesGetTheirPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions";
#else
  // umask can only be read by setting it, so the first call stores a mask of 0 just to learn the
  // old one.
  const mode_t saved = umask(0);
  for (const mode_t mask : {mode_t{022}, mode_t{0277}}) {
    umask(mask);
    const std::string tag = std::to_string(mask);
    MakeFolder(("dir" + tag).c_str(), nullptr, 0);
    // Mask 022 gives 0666 & ~022 = 0644. Mask 0277 gives 0400, without the owner's write bit, so
    // the expected mode of a normal file there is 0400 | 0200 = 0600, while the read-only one
    // stays 0400.
    const mode_t made = 0666 & ~mask;
    const struct {
      const char* name;
      uint32_t attributes;
      mode_t expected;
    } files[] = {
        {"first", AttrArchive, made | S_IWUSR},
        {"second", AttrArchive, made | S_IWUSR},
        {"locked", AttrArchive | AttrReadOnly, made & ~mode_t{0222}},
        {"third", 0, made | S_IWUSR},
    };
    // The empty folder name means the current folder. In both folders "first" is the file that
    // makes the layer ask the system and the others can use the known answer; "third" follows the
    // read-only file to show that its missing write bits do not stick.
    for (const char* folder : {"", "dir"}) {
      for (const auto& f : files) {
        // The mask's number is part of the name because CreateNew needs names that the pass with
        // the other mask has not used.
        const std::string name = *folder ? folder + tag + "\\" + f.name : tag + f.name;
        DiskFile file;
        ASSERT_TRUE(file.CreateNew(name.c_str(), nullptr)) << name;
        ASSERT_TRUE(file.Close());
        // Attributes are applied after Close through the same object, so a DiskFile has to
        // remember its file beyond closing it.
        EXPECT_TRUE(file.ApplyAttributes(f.attributes)) << name;
        struct stat st;
        ASSERT_EQ(stat(PosixName(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, f.expected) << name << " umask " << tag;
      }
    }
    // Replaced in place: the mode it had is the base, not that of new files.
    const std::string old = "dir" + tag + "\\old";
    ASSERT_TRUE(WriteWholeFile(PosixName(old), "old"));
    // 0640 differs from what either umask gives a new file, so a mode taken from new files would
    // show. The read-only case then expects 0640 & ~0222 = 0440.
    ASSERT_EQ(chmod(PosixName(old).c_str(), 0640), 0);
    for (const auto& [attributes, expected] : {std::pair{uint32_t{AttrArchive}, mode_t{0640}},
                                               std::pair{uint32_t{AttrReadOnly}, mode_t{0440}}}) {
      DiskFile file;
      ASSERT_TRUE(file.Create(old.c_str(), nullptr));
      ASSERT_TRUE(file.Close());
      EXPECT_TRUE(file.ApplyAttributes(attributes));
      struct stat st;
      ASSERT_EQ(stat(PosixName(old).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, expected) << "umask " << tag;
      // Takes back a read-only result, so that Create in a following pass meets a writable file
      // with mode 0640 again.
      ASSERT_EQ(chmod(PosixName(old).c_str(), 0640), 0);
    }
  }
  umask(saved);
#endif
}

// The counterpart to the plain ASCII name above: here the narrow form may not carry the whole
// name, so FindSingle has to hand back the 16-bit one as well.
TEST_F(FileSystemTest, NonAsciiNamesKeepTheir16BitForm) {
  WideChar wide[NameSize];
  WideCopy(wide, u"r\u00E9sum\u00E9.txt");
  char narrow[NameSize];
  ASSERT_TRUE(ToNarrow(wide, narrow, NameSize));
  DiskFile file;
  ASSERT_TRUE(file.Create(narrow, wide));
  ASSERT_TRUE(file.Close());
  FoundFile found;
  ASSERT_TRUE(FindSingle(narrow, wide, found));
  EXPECT_EQ(std::u16string(found.wideName), std::u16string(wide));
  EXPECT_STREQ(found.narrowName, narrow);
}

TEST_F(FileSystemTest, ScannerWalksMaskWithFolderPart) {
  MakeFolder("dir", nullptr, 0);
  for (const char* name : {"one.txt", "two.txt", "three.doc"})
    ASSERT_TRUE(WriteWholeFile(scratch.path() + "/dir/" + name, name));
  MakeFolder("dir\\inner", nullptr, 0);

  FolderScanner scanner;
  scanner.SetMask("dir\\*.txt");
  std::vector<std::string> names;
  FoundFile found;
  while (scanner.Next(found)) names.push_back(found.narrowName);
  // The system lists a folder in no fixed order. The names carry the folder part of the mask, so
  // they can be opened as they are.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir\\one.txt", "dir\\two.txt"}));
  EXPECT_FALSE(scanner.Next(found));  // stays at the end

  // SetMask starts a scanner that had reached its end afresh. The mask now finds the three files
  // and the folder "inner", four entries with one folder, and leaves out "." and "..".
  scanner.SetMask("dir\\*");
  int folders = 0;
  int entries = 0;
  while (scanner.Next(found)) {
    entries++;
    folders += found.isFolder;
    EXPECT_STRNE(NamePartOf(found.narrowName), ".");
    EXPECT_STRNE(NamePartOf(found.narrowName), "..");
  }
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(entries, 4);

  scanner.SetMask("dir\\inner\\*");  // only "." and ".."
  EXPECT_FALSE(scanner.Next(found));
  scanner.SetMask("");
  EXPECT_FALSE(scanner.Next(found));
}

// ApplyFolderTimes has an effect only where NtMajorVersion is not 0, so the comparison expects
// equal times there and different ones elsewhere.
TEST_F(FileSystemTest, FolderTimesOnlyOnNt) {
  MakeFolder("timed", nullptr, 0);
  WriteAttributes("timed", nullptr, AttrDirectory | AttrReadOnly);
  // Read back instead of taken from the call above, since the system need not report the very bits
  // that were written.
  const uint32_t before = ReadAttributes("timed", nullptr);
  const ArchiveTime t = MakeTime(2001, 5, 6, 7, 8, 10);
  ApplyFolderTimes("timed", &t, nullptr, nullptr);
  FoundFile found;
  ASSERT_TRUE(FindSingle("timed", nullptr, found));
  EXPECT_EQ(SameTime(found.modified, t), NtMajorVersion() != 0);
  EXPECT_EQ(ReadAttributes("timed", nullptr), before);  // attributes are put back
}

TEST_F(FileSystemTest, FullPathsAndProcessFolders) {
  char full[NameSize];
  MakeFullPath("x.txt", full);
  EXPECT_STREQ(NamePartOf(full), "x.txt");
  EXPECT_GT(std::strlen(full), 6u);
  char current[NameSize];
  ASSERT_TRUE(GetCurrentFolder(current, NameSize));
  // A relative name is completed with the current folder, so the full path has to begin with it.
  EXPECT_EQ(std::strncmp(full, current, std::strlen(current)), 0);
  MakeFullPath("a\\..\\b", full);
  EXPECT_STREQ(NamePartOf(full), "b");
  // Source and destination may be the same buffer.
  char same[NameSize] = "y.txt";
  MakeFullPath(same, same);
  EXPECT_STREQ(NamePartOf(same), "y.txt");

  char temp[NameSize];
  ASSERT_TRUE(GetTempFolder(temp, NameSize));
  EXPECT_TRUE(IsSeparatorChar(*LastCharOf(temp)));
  char tiny[2];
  EXPECT_FALSE(GetTempFolder(tiny, sizeof tiny));
}

TEST(Process, EnvironmentModuleAndCommandLine) {
  ASSERT_TRUE(SetEnvironmentValue("sfxname", "C:\\x\\setup.exe"));
  char value[NameSize];
  ASSERT_TRUE(GetEnvironmentValue("sfxname", value, NameSize));
  EXPECT_STREQ(value, "C:\\x\\setup.exe");
  // The old text shows that a value too long for the buffer fails and leaves an empty string, not
  // a cut value or the former content.
  char small[4] = "abc";
  EXPECT_FALSE(GetEnvironmentValue("sfxname", small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(GetEnvironmentValue("voksfx_no_such_variable", value, NameSize));

  char module[NameSize];
  ASSERT_TRUE(GetModulePath(module, NameSize));
  // Ties the test to the name of its executable: renaming that target means changing this text.
  EXPECT_NE(std::strstr(NamePartOf(module), "platform_fs_tests"), nullptr) << module;
  EXPECT_NE(std::strstr(CommandLineString(), "platform_fs_tests"), nullptr);
  const uint32_t start = TickCount();
  // The unsigned difference stays right even when the counter wraps between the two calls.
  EXPECT_LE(TickCount() - start, 10000u);
}

}  // namespace
}  // namespace voksfx
