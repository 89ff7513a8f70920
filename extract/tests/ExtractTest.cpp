// Extraction of stored archives end to end through the Extractor: layout,
// data and header damage, names, the overwrite policy, encryption and the
// blocks that end or skip extraction.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Format.hpp"
#include "extract/Extractor.hpp"
#include "extract/SubBlocks.hpp"
#include "extract/tests/ExtractFixture.hpp"
#include "platform/FileSystem.hpp"
#include "session/SfxSession.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/StreamPacker.hpp"

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;
using fixture::Bytes;
using fixture::ToBytes;

// A linear congruential generator with a fixed seed: the same size gives the same bytes on each
// call, so a test can build its expected data again instead of keeping it. The multiplication
// wraps modulo 2^32, which is defined for uint32_t. From 12345 the first state is 3554416254, and
// its bits 16 to 23 give the first byte, 220.
Bytes Pattern(size_t size) {
  Bytes data(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few steps:
    // the lowest one merely alternates.
    data[i] = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

// The range constructor keeps zero bytes, so binary data compare in full with what Contents
// returns.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A file that cannot be read gives a marker text instead of an empty string, so a comparison fails
// with a readable reason and a missing file is not taken for an empty one.
std::string ReadWholeFileOf(const std::string& path) {
  Bytes bytes;
  return fixture::ReadFileBytes(path, bytes) ? Text(bytes) : std::string("(unreadable)");
}

// --- Layout, times and attributes, at offset 0 and behind a module image.

class Layout : public ExtractTest, public testing::WithParamInterface<size_t> {};

// The parameter is the number of bytes in front of the archive. The time has an even second
// because DOS times count in steps of two seconds; 31 could not come back unchanged.
TEST_P(Layout, StoredTreeWithTimesAndAttributes) {
  const uint32_t when = fixture::ToDosTime({2021, 6, 15, 10, 20, 30});
  ArchiveBuilder b;
  b.defaultTime = when;
  b.addFile("a.txt", ToBytes("hello"));
  Bytes large = Pattern(70000);  // more than one 64 KiB copy buffer
  b.addFile("dir/sub/large.bin", large);
  b.addFile("empty.txt", {});
  b.addDirectory("dir/emptyfolder");
  // 0x21 includes the read-only bit, which the last two checks look for on ro.txt and expect to be
  // absent on a.txt.
  b.addFile("ro.txt", ToBytes("read only")).attributes = 0x21;
  Bytes archive = b.build();
  ASSERT_FALSE(archive.empty()) << b.error();

  Bytes module(GetParam(), 0x90);
  // The first two bytes are written only when there is a prefix: indexing an empty vector would be
  // undefined.
  if (!module.empty()) module[0] = 'M', module[1] = 'Z';
  EXPECT_EQ(Extract(archive, module), Success);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
  EXPECT_EQ(Contents("a.txt"), "hello");
  EXPECT_EQ(Contents("dir\\sub\\large.bin"), Text(large));
  EXPECT_TRUE(Exists("empty.txt"));
  EXPECT_EQ(Contents("empty.txt"), "");
  EXPECT_TRUE(std::filesystem::is_directory(Out("dir\\emptyfolder")));
  EXPECT_TRUE(ui.hasLine("Extracting a.txt"));
  // Names are stored with '/' here but reported with '\\'; Out turns the separators back for the
  // file system.
  EXPECT_TRUE(ui.hasLine("Extracting dir\\sub\\large.bin"));

  // Size and time are read back through the platform layer, which gives the time in its parts.
  FoundFile found;
  ASSERT_TRUE(FindSingle(Out("dir\\sub\\large.bin").string().c_str(), nullptr, found));
  EXPECT_EQ(found.size, large.size());
  EXPECT_EQ(found.modified.year, 2021);
  EXPECT_EQ(found.modified.month, 6);
  EXPECT_EQ(found.modified.day, 15);
  EXPECT_EQ(found.modified.hour, 10);
  EXPECT_EQ(found.modified.minute, 20);
  EXPECT_EQ(found.modified.second, 30);
  EXPECT_EQ(ReadAttributes(Out("ro.txt").string().c_str(), nullptr) & AttrReadOnly, AttrReadOnly);
  EXPECT_EQ(ReadAttributes(Out("a.txt").string().c_str(), nullptr) & AttrReadOnly, 0u);
}

// With 0 the archive starts the file; with 100864 its marker has to be found behind that many
// other bytes.
INSTANTIATE_TEST_SUITE_P(ArchiveStart, Layout, testing::Values(size_t{0}, size_t{100864}));

// --- Damage.

TEST_F(ExtractTest, DataCrcFailureLeavesNoFile) {
  // The contents are left intact and only the stored checksum is forced to another value, so the
  // mismatch shows after all the data were read. The output must then be gone, while the file
  // extracted before it stays.
  ArchiveBuilder b;
  b.addFile("good.txt", ToBytes("good"));
  b.addFile("bad.txt", ToBytes("bad data")).storedDataCrc = 0x12345678;
  EXPECT_EQ(Extract(b.build()), CrcError);
  EXPECT_TRUE(ui.hasError("CRC failed in bad.txt"));
  EXPECT_FALSE(Exists("bad.txt"));
  EXPECT_EQ(Contents("good.txt"), "good");
}

// A wrong header checksum is a lesser fault than wrong data: the entry is reported by name,
// extracted all the same, and the run ends with Warning.
TEST_F(ExtractTest, FileHeaderChecksumErrorIsReportedAndStillExtracted) {
  ArchiveBuilder b;
  b.addFile("f.txt", ToBytes("contents")).storedHeaderCrc = 0x1111;
  EXPECT_EQ(Extract(b.build()), Warning);
  EXPECT_TRUE(ui.hasError("The file \"f.txt\" header is corrupt"));
  EXPECT_EQ(Contents("f.txt"), "contents");
}

// One cut gives two messages. The second file keeps at least 2000 of its 5000 bytes, so its
// checksum fails first; looking for the next block then meets the end of the archive. The first
// file is not affected.
TEST_F(ExtractTest, TruncatedArchive) {
  ArchiveBuilder b;
  b.addFile("first.txt", ToBytes("first"));
  b.addFile("second.bin", Pattern(5000));
  Bytes archive = b.build();
  archive.resize(archive.size() - 3000);  // inside the second file's data
  EXPECT_EQ(Extract(archive), CrcError);
  EXPECT_EQ(Contents("first.txt"), "first");
  EXPECT_FALSE(Exists("second.bin"));
  EXPECT_TRUE(ui.hasError("CRC failed in second.bin"));
  EXPECT_TRUE(ui.hasError("Unexpected end of archive"));
}

TEST_F(ExtractTest, NotAnArchive) {
  // Without a marker no entry is ever read, so the run ends with Warning and the tree holds just
  // the folders made by SetUp. Tree leaves the archive file itself out of its list.
  EXPECT_EQ(Extract(ToBytes("just some text, no marker anywhere")), Warning);
  EXPECT_TRUE(Tree() == (std::vector<std::string>{"x", "x/y", "x/y/out"}));
}

// --- Names.

TEST_F(ExtractTest, NonLatinNamesInBothStoredForms) {
  // The names are given as UTF-8 bytes in escapes, so the test does not depend on the encoding of
  // the source. Contents finds the outputs through u8path, which reads the same bytes as UTF-8 on
  // each system.
  ArchiveBuilder b;
  b.addFile("\xce\xa9mega/\xe6\x97\xa5\xe6\x9c\xac.txt", ToBytes("utf8")).nameForm =
      fixture::NameForm::Utf8;
  b.addFile("\xd0\x9a\xd0\xb8\xd1\x97\xd0\xb2.txt", ToBytes("packed")).nameForm =
      fixture::NameForm::Packed;
  EXPECT_EQ(Extract(b.build()), Success);
  // Lists each reported error as a failure of its own, where a check on the vector would show just
  // the first.
  for (const std::string& e : ui.errors) ADD_FAILURE() << e;
  EXPECT_EQ(Contents("\xce\xa9mega\\\xe6\x97\xa5\xe6\x9c\xac.txt"), "utf8");
  EXPECT_EQ(Contents("\xd0\x9a\xd0\xb8\xd1\x97\xd0\xb2.txt"), "packed");
}

// One stored name and the path it has to be reduced to.
struct HostileName {
  const char* stored;  // exactly as stored in the name field
  fixture::NameForm form;
  const char* kept;  // where it lands below the destination ('/' separators)
};

class HostileNames : public ExtractTest, public testing::WithParamInterface<HostileName> {};

// Compares the whole tree below root, not just the expected file. The destination lies three
// levels down, so a climb of up to three levels shows as an extra entry; one that leaves root
// altogether, as with four "..", shows as the expected file missing.
TEST_P(HostileNames, NothingIsCreatedOutsideTheDestination) {
  const HostileName& c = GetParam();
  ArchiveBuilder b;
  if (c.form == fixture::NameForm::Plain) {
    b.addFile("placeholder", ToBytes("x")).name = c.stored;  // exactly these bytes
  } else {
    b.addFile(c.stored, ToBytes("x")).nameForm = c.form;  // given in UTF-8
  }
  // The exit code is not checked: the case is about where the file lands.
  Extract(b.build());
  std::vector<std::string> expected = {"x", "x/y", "x/y/out"};
  std::string path = "x/y/out";
  std::string kept = c.kept;
  // Adds each folder along the kept path, then the file. For "b/c" the first round appends "b" and
  // lists x/y/out/b, the second appends "c" and lists x/y/out/b/c; at then becomes npos and ends
  // the loop.
  for (size_t at = 0; at != std::string::npos;) {
    size_t slash = kept.find('/', at);
    path += '/';
    // A count of npos takes everything up to the end, which is the last part of the path.
    path.append(kept, at, slash == std::string::npos ? slash : slash - at);
    expected.push_back(path);
    at = slash == std::string::npos ? slash : slash + 1;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(), expected) << c.stored;
}

// Such names are cut down, not refused. Drive, share and leading separators go, and what stands
// before a ".." goes with it: "a\\..\\..\\b\\c" lands as b/c, with no folder a made on the way.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNames,
    testing::Values(HostileName{"a\\..\\..\\b\\c", fixture::NameForm::Plain, "b/c"},
                    HostileName{"C:\\dir\\f", fixture::NameForm::Plain, "dir/f"},
                    HostileName{"\\\\srv\\share\\d\\f", fixture::NameForm::Plain, "d/f"},
                    HostileName{"..\\f", fixture::NameForm::Plain, "f"},
                    HostileName{"../../../../up", fixture::NameForm::Plain, "up"},
                    HostileName{"/etc/passwd", fixture::NameForm::Plain, "etc/passwd"},
                    HostileName{"\\abs\\name", fixture::NameForm::Plain, "abs/name"},
                    HostileName{"C:..\\..\\g", fixture::NameForm::Plain, "g"},
                    HostileName{"..\\..\\\xc3\xbc.txt", fixture::NameForm::Utf8, "\xc3\xbc.txt"},
                    HostileName{"a\\..\\..\\\xd0\xaf", fixture::NameForm::Packed, "\xd0\xaf"}));

// --- Overwrite policy.

struct ReplaceCase {
  // The fixed reply of the ui to each overwrite question of the case.
  OverwriteAnswer answer;
  bool remember;  // Yes to All / No to All
  bool replaced;  // both existing files get the archive's contents
  // Two files stand in the way, so 2 without a remembered answer; with one, the first reply sets a
  // session flag and the second file is not asked about.
  int prompts;    // questions asked
  // Keeping both files leaves nothing extracted, which gives Warning; replacing them gives
  // Success.
  int exitCode;
};

class ReplaceAnswers : public ExtractTest, public testing::WithParamInterface<ReplaceCase> {};

// The two entries cross over on purpose: f.txt goes from writable to read-only and ro.txt from
// read-only to writable. An attribute carried over from the old file, or not taken from the entry,
// therefore shows in one of them.
TEST_P(ReplaceAnswers, AgainstExistingFilesIncludingReadOnly) {
  const ReplaceCase& c = GetParam();
  WriteDestFile("f.txt", "old f");
  WriteDestFile("sub\\ro.txt", "old ro");
  std::filesystem::permissions(Out("sub\\ro.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // Asserted, because with a writable old file the read-only half of the case would prove nothing.
  ASSERT_TRUE(WriteAttributes(Out("sub\\ro.txt").string().c_str(), nullptr, AttrReadOnly));
  ArchiveBuilder b;
  fixture::Entry& f = b.addFile("f.txt", ToBytes("new f"));
  f.dosModTime = fixture::ToDosTime({2021, 6, 15, 10, 20, 30});
  f.attributes = AttrReadOnly | AttrArchive;
  b.addFile("sub/ro.txt", ToBytes("new ro"));
  ui.overwrite = c.answer;
  ui.rememberAnswer = c.remember;
  EXPECT_EQ(Extract(b.build()), c.exitCode);
  EXPECT_EQ(ui.overwritePrompts, c.prompts);
  EXPECT_EQ(Contents("f.txt"), c.replaced ? "new f" : "old f");
  EXPECT_EQ(Contents("sub\\ro.txt"), c.replaced ? "new ro" : "old ro");
  EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
  // A replaced file has the entry's time and attributes (the entries swap
  // the read-only attribute of the old files); nothing is left beside it.
  FoundFile found;
  ASSERT_TRUE(FindSingle(Out("f.txt").string().c_str(), nullptr, found));
  // Each comparison works in both directions: a replaced file must have the entry's values, and a
  // kept one must not have them.
  EXPECT_EQ(found.modified.year == 2021 && found.modified.minute == 20, c.replaced);
  EXPECT_EQ((found.attributes & AttrReadOnly) != 0, c.replaced);
  EXPECT_EQ((ReadAttributes(Out("sub\\ro.txt").string().c_str(), nullptr) & AttrReadOnly) != 0,
            !c.replaced);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"x", "x/y", "x/y/out", "x/y/out/f.txt", "x/y/out/sub",
                                              "x/y/out/sub/ro.txt"}));
  // One of the two files is read-only at this point in each case (f.txt when replaced, ro.txt when
  // kept), and on Windows that attribute blocks deletion.
  ClearAttributes(Out("f.txt").string().c_str(), nullptr);
  ClearAttributes(Out("sub\\ro.txt").string().c_str(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReplaceAnswers,
    testing::Values(ReplaceCase{OverwriteAnswer::Replace, false, true, 2, Success},  // yes
                    ReplaceCase{OverwriteAnswer::Skip, false, false, 2, Warning},    // no
                    ReplaceCase{OverwriteAnswer::Replace, true, true, 1, Success},   // all
                    ReplaceCase{OverwriteAnswer::Skip, true, false, 1, Warning}));   // none

// --- Links in the destination. A link that leads out of the destination is
// never written through: a folder link along an output's name makes the
// output "Cannot create %s" (or "Cannot create folder %s"), code 9, and
// nothing is made or changed where it leads. A link or another name (a hard
// link) in an output's own place is replaced by the new file, which takes the
// place of the link or of that one name itself. A link left dangling names no
// file to replace: a new file is made in its place where the system can
// remove a link by itself (POSIX); Wine cannot (every removal reaches what
// the link leads to), so there that output is not made. Links that stay
// inside are followed, and the destination itself may lie behind links.

class Links : public ExtractTest {
 protected:
  // The base class comes first because it sets root. The outside folder lies beside the
  // destination's tree but still below root, so the clean-up removes it too; pwn.txt is the file
  // whose contents must survive.
  void SetUp() override {
    ExtractTest::SetUp();
    outside = root / "outside";
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(test::WriteWholeFile((outside / "pwn.txt").string(), "precious"));
  }
  // The links go first: under Wine the clean-up would walk through them.
  void TearDown() override {
    for (const std::filesystem::path& link : links) test::RemoveSymbolicLink(link.string());
    ExtractTest::TearDown();
  }
  // The link is noted before it is made, so TearDown tries to remove it whatever the result. The
  // arguments are in the order target, link.
  bool Link(const std::filesystem::path& target, const std::filesystem::path& link) {
    links.push_back(link);
    return test::MakeSymbolicLink(target.string(), link.string());
  }
  // The names in outside, sorted.
  std::vector<std::string> Outside() const {
    // Lists the folder's direct entries, which is enough to show anything new: a deeper file would
    // need a folder here.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Where the links lead: a folder that no extraction may change.
  std::filesystem::path outside;
  std::vector<std::filesystem::path> links;
};

// Covers the link itself as a folder entry, an existing and a new file behind it, a new folder
// level, and a new folder. Each gives its own message, in the order of the entries.
TEST_F(Links, AFolderLinkLeadingOutsideIsNotWrittenThrough) {
  ASSERT_TRUE(Link(outside, Out("dlink")));
  ArchiveBuilder b;
  b.addDirectory("dlink");
  b.addFile("dlink/pwn.txt", ToBytes("replaced"));
  b.addFile("dlink/new.txt", ToBytes("new"));
  b.addFile("dlink/sub/deep.txt", ToBytes("deep"));
  b.addDirectory("dlink/newdir");
  // An ordinary entry after the refused ones shows that the run goes on, though its exit code
  // stays CreateError.
  b.addFile("ok.txt", ToBytes("ok"));
  ui.overwrite = OverwriteAnswer::Replace;
  EXPECT_EQ(Extract(b.build()), CreateError);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{
                           "Cannot create folder dlink", "Cannot create dlink\\pwn.txt",
                           "Cannot create dlink\\new.txt", "Cannot create dlink\\sub\\deep.txt",
                           "Cannot create folder dlink\\newdir"}));
  // pwn.txt exists behind the link and the answer would be Replace, but the path is refused before
  // the question is asked.
  EXPECT_EQ(ui.overwritePrompts, 0);
  EXPECT_EQ(Outside(), std::vector<std::string>{"pwn.txt"});
  EXPECT_EQ(test::ReadWholeFile((outside / "pwn.txt").string()), "precious");
  EXPECT_EQ(Contents("ok.txt"), "ok");
}

// Two different links: inlink is met along an output's name and leads to a folder inside the
// destination, while via is the current folder itself. Containment has to be judged by where the
// links lead, since refusing each link would fail here.
TEST_F(Links, LinksThatStayInsideAndADestinationBehindLinks) {
  std::filesystem::create_directories(dest / "real");
  ASSERT_TRUE(Link(dest / "real", Out("inlink")));
  ASSERT_TRUE(Link(dest, root / "via"));
  // Extract makes this the current folder instead of dest; both lead to the same place.
  extractIn = root / "via";
  ArchiveBuilder b;
  b.addFile("inlink/f.txt", ToBytes("through a link inside"));
  b.addDirectory("inlink/d");
  b.addFile("plain.txt", ToBytes("plain"));
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
  // Read by the real path, so the file is shown to be in the linked folder and not in a new folder
  // that took the link's place.
  EXPECT_EQ(test::ReadWholeFile((dest / "real" / "f.txt").string()), "through a link inside");
  EXPECT_TRUE(std::filesystem::is_directory(dest / "real" / "d"));
  EXPECT_EQ(Contents("plain.txt"), "plain");
  EXPECT_EQ(Outside(), std::vector<std::string>{"pwn.txt"});
}

TEST_F(Links, ALinkOrHardLinkInTheOutputsPlaceIsReplacedNeverWrittenThrough) {
  const std::filesystem::path target = outside / "pwn.txt";
  // The target is read-only so that a change made through the link shows twice: in its contents
  // and in the attribute checked below.
  ASSERT_TRUE(WriteAttributes(target.string().c_str(), nullptr, AttrReadOnly));
  ASSERT_TRUE(test::WriteWholeFile((outside / "other.txt").string(), "precious too"));
  ASSERT_TRUE(Link(target, Out("link.txt")));
  // Both names stand for one file. Writing into it would change other.txt as well; putting a new
  // file under the name hard.txt leaves other.txt with the old one.
  ASSERT_TRUE(test::MakeHardLink((outside / "other.txt").string(), Out("hard.txt").string()));
  // A link left dangling (made while its target existed).
  ASSERT_TRUE(test::WriteWholeFile((root / "nowhere.txt").string(), "gone"));
  ASSERT_TRUE(Link(root / "nowhere.txt", Out("dangling.txt")));
  std::filesystem::remove(root / "nowhere.txt");
  ArchiveBuilder b;
  b.addFile("link.txt", ToBytes("from the archive"));
  b.addFile("hard.txt", ToBytes("new contents"));
  b.addFile("dangling.txt", ToBytes("also from the archive"));
  ui.overwrite = OverwriteAnswer::Replace;
  // The code is kept for later because it depends on the system; the checks up to the branch hold
  // on both.
  const int code = Extract(b.build());
  EXPECT_EQ(ui.overwritePrompts, 2);  // the dangling link names no file
  EXPECT_EQ(Contents("hard.txt"), "new contents");
  EXPECT_EQ(test::ReadWholeFile((outside / "other.txt").string()), "precious too");
  EXPECT_EQ(test::ReadWholeFile(target.string()), "precious");
  EXPECT_EQ(ReadAttributes(target.string().c_str(), nullptr) & AttrReadOnly, AttrReadOnly);
  // Creating the output through the dangling link would have made this file.
  EXPECT_FALSE(std::filesystem::exists(root / "nowhere.txt"));
  EXPECT_EQ(Outside(), (std::vector<std::string>{"other.txt", "pwn.txt"}));
  EXPECT_FALSE(std::filesystem::is_symlink(Out("link.txt")));
  EXPECT_EQ(Contents("link.txt"), "from the archive");
  if (NtMajorVersion() == 0) {
    EXPECT_EQ(code, Success);
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_FALSE(std::filesystem::is_symlink(Out("dangling.txt")));
    EXPECT_EQ(Contents("dangling.txt"), "also from the archive");
  } else {
    EXPECT_EQ(code, CreateError);
    EXPECT_EQ(ui.errors, std::vector<std::string>{"Cannot create dangling.txt"});
  }
  // Takes the read-only attribute away again before the clean-up deletes the file.
  WriteAttributes(target.string().c_str(), nullptr, 0);
}

// --- Device names. On Windows these name a device in any folder, with any
// extension: the output would be no file, so the run ends with the write
// error (code 5) before anything goes there. Elsewhere they are plain names.

class DeviceNames : public ExtractTest, public testing::WithParamInterface<const char*> {};

// The same archive is expected to do opposite things: an ordinary file where the name has no
// special meaning, the end of the process where it names a device.
TEST_P(DeviceNames, EndTheRunWithTheWriteErrorOnWindows) {
  ArchiveBuilder b;
  b.addFile("first.txt", ToBytes("first"));
  b.addFile(GetParam(), ToBytes("never written to a device"));
  const Bytes archive = b.build();
  if (NtMajorVersion() == 0) {
    EXPECT_EQ(Extract(archive), Success);
    EXPECT_EQ(Contents(GetParam()), "never written to a device");
  } else {
    // The write error ends the process, so the extraction runs in a child process whose exit code
    // is compared. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(Extract(archive), testing::ExitedWithCode(WriteError), "");
  }
}

// The names vary letter case, one or several extensions, a folder in front and a space before the
// extension, so a plain comparison with a list of device names would not catch them all.
INSTANTIATE_TEST_SUITE_P(Names, DeviceNames,
                         testing::Values("NUL", "nul.txt", "NUL.tar.gz", "con.txt", "PRN",
                                         "sub/aux.dat", "COM1", "lpt9.log", "Nul .txt"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string label = info.param;
                           // Test names may hold letters, digits and underscores and must differ:
                           // "NUL.tar.gz" becomes NUL_tar_gz and "Nul .txt" becomes Nul__txt.
                           for (char& c : label) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return label;
                         });

// A new output is known to be a plain file, so its type is not asked again;
// a name that stands for a pipe already is still found out when replaced.
// Outputs keep the mode they were made with unless the entry is read-only.
TEST_F(ExtractTest, NewOutputsAndAPipeInTheWay) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX modes and pipes";
#else
  namespace fs = std::filesystem;
  // The mask can be read only by setting it, so it is set to a passing value and put back at once.
  // With a mask of 022 the modes expected below are 0644 and 0444.
  const mode_t mask = umask(022);
  umask(mask);
  ArchiveBuilder b;
  b.addFile("new.txt", ToBytes("fresh"));
  b.addFile("ro.txt", ToBytes("locked")).attributes = AttrReadOnly | AttrArchive;
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Out("new.txt")).permissions()), 0666 & ~mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Out("ro.txt")).permissions()), 0444 & ~mask);
  EXPECT_EQ(Contents("new.txt"), "fresh");

  // The pipe has no reader, so opening it for writing in the usual way would block; the run has to
  // notice its type and end with the write error instead.
  ASSERT_EQ(mkfifo(Out("pipe.txt").string().c_str(), 0644), 0);
  ArchiveBuilder p;
  p.addFile("pipe.txt", ToBytes("never written into a pipe"));
  // Without this the default answer would keep the pipe and the output would not be tried.
  ui.overwrite = OverwriteAnswer::Replace;
  const Bytes archive = p.build();
  EXPECT_EXIT(Extract(archive), testing::ExitedWithCode(WriteError), "");
