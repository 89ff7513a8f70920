// Archives end to end through the headless program: multi-volume sets that
// it follows by itself, and a damaged main header that extraction tolerates.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/Volumes.hpp"
#include "tests/archive/ArchiveTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;

// The fixed seed makes the text repeatable, because std::mt19937 yields the same sequence
// everywhere. The loop overshoots and resize cuts the last word, so the length is exactly size.
Bytes Text(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "word" + std::to_string(random() % 100000) + ' ';
  text.resize(size);
  return ToBytes(text);
}

// Drops carriage returns, so that expected messages written with a plain "\n" match output with
// either kind of line ending.
std::string Lines(const std::string& text) {
  std::string result;
  for (char c : text)
    if (c != '\r') result += c;
  return result;
}

// Each test gets its own scratch folder, but the rounds of a loop inside one test share it. Such
// loops therefore delete dest after every round.
class VolumeRun : public ::testing::Test {
 protected:
  // Writes the volumes under the names the module derives from firstName.
  std::vector<std::string> writeSet(const std::vector<Bytes>& volumes, const char* firstName,
                                    bool oldNumbering) {
    std::vector<std::string> paths;
    char name[1024];
    // followingVolumeName rewrites the name in place, so the path is copied into a writable buffer
    // that carries it from one volume to the next.
    std::snprintf(name, sizeof(name), "%s", scratch.file(firstName).c_str());
    for (const Bytes& v : volumes) {
      EXPECT_TRUE(fixture::WriteFileBytes(name, v));
      paths.emplace_back(name);
      // Also runs after the last volume. That final name is dropped, and the returned paths match
      // the volumes one to one.
      followingVolumeName(name, oldNumbering);
    }
    return paths;
  }
  int run(const std::string& module, std::vector<std::string> args = {}) {
    // Options must precede the module path: run(m, {"--password", "x"}) starts the program with
    // --dest, the folder, --password, x and then m.
    args.insert(args.begin(), {"--dest", dest});
    args.push_back(module);
    const int code = RunProgram(ProgramPath("voksfx-headless"), args, scratch.file("out.txt"),
                                scratch.file("err.txt"));
    // Both texts are replaced on each run, so the checks after a run see just that run's messages.
    out = Lines(ReadWholeFile(scratch.file("out.txt")));
    err = Lines(ReadWholeFile(scratch.file("err.txt")));
    return code;
  }
  std::string extracted(const std::string& name) const { return ReadWholeFile(dest + "/" + name); }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Searching on from at + 1 lets matches overlap, which makes no difference for the whole
    // messages counted here.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Must stay declared before dest, whose initializer calls scratch.file: members are initialized
  // in declaration order.
  ScratchFolder scratch;
  std::string dest = scratch.file("dest");
  std::string out, err;
};

