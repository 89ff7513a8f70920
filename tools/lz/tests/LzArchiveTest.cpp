// Packed entries and packed comments through the whole chain: archives built
// with the LZ compressor at every level, read back by the comment reader and
// extracted by the headless program of this build.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/ArchiveComment.hpp"
#include "archive/ArchiveReader.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/StreamPacker.hpp"
#include "tools/lz/LzCompressor.hpp"

namespace voksfx {
namespace {

using fixture::Bytes;

// Random words with line breaks mixed in; the last word is cut so that the size is exactly n.
std::string TextOf(size_t n, uint32_t seed) {
  static const char* kWords[] = {"setup", "folder", "program", "files", "the", "and", "install"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += std::string(kWords[rng() % 7]) + (rng() % 9 ? " " : ".\r\n");
  s.resize(n);
  return s;
}

// Every seventh byte is random and the others hold i / 64, which changes once in 64 positions, so
// there are both noise and repeats to pack.
Bytes BinaryOf(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i % 7 == 0 ? rng() : i / 64);
  return b;
}

TEST(LzArchive, PackedEntriesAndCommentExtractAtEveryLevel) {
  const std::string comment =
      "Title=\"Packed comment\"\r\nText\r\n{\r\n" + TextOf(3000, 1) + "\r\n}\r\n";
  const std::string text = TextOf(60000, 2);
  const Bytes binary = BinaryOf(40000, 3);
  // Levels 3 and 5 run both solid and not, the others in one mode each.
  struct Case {
    int level;
    bool solid;
  } cases[] = {{1, false}, {2, true}, {3, false}, {3, true}, {4, true}, {5, false}, {5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.solid ? " solid" : ""));
    test::ScratchFolder scratch;
    fixture::ArchiveBuilder b;
    std::string error;
    b.setPacker(fixture::MakeStreamPacker(c.level, error));
    b.setSolid(c.solid);
    fixture::Entry& cmt = b.setComment(Bytes(comment.begin(), comment.end()));
    // The comment is packed here by a compressor of its own, not solid, and put into the entry by
    // hand; the method byte must name the same level, 0x33 for level 3.
    lz::LzCompressor commentPacker(c.level);
    Bytes packedComment;
    ASSERT_TRUE(commentPacker.compress(cmt.data.data(), cmt.data.size(), false, packedComment));
    cmt.packed = packedComment;
    cmt.method = static_cast<uint8_t>(0x30 + c.level);
    b.addFile("text.txt", Bytes(text.begin(), text.end()));
    b.addFile("empty.txt", {});
    b.addFile("one.bin", {0x7F});
    b.addFile("data/binary.bin", binary);
    // The same text again, after another file, gives a solid stream something to match from
    // earlier files.
    b.addFile("data/text-again.txt", Bytes(text.begin(), text.end()));
    Bytes archive = b.build();
    ASSERT_FALSE(archive.empty()) << b.error();
    std::string path = scratch.file("packed.vok");
    ASSERT_TRUE(test::WriteWholeFile(path, std::string(archive.begin(), archive.end())));

    {
      // The reader lives in its own scope and is gone before the program opens the same archive.
      ArchiveReader reader;
      ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr));
      ByteBuffer read;
      EXPECT_TRUE(readComment(reader, read));
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts in full.
      EXPECT_TRUE(std::string(read.begin(), read.end()) == comment);
    }

    std::string dest = scratch.file("out");
    int rc =
        test::RunProgram(test::ProgramPath("voksfx-headless"), {"--dest", dest, "--no-run", path},
                         scratch.file("stdout.txt"), scratch.file("stderr.txt"));
    EXPECT_EQ(rc, 0) << test::ReadWholeFile(scratch.file("stdout.txt"))
                     << test::ReadWholeFile(scratch.file("stderr.txt"));
    auto out = [&](const std::string& name) { return test::ReadWholeFile(dest + "/" + name); };
    EXPECT_TRUE(out("text.txt") == text);
    // Checked apart from the content, so that a missing file is not taken for an empty one.
    EXPECT_TRUE(test::FileExists(dest + "/empty.txt"));
    EXPECT_EQ(out("empty.txt"), "");
    EXPECT_EQ(out("one.bin"), "\x7F");
    EXPECT_TRUE(out("data/binary.bin") == std::string(binary.begin(), binary.end()));
    EXPECT_TRUE(out("data/text-again.txt") == text);
  }
}

}  // namespace
}  // namespace voksfx