#endif
}

TEST_F(ExtractTest, CancelInTheReplacePromptEndsTheRunAsUserBreak) {
  WriteDestFile("f.txt", "old");
  ArchiveBuilder b;
  b.addFile("first.txt", ToBytes("1"));
  b.addFile("f.txt", ToBytes("new"));
  Bytes archive = b.build();
  ui.overwrite = OverwriteAnswer::Cancel;
  // Cancel does not return to the extractor's caller but ends the process, hence the child process
  // here.
  EXPECT_EXIT(Extract(archive), testing::ExitedWithCode(UserBreak), "");
}

// The ui writes the new name into the buffer it was given, and the output is then created under
// it. No g.txt exists, so there is no second question.
TEST_F(ExtractTest, RenameAnswerCreatesTheFileUnderTheNewName) {
  WriteDestFile("dir\\f.txt", "old");
  ArchiveBuilder b;
  b.addFile("dir/f.txt", ToBytes("new"));
  ui.overwrite = OverwriteAnswer::Rename;
  ui.renameTo = "g.txt";  // a bare name stays in the entry's folder
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_EQ(ui.overwritePrompts, 1);
  EXPECT_EQ(Contents("dir\\f.txt"), "old");
  EXPECT_EQ(Contents("dir\\g.txt"), "new");
}