TEST_F(VolumeRun, BothNumberingsAcrossThreeVolumes) {
  const Bytes big = Text(1, 700);
  for (bool oldNumbering : {false, true}) {
    ArchiveBuilder b;
    b.numbering = oldNumbering ? fixture::VolumeNumbering::Old : fixture::VolumeNumbering::New;
    b.addFile("first.txt", ToBytes("before the split"));
    b.addFile("big.txt", big);
    b.addFile("last.txt", ToBytes("after the split"));
    // The three files hold 16 + 700 + 15 = 731 bytes, more than two volumes of 300 can take, so
    // big.txt has to cross volumes.
    const std::vector<Bytes> built = b.buildVolumes(300);
    ASSERT_GE(built.size(), 3u) << b.error();
    const auto set = writeSet(built, oldNumbering ? "setup.exe" : "setup.part1.exe", oldNumbering);
    EXPECT_EQ(run(set[0]), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(extracted("big.txt"), fixture::ToText(big)) << oldNumbering;
    EXPECT_EQ(extracted("last.txt"), "after the split") << oldNumbering;
    // The volume the run starts with is not announced, only those it switches to: three volumes
    // give two lines.
    EXPECT_EQ(count(out, "Extracting from "), static_cast<int>(set.size()) - 1) << out;
    EXPECT_NE(out.find(oldNumbering ? "Extracting from setup.v00\n"
                                    : "Extracting from setup.part2.vok\n"),
              std::string::npos)
        << out;
    // Without this the second round could pass on files that the first one extracted.
    std::filesystem::remove_all(dest);
  }
}

TEST_F(VolumeRun, MissingAndBrokenNextVolumes) {
  ArchiveBuilder b;
  b.addFile("first.txt", ToBytes("whole"));
  b.addFile("big.txt", Text(2, 400));
  // Only the first two volumes are used below; any later ones are not written to disk.
  const std::vector<Bytes> built = b.buildVolumes(250);
  ASSERT_GE(built.size(), 2u);
  ArchiveBuilder otherSet;
  otherSet.addFile("other.txt", ToBytes("of another set"));
  struct Case {
    const char* what;
    bool present;
    Bytes second;
    int exitCode;
    const char* message;
  };
  // Only a next volume that is no archive at all stops the run with FatalError. A missing, foreign
  // or cut one costs the entry being read and ends with CrcError. The cut volume keeps its first
  // 60 bytes.
  const Case cases[] = {
      {"missing volume inside an entry", false, {}, CrcError, "The required volume is absent\n"},
      {"next volume no archive", true, ToBytes("not an archive"), FatalError,
       "The archive is either in unknown format or damaged\n"},
      {"volume of another set", true, otherSet.build(), CrcError, "CRC failed in big.txt\n"},
      {"truncated volume", true, Bytes(built[1].begin(), built[1].begin() + 60), CrcError,
       "CRC failed in big.txt\n"},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> volumes = {built[0]};
    if (c.present) volumes.push_back(c.second);
    const auto set = writeSet(volumes, "setup.part1.exe", false);
    // After this line and the next, part 2 exists exactly when the case says so, whatever an
    // earlier round left in the folder.
    std::filesystem::remove(scratch.file("setup.part2.vok"));
    if (c.present) fixture::WriteFileBytes(scratch.file("setup.part2.vok"), c.second);
    EXPECT_EQ(run(set[0]), c.exitCode) << c.what << "\n" << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err;
    // first.txt ends inside the first volume, so it must survive every case, the fatal one
    // included.
    EXPECT_EQ(extracted("first.txt"), "whole") << c.what;
    EXPECT_FALSE(FileExists(dest + "/big.txt")) << c.what << ": a broken file is not left behind";
    std::filesystem::remove_all(dest);
  }
}

TEST_F(VolumeRun, StartingInTheMiddleOfASet) {
  ArchiveBuilder b;
  b.addFile("big.txt", Text(3, 600));
  b.addFile("tail.txt", ToBytes("the file after"));
  const std::vector<Bytes> built = b.buildVolumes(250);
  ASSERT_GE(built.size(), 3u);
  const auto set = writeSet(built, "setup.part1.exe", false);
  // The second volume starts with a continuation part: it is not extracted,
  // the files that start later are.
  EXPECT_EQ(run(set[1]), 0) << out << err;
  // Passing over the continuation part is normal and must not be reported as an error.
  EXPECT_EQ(err, "");
  EXPECT_FALSE(FileExists(dest + "/big.txt"));
  // The 600 bytes of big.txt fill more than two volumes of 250, so tail.txt begins after the
  // second one. The run reaches it only if it keeps following the set while it skips big.txt.
  EXPECT_EQ(extracted("tail.txt"), "the file after") << out << err;
}

TEST_F(VolumeRun, EncryptedSolidPackedSetWithEncryptedHeaders) {
  ArchiveBuilder b;
  EncryptEverything(b, 36, "set password");
  // In a solid archive later files are decoded with data from earlier ones, so a mistake at one
  // volume switch would also spoil the files after it.
  b.setSolid(true);
  b.setPacker(std::make_unique<LzPacker>());
  b.setComment(ToBytes("Title=Split installer"));
  std::vector<Bytes> contents;
  for (int f = 0; f < 3; ++f) {
    // A different seed per file makes the contents differ, so files that were swapped or repeated
    // would be noticed.
    contents.push_back(Text(10 + f, 3000));
    b.addFile("part" + std::to_string(f) + ".txt", contents.back());
  }
  const std::vector<Bytes> built = b.buildVolumes(1200);
  ASSERT_GE(built.size(), 3u) << b.error();
  const auto set = writeSet(built, "setup.part1.exe", false);
  // The password is given once and has to serve for the headers and data of every volume in the
  // set.
  EXPECT_EQ(run(set[0], {"--password", "set password"}), 0) << err;
  EXPECT_EQ(err, "");
  for (int f = 0; f < 3; ++f)
    EXPECT_EQ(extracted("part" + std::to_string(f) + ".txt"), fixture::ToText(contents[f])) << f;
  EXPECT_EQ(count(out, "Extracting from "), static_cast<int>(set.size()) - 1) << out;
  // The password must not leak into anything the program prints.
  EXPECT_EQ((out + err).find("set password"), std::string::npos);
}

TEST_F(VolumeRun, ABrokenMainHeaderIsExtractedButItsCommentIsNotRead) {
  ArchiveBuilder b;
  // With this checksum stored, the main header reads as corrupt, while the file's own block stays
  // intact.
  b.main.storedHeaderCrc = 0x4321;
  b.setComment(ToBytes("Title=never read"));
  b.addFile("a.txt", ToBytes("still extracted"));
  const std::string module = scratch.file("setup.exe");
  ASSERT_TRUE(fixture::WriteFileBytes(module, b.build()));
  // The exit code is left unchecked here: the test is about the extracted file and the messages.
  run(module);
  EXPECT_EQ(extracted("a.txt"), "still extracted") << out << err;
  // Reading the comment gives up on the archive; the extraction goes on.
  EXPECT_NE(err.find("The archive is either in unknown format or damaged\n"), std::string::npos)
      << err;
  // The archive is opened once for its comment and once for extraction, and each pass reports the
  // header, hence at least two messages.
  EXPECT_GE(count(err, "The archive header is corrupt\n"), 2) << err;
}

}  // namespace
}  // namespace voksfx::test
