// voksfx-headless as a program: its output streams, exit codes and answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;
using fixture::Bytes;
using fixture::ToBytes;

class Headless : public testing::Test {
 protected:
  // Runs the headless program with args; the archive file is the last argument.
  int Run(const Bytes& file, std::vector<std::string> args) {
    EXPECT_TRUE(fixture::WriteFileBytes(archive, file));
    args.push_back(archive);
    int code = RunProgram(ProgramPath("voksfx-headless"), args, scratch.file("out.txt"),
                          scratch.file("err.txt"));
    out = ReadWholeFile(scratch.file("out.txt"));
    err = ReadWholeFile(scratch.file("err.txt"));
    return code;
  }
  std::string Dest(const std::string& name = "") const {
    return name.empty() ? dest : dest + "/" + name;
  }

  ScratchFolder scratch;
  std::string archive = scratch.file("setup.exe");
  std::string dest = scratch.file("dest");
  std::string out, err;
};

// Normalises line ends, so Windows and POSIX outputs compare alike.
std::string Lines(std::string text) {
  std::string result;
  for (char c : text) {
    if (c != '\r') result += c;
  }
  return result;
}

TEST_F(Headless, InstallerIntoNewDestination) {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("alpha"));
  b.addFile("docs/b.txt", ToBytes("bravo"));
  Bytes file(40000, 0x90);  // a module image in front of the archive
  Bytes archiveBytes = b.build();
  file.insert(file.end(), archiveBytes.begin(), archiveBytes.end());
  EXPECT_EQ(Run(file, {"--dest", Dest("new/folder")}), 0);
  EXPECT_EQ(Lines(out), "Extracting a.txt\nExtracting docs\\b.txt\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadWholeFile(Dest("new/folder/docs/b.txt")), "bravo");
}

TEST_F(Headless, ErrorLinesGoToStandardError) {
  ArchiveBuilder b;
  b.addFile("bad.txt", ToBytes("x")).storedDataCrc = 5;
  EXPECT_EQ(Run(b.build(), {"--dest", Dest()}), 3);
  EXPECT_EQ(Lines(out), "Extracting bad.txt\n");
  EXPECT_EQ(Lines(err), "CRC failed in bad.txt\n");
}

TEST_F(Headless, PasswordAnswers) {
  ArchiveBuilder b;
  b.setPassword("s3cret");
  b.addFile("a.txt", ToBytes("alpha"));
  Bytes encrypted = b.build();

  EXPECT_EQ(Run(encrypted, {"--dest", Dest()}), 1);  // no password: the prompt is cancelled
  EXPECT_EQ(Lines(err), "Wrong password for a.txt\n");
  EXPECT_FALSE(FileExists(Dest("a.txt")));

  ASSERT_TRUE(WriteWholeFile(scratch.file("pw.txt"), "s3cret\n"));
  EXPECT_EQ(Run(encrypted, {"--dest", Dest(), "--password-file", scratch.file("pw.txt")}), 0);
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "alpha");
  EXPECT_EQ(out.find("s3cret"), std::string::npos);
}

// The comment is read with the password before the extraction asks for it
// again: a wrong one is reported once, by the first of the two.
TEST_F(Headless, AWrongPasswordForEncryptedHeadersIsReportedOnce) {
  ArchiveBuilder b;
  b.setPassword("right");
  b.encryptHeaders();
  b.setComment(ToBytes("Title=Encrypted\r\n"));
  b.addFile("a.txt", ToBytes("alpha"));
  EXPECT_EQ(Run(b.build(), {"--dest", Dest(), "--password", "wrong"}), 3);
  EXPECT_EQ(Lines(err), "CRC failed in the encrypted file " + archive + " (wrong password ?)\n");
  EXPECT_FALSE(FileExists(Dest("a.txt")));
}

TEST_F(Headless, ReplaceCancelEndsWithUserBreak) {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("new"));
  Bytes archiveBytes = b.build();
  EXPECT_EQ(Run(archiveBytes, {"--dest", Dest()}), 0);
  ASSERT_TRUE(WriteWholeFile(Dest("a.txt"), "old"));
  EXPECT_EQ(Run(archiveBytes, {"--dest", Dest(), "--replace", "cancel"}), 255);
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "old");
  EXPECT_EQ(Run(archiveBytes, {"--dest", Dest(), "--replace", "yes"}), 0);
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "new");
}

TEST_F(Headless, DestinationThatIsAFileIsNotAccessible) {
  ASSERT_TRUE(WriteWholeFile(Dest(), "a file, not a folder"));
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("alpha"));
  EXPECT_EQ(Run(b.build(), {"--dest", Dest()}), 1);
  EXPECT_NE(err.find("folder is not accessible"), std::string::npos) << err;
  EXPECT_EQ(out, "");
}

TEST_F(Headless, UsageAndHelp) {
  EXPECT_EQ(Run({}, {"--replace", "maybe"}), 2);
  EXPECT_NE(err.find("--replace"), std::string::npos);
  EXPECT_EQ(Run({}, {"--help"}), 0);
  for (const char* option : {"--dest", "--password", "--replace", "--next-volume", "--license",
                             "--temp-answer", "--no-run", "-s", "-q", "--version", "--"}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }
}

// The module finds its archive and its message block by the first marker in
// its own file, so the program image itself must not hold them in a row.
TEST(HeadlessImage, HoldsNoArchiveMarker) {
  std::string path = ProgramPath("voksfx-headless");
  std::string image = ReadWholeFile(path);
  ASSERT_GT(image.size(), 10000u) << path;
  // The archive's signature (the marker's first 6 bytes) and the message
  // block's marker.
  EXPECT_EQ(image.find("Vok!\x1A\x07"), std::string::npos);
  EXPECT_EQ(image.find("***messages**"), std::string::npos);
}

}  // namespace
}  // namespace voksfx::test