// The file has to be removed before the folder can take its name. The entry inside then finds a
// real folder and raises no question of its own.
TEST_F(ExtractTest, FolderEntryReplacesAFileOfItsName) {
  WriteDestFile("d", "a file where a folder goes");
  ArchiveBuilder b;
  b.addDirectory("d");
  b.addFile("d/inside.txt", ToBytes("in"));
  ui.overwrite = OverwriteAnswer::Replace;
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_EQ(ui.overwritePrompts, 1);
  EXPECT_TRUE(std::filesystem::is_directory(Out("d")));
  EXPECT_EQ(Contents("d\\inside.txt"), "in");
}

// --- Encryption: one prompt per run.

class Encrypted : public ExtractTest {
 protected:
  // Two entries under one password, of 5 and 37 bytes, so the tests can tell what happens once per
  // run from what happens once per entry.
  Bytes Build() {
    ArchiveBuilder b;
    b.setPassword("correct horse");
    b.addFile("a.txt", ToBytes("alpha"));
    b.addFile("b.txt", ToBytes("bravo, a little longer than one block"));
    return b.build();
  }
};

TEST_F(Encrypted, RightPasswordAskedOnce) {
  ui.password = "correct horse";
  EXPECT_EQ(Extract(Build()), Success);
  EXPECT_EQ(ui.passwordPrompts, 1);
  EXPECT_EQ(Contents("a.txt"), "alpha");
  EXPECT_EQ(Contents("b.txt"), "bravo, a little longer than one block");
}

