// The archive comment: stored, 16-bit, encrypted and damaged comments.

#include <gtest/gtest.h>

#include "archive/ArchiveComment.hpp"
#include "archive/ArchiveReader.hpp"
#include "crypt/Crc32.hpp"
#include "tests/archive/ArchiveTestSupport.hpp"

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;
using fixture::Entry;

// Writes each character low byte first, whatever the byte order of the host: u'T' (0x0054) becomes
// 54 00. No terminator is added, and a zero character inside the text is kept.
Bytes Utf16Bytes(const std::u16string& text) {
  Bytes bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Adds a helper that takes an archive from bytes to comment text, so that the tests differ only in
// how they build the archive.
class CommentTest : public ArchiveTest {
 protected:
  // Opens the archive as the session does for its comment and reads it.
  bool read(const Bytes& archive, std::string& text) {
    const std::string path = writeFile("c.vok", archive);
    ArchiveReader reader;
    if (!reader.openAndLocate(path.c_str(), nullptr)) return false;
    // After locating, the reader stands at the first block, where a header walk begins.
    // readComment has to return there, or a walk that follows would start in the wrong place.
    const int64_t before = reader.position();
    ByteBuffer buffer;
    const bool ok = readComment(reader, buffer);
    EXPECT_EQ(reader.position(), before) << "the file position is kept";
    // Copied even when readComment failed, so that a test can see that a refused or damaged
    // comment leaves no partial text in the buffer.
    text.assign(buffer.begin(), buffer.end());
    return ok;
  }
};

// Stored comments in both character widths must come out as the same 8-bit text, with no error
// recorded.
TEST_F(CommentTest, StoredAnd16BitCommentsGiveTheSameScript) {
  const std::string script = "Title=Setup\r\nSilent=1\r\n";
  struct Case {
    const char* what;
    std::function<void(ArchiveBuilder&)> make;
    std::string expected;
  };
  const Case cases[] = {
      {"8-bit", [&](ArchiveBuilder& b) { b.setComment(ToBytes(script)); }, script},
      {"16-bit",
       [&](ArchiveBuilder& b) {
         // Widening character by character is enough here because the script is plain ASCII.
         b.setComment(Utf16Bytes(std::u16string(script.begin(), script.end())), true);
       },
       script},
      {"16-bit with an odd byte",
       [&](ArchiveBuilder& b) {
         Entry& e = b.setComment(Utf16Bytes(u"Path=x"), true);
         // "Path=x" takes 12 bytes, so this makes 13; the last byte is half a character and must
         // be dropped.
         e.data.push_back('!');
       },
       "Path=x"},
      {"16-bit ending at a zero character",
       [&](ArchiveBuilder& b) { b.setComment(Utf16Bytes(std::u16string(u"ab\0cd", 5)), true); },
       "ab"},
      {"stored, unpacked size below the packed size",
       [&](ArchiveBuilder& b) {
         Entry& e = b.setComment(ToBytes("hello world"));
         // Eleven bytes are stored but five declared, so only "hello" counts. The checksum is
         // replaced to match, since it has to cover the five bytes that are handed out.
         e.storedUnpackedSize = 5;
         e.storedDataCrc = Crc32("hello", 5);
       },
       "hello"},
  };
  for (const Case& c : cases) {
    ArchiveBuilder b;
    c.make(b);
    b.addFile("a.txt", ToBytes("data"));
    std::string text;
    EXPECT_TRUE(read(b.build(), text)) << c.what;
    EXPECT_EQ(text, c.expected) << c.what;
  }
  EXPECT_EQ(exitCode(), Success);
  EXPECT_TRUE(ui.errors.empty());
}

// In every row the read fails and gives no text, but the exit code differs: damaged data records
// CrcError, while a comment that is absent or not supported leaves Success.
TEST_F(CommentTest, ArchivesWithoutAUsableComment) {
  struct Case {
    const char* what;
    std::function<void(ArchiveBuilder&)> make;
    int exitCode;
  };
  const Case cases[] = {
      {"no comment", [](ArchiveBuilder&) {}, Success},
      {"empty comment", [](ArchiveBuilder& b) { b.setComment({}); }, Success},
      {"old-style comment beside a CMT block",
       [](ArchiveBuilder& b) {
         b.main.oldComment = ToBytes("old");
         // This comment is intact, yet it is not read once the main header carries an old-style
         // one.
         b.setComment(ToBytes("Title=x"));
       },
       Success},
      {"CMT behind the first file",
       [](ArchiveBuilder& b) {
         b.addFile("first", ToBytes("1"));
         // A CMT block counts as the archive comment only ahead of the files; here it follows one.
         b.addSubBlock("CMT", ToBytes("Title=x"));
       },
       Success},
      {"damaged comment data",
       [](ArchiveBuilder& b) { b.setComment(ToBytes("Title=x")).storedDataCrc = 0x12345678; },
       CrcError},
      {"packed comment of version 20",
       [](ArchiveBuilder& b) {
         Entry& e = b.setComment(ToBytes("Title=x"));
         // The packed bytes are filler and do not unpack to the title, so the row expects
         // CrcError.
         e.packed = Bytes(32, 0x55);
         e.method = MethodNormal;
         e.extractVersion = 20;
       },
       CrcError},
      {"unsupported method",
       [](ArchiveBuilder& b) {
         Entry& e = b.setComment(ToBytes("Title=x"));
         e.packed = ToBytes("Title=x");
         // The packed bytes equal the plain text, so a reader that ignored the method and copied
         // them would wrongly succeed.
         e.method = 0x36;
       },
       Success},
      {"encrypted comment, headers in clear",
       [](ArchiveBuilder& b) {
         b.setPassword("secret");
         // The headers can be read without a password and only the comment's data needs one. The
         // read gives up without asking, which the prompt count after the loop confirms.
         b.setComment(ToBytes("Title=x")).encrypt = true;
       },
       Success},
  };
  for (const Case& c : cases) {
    // The session keeps its exit code until it is reset, so the CrcError of one row would
    // otherwise show up in the next.
    Session().errors.reset();
    ArchiveBuilder b;
    c.make(b);
    b.addFile("a.txt", ToBytes("data"));
    std::string text;
    EXPECT_FALSE(read(b.build(), text)) << c.what;
    EXPECT_EQ(text, "") << c.what;
    EXPECT_EQ(exitCode(), c.exitCode) << c.what;
  }
  EXPECT_EQ(ui.passwordPrompts, 0);
}

TEST_F(CommentTest, EncryptedHeadersAndCommentAreReadWithThePassword) {
  for (uint8_t version : {uint8_t{29}, uint8_t{36}}) {
    // The session keeps an entered password. Without this the second round would not prompt, and
    // the count of one below would fail.
    forgetPassword();
    ArchiveBuilder b;
    EncryptEverything(b, version, "correct horse");
    b.setComment(ToBytes("Title=Secret setup"));
    b.addFile("a.txt", ToBytes("data"));
    ui.hasPassword = true;
    ui.password = "correct horse";
    std::string text;
    EXPECT_TRUE(read(b.build(), text)) << int(version);
    EXPECT_EQ(text, "Title=Secret setup") << int(version);
    // One prompt has to serve both the headers and the comment data.
    EXPECT_EQ(ui.passwordPrompts, 1) << int(version);
  }
  EXPECT_EQ(ui.allText().find("correct horse"), std::string::npos);
  EXPECT_EQ(exitCode(), Success);
}

// A comment larger than any setup script (4 MiB) is not read, whatever it
// holds: a line says so and the archive has no script. Its size is the one
// declared, so a small packed comment that claims much more is refused
// before it is unpacked.
TEST_F(CommentTest, ACommentAboveTheScriptLimitIsNotRead) {
  constexpr size_t kLimit = 4u << 20;
  const std::string line = "Text=A\r\n";
  std::string script;
  while (script.size() + line.size() <= kLimit) script += line;
  // The line is 8 bytes long and 4194304 / 8 = 524288 without remainder, so nothing is added now;
  // the padding keeps the size exact if the line changes.
  script.append(kLimit - script.size(), ' ');
  std::string text;
  ArchiveBuilder atLimit;
  atLimit.setComment(ToBytes(script));
  EXPECT_TRUE(read(atLimit.build(), text));
  EXPECT_EQ(text.size(), kLimit);
  EXPECT_TRUE(ui.lines.empty());

  ArchiveBuilder above;
  // A single space more gives the 4194305 bytes named in the message.
  above.setComment(ToBytes(script + " "));
  EXPECT_FALSE(read(above.build(), text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(ui.lines, std::vector<std::string>{
                          "Comment not read: 4194305 bytes, a script holds at most 4194304"});

  ui.lines.clear();
  ArchiveBuilder claims;
  Entry& e = claims.setComment(ToBytes("Title=x\r\n"));
  // Declares 20 * 1048576 = 20971520 bytes while only nine are stored, so the refusal can rest on
  // nothing but the declared size.
  e.storedUnpackedSize = 20u << 20;
  EXPECT_FALSE(read(claims.build(), text));
  EXPECT_EQ(ui.lines, std::vector<std::string>{
                          "Comment not read: 20971520 bytes, a script holds at most 4194304"});
  // Both refusals are reported as ordinary lines, not as errors.
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(CommentTest, PackedCommentsAreUnpackedAndChecked) {
  std::string script;
  // Forty equal lines leave plenty to pack, which the size check below depends on.
  for (int i = 0; i < 40; ++i) script += "Shortcut=D, \"program.exe\", , \"Program\"\r\n";
  struct Case {
    const char* what;
    uint8_t version;
    bool encrypted;
  };
  const Case cases[] = {
      {"version 29", 29, false}, {"version 36", 36, false}, {"encrypted headers", 29, true}};
  for (const Case& c : cases) {
    forgetPassword();
    ArchiveBuilder b;
    b.version = c.version;
    if (c.encrypted) {
      EncryptEverything(b, c.version, "pw");
      ui.hasPassword = true;
      ui.password = "pw";
    }
    LzPacker packer;
    Bytes packed;
    // Not solid, so the stream stands on its own. The packer ignores the version it is given, so
    // the same kind of stream is read under 29 and 36.
    ASSERT_TRUE(packer.pack(ToBytes(script), false, c.version, packed));
    ASSERT_LT(packed.size(), script.size()) << "the stream really is packed";
    // The entry keeps the plain script as its data and gets the packed stream beside it; what is
    // read back must equal the former.
    Entry& e = b.setComment(ToBytes(script));
    e.packed = packed;
    e.method = MethodNormal;
    b.addFile("a.txt", ToBytes("data"));
    std::string text;
    EXPECT_TRUE(read(b.build(), text)) << c.what;
    EXPECT_EQ(text, script) << c.what;
  }
  EXPECT_EQ(exitCode(), Success);
  EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace voksfx::test