// The wrong password shows through the checksum of the decrypted data, so each entry fails by
// itself. The password is kept for the run and not asked for again.
TEST_F(Encrypted, WrongPasswordGivesTheCrcMessagePerEntry) {
  ui.password = "wrong";
  EXPECT_EQ(Extract(Build()), CrcError);
  EXPECT_EQ(ui.passwordPrompts, 1);
  EXPECT_TRUE(ui.hasError("CRC failed in the encrypted file a.txt (wrong password ?)"));
  EXPECT_TRUE(ui.hasError("CRC failed in the encrypted file b.txt (wrong password ?)"));
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(Exists("b.txt"));
}

// A null password makes askPassword return false. The single error shows that the second entry was
// not tried.
TEST_F(Encrypted, CancelledPromptEndsTheArchive) {
  ui.password = nullptr;
  // The cancel state is set, but Extract turns it into UserBreak only when the code is still
  // Success; here Warning was recorded already and stays.
  EXPECT_EQ(Extract(Build()), Warning);  // nothing was extracted
  EXPECT_EQ(ui.passwordPrompts, 1);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Wrong password for a.txt"}));
  EXPECT_EQ(Session().cancelState, CancelRequested);
  EXPECT_FALSE(Exists("a.txt"));
}

// --- Blocks and flags that end or skip extraction, and the exit-code ranking.

TEST_F(ExtractTest, NothingIsExtractedAfterAnAvSubBlock) {
  ArchiveBuilder b;
  b.addFile("before.txt", ToBytes("1"));
  b.addSubBlock("AV", ToBytes("signature"));
  b.addFile("after.txt", ToBytes("2"));
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_TRUE(Exists("before.txt"));
  EXPECT_FALSE(Exists("after.txt"));
}

TEST_F(ExtractTest, VersionedNamesAndVolumeLabelsAreNotExtracted) {
  ArchiveBuilder b;
  b.addFile("file.txt;2", ToBytes("old version")).flags = FileVersion;
  fixture::Entry& label = b.addFile("LABEL", {});
  label.attributes = 0x08;
  label.hostOs = 0;
  EXPECT_EQ(Extract(b.build()), Warning);  // no file extracted
  // Such entries are passed over without even an "Extracting" line.
  EXPECT_TRUE(ui.lines.empty()) << ui.lines.front();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"x", "x/y", "x/y/out"}));
}

// The packed bytes are set by hand because the method is refused before anything is decoded. The
// CRC error comes second and takes over the exit code.
TEST_F(ExtractTest, UnsupportedVersionIsReportedAndRankedBelowACrcError) {
  ArchiveBuilder b;
  fixture::Entry& old = b.addFile("old.bin", ToBytes("whatever"));
  old.method = 0x33;
  old.extractVersion = 20;
  old.packed = ToBytes("not decodable");
  b.addFile("bad.txt", ToBytes("x")).storedDataCrc = 1;
  EXPECT_EQ(Extract(b.build()), CrcError);
  EXPECT_TRUE(ui.hasError("Unknown method in old.bin"));
  EXPECT_FALSE(Exists("old.bin"));
}

// Keeping one file does not end the run or spoil the next. The code is Success, not Warning,
// because second.txt was extracted.
TEST_F(ExtractTest, SolidArchiveGoesOnAfterASkippedFile) {
  WriteDestFile("first.txt", "keep me");
  ArchiveBuilder b;
  b.setSolid(true);
  b.addFile("first.txt", ToBytes("one"));
  b.addFile("second.txt", ToBytes("two"));
  ui.overwrite = OverwriteAnswer::Skip;
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_EQ(Contents("first.txt"), "keep me");
  EXPECT_EQ(Contents("second.txt"), "two");
}

// The damage is found though no output exists, so the data are read and summed in this mode too;
// the folder entry makes nothing either.
TEST_F(ExtractTest, TestOnlyModeWritesNothingAndChecksEveryCrc) {
  ArchiveBuilder b;
  b.addDirectory("d");
  b.addFile("d/ok.txt", ToBytes("fine"));
  b.addFile("bad.txt", ToBytes("x")).storedDataCrc = 7;
  EXPECT_EQ(Extract(b.build(), {}, true), CrcError);
  EXPECT_TRUE(ui.hasError("CRC failed in bad.txt"));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"x", "x/y", "x/y/out"}));
}

// Later errors of the kinds that replace each other: a create error (9) and
// a CRC error (3) rank by their order; a warning never replaces either.
struct RankCase {
  // True puts the create error first, so the CRC error is the later one and decides the code.
  bool createFirst;
  int exitCode;
};

class ExitCodeRanking : public ExtractTest, public testing::WithParamInterface<RankCase> {};

// The file "blocker" stands where "blocker/f.txt" needs a folder, which gives the create error.
// Both messages are expected in either order; only the exit code depends on it.
TEST_P(ExitCodeRanking, CreateAndCrcErrors) {
  WriteDestFile("blocker", "a file where a folder is needed");
  ArchiveBuilder b;
  auto addCreateError = [&] { b.addFile("blocker/f.txt", ToBytes("cannot be created")); };
  auto addCrcError = [&] { b.addFile("bad.txt", ToBytes("x")).storedDataCrc = 9; };
  auto addWarning = [&] { b.addFile("hdr.txt", ToBytes("y")).storedHeaderCrc = 1; };
  if (GetParam().createFirst) {
    addCreateError();
    addCrcError();
  } else {
    addCrcError();
    addCreateError();
  }
  // The warning comes last in both cases, the one place where it could wrongly replace an error.
  addWarning();
  EXPECT_EQ(Extract(b.build()), GetParam().exitCode);
  EXPECT_TRUE(ui.hasError("Cannot create blocker\\f.txt"));
  EXPECT_TRUE(ui.hasError("CRC failed in bad.txt"));
}

INSTANTIATE_TEST_SUITE_P(Order, ExitCodeRanking,
                         testing::Values(RankCase{true, CrcError}, RankCase{false, CreateError}));

// Runs the Extractor directly, because Extract would write an archive file first. SetUp has
// already connected the ui to the session.
TEST_F(ExtractTest, ArchiveThatCannotBeOpened) {
  SfxSession& s = Session();
  s.errors.reset();
  ExtractOptions options;
  options.archiveNames = {ExtractOptions::ArchiveName{(root / "missing.vok").string(), {}}};
  Extractor extractor;
  extractor.run(options);
  EXPECT_EQ(s.errors.exitCode, OpenError);
  // Asserted so that errors[0] below exists.
  ASSERT_EQ(ui.errors.size(), 1u);
  // rfind from position 0 tests for a prefix; the rest of the message is left open because it
  // follows the scratch folder's path.
  EXPECT_EQ(ui.errors[0].rfind("Cannot open ", 0), 0u) << ui.errors[0];
}

// A name the system refuses takes the fallback with its forbidden characters
// replaced; where the system takes it as it is, it is kept.
TEST_F(ExtractTest, ForbiddenCharactersTakeTheFallbackName) {
  ArchiveBuilder b;
  b.addFile("what?.txt", ToBytes("data"));
  int code = Extract(b.build());
  if (NtMajorVersion() != 0) {
    // The refused name is reported and sets the code, yet the data are not lost: the second
    // attempt writes them under what_.txt.
    EXPECT_EQ(code, CreateError);
    EXPECT_TRUE(ui.hasError("Cannot create what?.txt"));
    EXPECT_EQ(Contents("what_.txt"), "data");
  } else {
    EXPECT_EQ(code, Success);
    EXPECT_EQ(Contents("what?.txt"), "data");
  }
}

// --- Packed data: one decoder serves the whole job.

std::string Prose(int lines, int seed) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "line " + std::to_string(i * seed % 977) + " of the sample text, said " +
            std::to_string(seed) + " times\n";
  }
  return text;
}

// A packer that cannot be made is recorded as a failure with its reason, and the null pointer is
// returned to the caller.
std::unique_ptr<fixture::StreamPacker> LzPacker() {
  std::string error;
  std::unique_ptr<fixture::StreamPacker> packer = fixture::MakeStreamPacker(3, error);
  EXPECT_TRUE(packer) << error;
  return packer;
}

// A packed entry followed by a stored one in the same archive: the run has to choose by each
// entry's method, not once for the archive.
TEST_F(ExtractTest, StoredAndPackedFilesTogether) {
  ArchiveBuilder b;
  b.setPacker(LzPacker());
  b.defaultTime = fixture::ToDosTime({2019, 3, 4, 5, 6, 8});
  std::string text = Prose(3000, 7);
  b.addFile("packed.txt", ToBytes(text));
  fixture::Entry& stored = b.addFile("stored.bin", Pattern(3000));
  stored.packed = stored.data;  // kept as it is, method '0'
  stored.method = 0x30;
  Bytes archive = b.build();
  // Guards the test itself: the text has about 125,000 characters, so an archive under half of
  // that shows that packing took place.
  ASSERT_LT(archive.size(), text.size() / 2) << "the text was not packed";
  EXPECT_EQ(Extract(archive), Success);
  for (const std::string& e : ui.errors) ADD_FAILURE() << e;
  EXPECT_EQ(Contents("packed.txt"), text);
  EXPECT_EQ(Contents("stored.bin"), Text(Pattern(3000)));
  FoundFile found;
  ASSERT_TRUE(FindSingle(Out("packed.txt").string().c_str(), nullptr, found));
  EXPECT_EQ(found.modified.year, 2019);
  EXPECT_EQ(found.modified.second, 8);
}

// Data that end before the size the header declares are damaged data: the
// CRC line, code 3 and no file left behind (never one of the declared
// length); the same when the archive is only tested.
struct ShortCase {
  const char* label;
  bool packed;
  uint64_t declared;  // over 100,000 bytes of data
  bool testOnly;
};

// Found by the test library when it prints a parameter; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.label; }

class ShortData : public ExtractTest, public testing::WithParamInterface<ShortCase> {};

TEST_P(ShortData, IsDamagedDataAndLeavesNoFile) {
  const ShortCase& c = GetParam();
  ArchiveBuilder b;
  if (c.packed) b.setPacker(LzPacker());
  const Bytes data = c.packed ? ToBytes(Prose(100000, 3)) : Pattern(100000);
  // Changes the size that the header declares, not the data that are stored.
  b.addFile("short.bin", data).storedUnpackedSize = c.declared;
  // The entry behind the damaged one shows that its wrong size does not lead the run past the next
  // header.
  b.addFile("after.txt", ToBytes("after"));
  EXPECT_EQ(Extract(b.build(), {}, c.testOnly), CrcError);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"CRC failed in short.bin"});
  EXPECT_FALSE(Exists("short.bin"));
  // In test-only mode after.txt is checked but not written, so there are no contents to compare.
  if (!c.testOnly) {
    EXPECT_EQ(Contents("after.txt"), "after");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortData,
                         testing::Values(ShortCase{"stored", false, 300000, false},
                                         ShortCase{"stored_by_one", false, 100001, false},
                                         ShortCase{"stored_huge", false, uint64_t{1} << 40, false},
                                         ShortCase{"packed", true, 300000, false},
                                         ShortCase{"tested", false, 300000, true}),
                         [](const testing::TestParamInfo<ShortCase>& info) {
                           return std::string(info.param.label);
                         });

// The kept file still has to be decoded, because in a solid archive later files refer back to the
// data of earlier ones.
TEST_F(ExtractTest, SolidPackedArchiveGoesOnAfterAFileThatWasNotCreated) {
  WriteDestFile("one.txt", "keep");
  ArchiveBuilder b;
  b.setSolid(true);
  b.setPacker(LzPacker());
  // The second text begins with all of the first, so the packer can refer back into one.txt;
  // skipping its data would damage two.txt. The third uses another seed and shares less.
  std::string one = Prose(800, 3), two = Prose(900, 3) + "end", three = Prose(700, 5);
  b.addFile("one.txt", ToBytes(one));
  b.addFile("two.txt", ToBytes(two));
  b.addFile("three.txt", ToBytes(three));
  ui.overwrite = OverwriteAnswer::Skip;
  EXPECT_EQ(Extract(b.build()), Success);
  for (const std::string& e : ui.errors) ADD_FAILURE() << e;
  EXPECT_EQ(Contents("one.txt"), "keep");
  EXPECT_EQ(Contents("two.txt"), two);
  EXPECT_EQ(Contents("three.txt"), three);
}

// Encryption, packing and the history shared between files together: the second text repeats the
// first, so it comes out right only if the first was decrypted and decoded correctly.
TEST_F(ExtractTest, EncryptedSolidPackedArchive) {
  ArchiveBuilder b;
  b.setSolid(true);
  b.setPacker(LzPacker());
  b.setPassword("pass phrase");
  b.version = 36;
  std::string one = Prose(500, 11), two = Prose(600, 11);
  b.addFile("one.txt", ToBytes(one));
  b.addFile("two.txt", ToBytes(two));
  ui.password = "pass phrase";
  EXPECT_EQ(Extract(b.build()), Success);
  EXPECT_EQ(ui.passwordPrompts, 1);
  EXPECT_EQ(Contents("one.txt"), one);
  EXPECT_EQ(Contents("two.txt"), two);
}

// --- Security descriptors and streams.

TEST(StreamPath, OneLetterNamesAndTheLengthLimit) {
  // Exactly the room that BuildStreamPath asks for: 1025 characters and the terminator.
  WideChar path[1026];
  const WideChar stream[] = u":s";
  ASSERT_TRUE(BuildStreamPath(u"a", stream, 2, path));
  EXPECT_EQ(std::u16string(path), u".\\a:s");
  ASSERT_TRUE(BuildStreamPath(u"dir\\ab", stream, 2, path));
  EXPECT_EQ(std::u16string(path), u"dir\\ab:s");
  // 1023 and the 2 of ":s" make 1025, the longest path accepted; one more letter makes 1026.
  std::u16string longName(1023, u'x');
  EXPECT_TRUE(BuildStreamPath(longName.c_str(), stream, 2, path));  // 1025 characters
  EXPECT_EQ(std::u16string(path).size(), 1025u);
  longName += u'x';
  EXPECT_FALSE(BuildStreamPath(longName.c_str(), stream, 2, path));  // 1026
  // The ".\\" of a one-letter name counts: 3 + 1023 characters are too many.
  std::u16string longStream = u":" + std::u16string(1022, u's');
  EXPECT_FALSE(BuildStreamPath(u"a", longStream.c_str(), longStream.size(), path));
  // A name of two letters gets no prefix, so 2 + 1023 = 1025 still fits, although the file name is
  // longer than in the refused case.
  EXPECT_TRUE(BuildStreamPath(u"ab", longStream.c_str(), longStream.size(), path));
}

TEST(StreamName, OnlyAColonAndAPlainName) {
  struct Case {
    std::u16string name;
    bool plain;
  };
  // The refused names each break one rule or more: too short, no colon in front, a further colon,
  // "..", a separator, a control character. The last one is built with its length, since a plain
  // literal would stop at the zero and leave ":a", which is accepted.
  const Case cases[] = {
      {u":info", true},
      {u":a b.c", true},
      {u":\u00fc\u65e5", true},
      {u"", false},
      {u":", false},
      {u"info", false},
      {u":a:b", false},
      {u":a:$DATA", false},
      {u":..", false},
      {u":a..b", false},
      {u":x\\..\\y", false},
      {u":x/y", false},
      {u"\\..\\x.txt", false},
      {u":a\tb", false},
      {std::u16string(u":a\0b", 4), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainStreamName(c.name.data(), c.name.size()), c.plain)
        << std::string(c.name.begin(), c.name.end());
  }
}

// Sub-blocks after a file: applied to an extracted file on the NT family,
// passed over elsewhere; never applied after a file that failed its CRC.
TEST_F(ExtractTest, StreamAndSecuritySubBlocks) {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("file data"));
  b.addStream(u":info", ToBytes("stream data"));
  // The first byte is 'n' and not the revision 1, so SelfRelativeDescriptorFits refuses it where
  // descriptors are applied. That records a Warning, which the later CRC error replaces.
  b.addSecurity(ToBytes("not a valid descriptor"));
  b.addFile("bad.txt", ToBytes("x")).storedDataCrc = 3;
  // Opening a stream on NTFS creates its file when that is missing, so applying this one would
  // bring bad.txt back.
  b.addStream(u":t", ToBytes("never written"));
  // Sub-block names are compared exactly, so lower case is not "STM".
  b.addSubBlock("stm", ToBytes("other names are ignored"));
  int code = Extract(b.build());
  EXPECT_EQ(Contents("a.txt"), "file data");
  EXPECT_FALSE(Exists("bad.txt"));
  if (NtMajorVersion() == 0) {
    EXPECT_EQ(code, CrcError);
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"CRC failed in bad.txt"}));
    // On POSIX a colon is an ordinary character, so a stream written there would show up as a file
    // named a.txt:info.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"x", "x/y", "x/y/out", "x/y/out/a.txt"}));
  } else {
    EXPECT_EQ(code, CrcError);
    EXPECT_TRUE(ui.hasError("CRC failed in bad.txt"));
    // The stream is opened like a file, by the file's path followed by the stored name with its
    // colon.
    std::string stream = ReadWholeFileOf(Out("a.txt").string() + ":info");
    EXPECT_EQ(stream, "stream data");
  }
}

}  // namespace
}  // namespace voksfx::test
