// The archive reader: locating the archive, header checksums, names, sizes,
// times, and damaged input that must neither crash nor hang.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>

#include "archive/ArchiveReader.hpp"
#include "crypt/Crc32.hpp"
#include "tests/archive/ArchiveTestSupport.hpp"

namespace voksfx {
// For failure messages.
void PrintTo(HeaderResult result, std::ostream* os) {
  // Indexed by the enumerator's value, so the order must be that of HeaderResult. A further
  // enumerator needs a name here, or the index runs past the array.
  static const char* const names[] = {"Ok", "Warning", "End", "Fatal"};
  *os << names[static_cast<int>(result)];
}
}  // namespace voksfx

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;
using fixture::Entry;

// The sound archive that several tests start from and then move, cut or damage. The slash in the
// second name also shows that the reader hands out backslashes.
Bytes SmallArchive() {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("first file"));
  b.addFile("dir/b.txt", ToBytes("second"));
  return b.build();
}

// What a walk over every header saw: the files, the block types, what each
// next() said (the last one ended the walk unless the end block did).
struct Walk {
  std::vector<std::string> files;
  // Holds one type for each header handed out. A walk that ends in a failure therefore has one
  // result more than types; one that reaches the end block has equally many.
  std::vector<uint32_t> types;
  std::vector<HeaderResult> results;
  bool reachedEnd = false;
};

// Reads headers until the end block or the first failure, never more than a
// bound (a damaged archive must not make the reader loop).
Walk WalkHeaders(ArchiveReader& reader) {
  Walk walk;
  for (int i = 0; i < 10000; ++i) {
    walk.results.push_back(reader.next());
    // Ok and Warning both count as a header, so a damaged one does not stop the walk. After any
    // other result there is no type or entry to record.
    if (!GotHeader(walk.results.back())) return walk;
    walk.types.push_back(reader.type());
    // Copies the name, because the next call of next() fills the same header again.
    if (reader.type() == FileHeaderType) walk.files.emplace_back(reader.entry().name);
    if (reader.type() == EndArchiveType) {
      walk.reachedEnd = true;
      return walk;
    }
    // Moves past the block's data; without it next() would not start at the following header.
    reader.skip();
  }
  // Records the failure without leaving the function, so the caller still gets what was seen.
  ADD_FAILURE() << "header walk did not end";
  return walk;
}

class ReaderTest : public ArchiveTest {};

TEST_F(ReaderTest, FindsTheArchiveAtItsStartOrBehindAModuleImage) {
  struct Case {
    // Bytes in front of the archive. The marker is 7 bytes long: 524272 + 7 = 524279 just fits,
    // while 524273 ends one byte too late. The first seam lies at 7 + 65536 = 65543, so a marker
    // at 65540 crosses it and one at 65543 starts right on it. The second seam, at 131079, is
    // crossed from 131076.
    size_t offset;
    bool found;
  };
  // The marker must lie completely within the first 524,279 bytes. The
  // search reads 64 KiB pieces from offset 7: markers across or right after
  // a seam between pieces are found too.
  const Case cases[] = {{0, true},      {100864, true},        {65540, true},
                        {65543, true},  {2 * 65536 + 4, true}, {524272, true},
                        {524273, false}};
  const Bytes archive = SmallArchive();
  for (const Case& c : cases) {
    Bytes file(c.offset, 'M');
    // These bytes are false starts: the search must give each one up and go on, also when one
    // falls close to a seam.
    for (size_t i = 0; i < file.size(); i += 97) file[i] = 0x56;  // first marker byte only
    file.insert(file.end(), archive.begin(), archive.end());
    const std::string path = writeFile("module.exe", file);
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
    ASSERT_EQ(reader.locate(false), c.found) << c.offset;
    if (!c.found) continue;
    EXPECT_EQ(reader.archiveStart(), c.offset);
    // Locating leaves the reader behind the marker and the main header, relative to where the
    // archive was found and not to the start of the file.
    EXPECT_EQ(reader.position(), static_cast<int64_t>(c.offset + kFirstBlockOffset));
    const Walk walk = WalkHeaders(reader);
    EXPECT_EQ(walk.files, (std::vector<std::string>{"a.txt", "dir\\b.txt"}));
    EXPECT_TRUE(walk.reachedEnd);
  }
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(exitCode(), Success);
}

TEST_F(ReaderTest, AMarkerDifferingInAnyByteIsNoMarker) {
  for (int i = 0; i < kMarkerSize; ++i) {
    Bytes archive = SmallArchive();
    // Changes a single bit, so each round has exactly one wrong byte and a comparison that skips
    // any position would be noticed.
    archive[i] ^= 0x01;
    const std::string path = writeFile("broken.vok", archive);
    ArchiveReader reader;
    EXPECT_FALSE(reader.openAndLocate(path.c_str(), nullptr)) << i;
    // A failed openAndLocate also closes the file again.
    EXPECT_FALSE(reader.isOpen());
  }
  // The ui is not cleared between rounds, so the count shows exactly one message for each broken
  // marker.
  ASSERT_EQ(ui.errors.size(), size_t{kMarkerSize});
  EXPECT_EQ(ui.errors[0], "The archive is either in unknown format or damaged");
}

TEST_F(ReaderTest, ABrokenMainHeaderIsToleratedOnlyWhenAsked) {
  ArchiveBuilder b;
  // Stored in place of the computed checksum, so the header's fields are sound and only its
  // checksum is wrong.
  b.main.storedHeaderCrc = 0x1234;
  b.setComment(ToBytes("Title=x"));
  b.addFile("a.txt", ToBytes("data"));
  const std::string path = writeFile("a.vok", b.build());

  ArchiveReader strict;
  EXPECT_FALSE(strict.openAndLocate(path.c_str(), nullptr));
  EXPECT_EQ(ui.errors,
            (std::vector<std::string>{"The archive header is corrupt",
                                      "The archive is either in unknown format or damaged"}));

  ArchiveReader tolerant;
  // Opening and locating are separate calls here because only locate takes the argument that
  // tolerates the damage.
  ASSERT_TRUE(tolerant.openArchive(path.c_str(), nullptr));
  EXPECT_TRUE(tolerant.locate(true));
  // The flags of the main header are still used although its checksum failed, so the comment can
  // be found.
  EXPECT_TRUE(tolerant.hasComment());
  EXPECT_EQ(WalkHeaders(tolerant).files, std::vector<std::string>{"a.txt"});
}

// A wrong checksum in a block behind the main header costs a warning, not the entry: the walk goes
// on, and the files behind it are still found.
TEST_F(ReaderTest, AFileHeaderWithAWrongChecksumIsReportedAndHandedOut) {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("data")).storedHeaderCrc = 0xBEEF;
  b.addSubBlock("STM", ToBytes("stream")).storedHeaderCrc = 0xBEEF;
  b.addFile("b.txt", ToBytes("more"));
  const std::string path = writeFile("a.vok", b.build());
  ArchiveReader reader;
  ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr));
  const Walk walk = WalkHeaders(reader);
  EXPECT_EQ(walk.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(walk.reachedEnd);
  // a.txt and the stream are handed out with a warning, b.txt and the end block are sound.
  using R = HeaderResult;
  EXPECT_EQ(walk.results, (std::vector<R>{R::Warning, R::Warning, R::Ok, R::Ok}));
  // Still set after b.txt and the end block were read without fault, so the flag tells about the
  // whole walk and not about the last header.
  EXPECT_TRUE(reader.headerDamaged());
  EXPECT_EQ(exitCode(), Warning);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"The file \"a.txt\" header is corrupt",
                                                 "The file \"STM- ???\" header is corrupt"}));
}

TEST_F(ReaderTest, ChecksumExceptionsForFileCommentsAndEmbeddedComments) {
  // A file comment behind the parsed fields is not covered by the checksum;
  // an old-style comment embedded in the main header has its own.
  ArchiveBuilder b;
  Entry& e = b.addFile("a.txt", ToBytes("data"));
  // The flag tells the reader that a comment follows the parsed fields.
  e.flags |= FileComment;
  e.fileComment = ToBytes("file comment, not checked");
  b.main.oldComment = ToBytes("old comment");
  Bytes archive = b.build();
  // Damage the embedded comment text and the file comment: neither matters.
  const std::string text(archive.begin(), archive.end());
  // The position is searched for instead of computed, so it does not depend on the header layout.
  // The flipped bit turns 'o' (0x6F) into 'O' (0x4F).
  archive[text.find("old comment")] ^= 0x20;
  archive[text.find("file comment")] ^= 0x20;
  const std::string path = writeFile("a.vok", archive);
  ArchiveReader reader;
  ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr));
  EXPECT_EQ(WalkHeaders(reader).files, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(exitCode(), Success);
}

TEST_F(ReaderTest, ATruncatedArchiveIsReported) {
  const Bytes archive = SmallArchive();
  // Removing 10 bytes takes the 7-byte end block and 3 of the 6 bytes of "second", so data is
  // missing: End with a warning. Removing 4 leaves 3 bytes of the end block, too few for a header:
  // Fatal with CrcError.
  struct Case {
    const char* what;
    size_t cut;  // bytes removed from the end
    const char* message;
    int exitCode;
    HeaderResult last;  // what the last next() said
  };
  // The end block is 7 bytes; "second" and the last header come before it.
  const Case cases[] = {
      {"inside the last file's data", 7 + 3, "Unexpected end of archive", Warning,
       HeaderResult::End},
      {"inside a block header", 4, "The file \"???\" header is corrupt", CrcError,
       HeaderResult::Fatal},
  };
  for (const Case& c : cases) {
    ui.errors.clear();
    // Clears the code as well as the messages, so the Warning of the first case cannot affect the
    // second.
    Session().errors.reset();
    const std::string path =
        writeFile("cut.vok", Bytes(archive.begin(), archive.end() - static_cast<long>(c.cut)));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr)) << c.what;
    const Walk walk = WalkHeaders(reader);
    EXPECT_FALSE(walk.reachedEnd) << c.what;
    EXPECT_EQ(walk.results.back(), c.last) << c.what;
    EXPECT_EQ(ui.errors, std::vector<std::string>{c.message}) << c.what;
    EXPECT_EQ(exitCode(), c.exitCode) << c.what;
  }
}

TEST_F(ReaderTest, DecodesUtf8AndPacked16BitNames) {
  ArchiveBuilder b;
  b.addFile("папка/файл.txt", ToBytes("1")).nameForm = fixture::NameForm::Utf8;
  b.addFile("αβγ/日本語.txt", ToBytes("2")).nameForm = fixture::NameForm::Packed;
  Entry& mixed = b.addFile("mixed", ToBytes("3"));
  mixed.nameForm = fixture::NameForm::Plain;
  // Replaces the name field as a whole, with both kinds of separators in one name; all of them
  // must come out as backslashes.
  mixed.nameField = ToBytes("mixed/sep\\a/b.txt");
  // A packed name that decodes to nothing (only the high byte) clears the flag.
  Entry& empty = b.addFile("abc", ToBytes("4"));
  empty.nameForm = fixture::NameForm::Plain;
  empty.nameField = Bytes{'a', 'b', 'c', 0, 0x04};
  empty.flags |= FileUnicodeName;
  const std::string path = writeFile("names.vok", b.build());

  ArchiveReader reader;
  ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr));
  struct Expected {
    std::u16string wide;
    const char* narrow;  // null: not checked (depends on the code pages)
  };
  const Expected expected[] = {
      {u"папка\\файл.txt", nullptr},
      {u"αβγ\\日本語.txt", nullptr},
      {u"", "mixed\\sep\\a\\b.txt"},
      {u"", "abc"},
  };
  for (const Expected& e : expected) {
    ASSERT_TRUE(GotHeader(reader.next()));
    ASSERT_EQ(reader.type(), FileHeaderType);
    const FileHeader& h = reader.entry();
    EXPECT_EQ(std::u16string(h.wideName), e.wide);
    // The flag stays set only while there is a 16-bit name, so code behind the reader can rely on
    // it to choose between the two names.
    EXPECT_EQ(h.hasFlag(FileUnicodeName), !e.wide.empty());
    if (e.narrow) {
      EXPECT_STREQ(h.name, e.narrow);
    }
    // Checked for every entry, also for those whose 8-bit name depends on the code page and is not
    // compared.
    EXPECT_EQ(std::strchr(h.name, '/'), nullptr);
    reader.skip();
  }
  EXPECT_TRUE(ui.errors.empty());
}

// The entries are read in the order they are added here, so each group of checks below belongs to
// the entry at the same place.
TEST_F(ReaderTest, SizesTimesAndOldDirectories) {
  ArchiveBuilder b;
  Entry& large = b.addFile("large", ToBytes("x"));
  large.largeSizes = true;
  // Needs both halves of a 64-bit size, 5 in the high one and 7 in the low one, although a single
  // byte is stored.
  large.storedUnpackedSize = (uint64_t{5} << 32) | 7;
  b.addFile("unknown", ToBytes("y")).storedUnpackedSize = 0xFFFFFFFFu;
  Entry& timed = b.addFile("timed", ToBytes("z"));
  // DOS times count in steps of two seconds, so 30 can be stored but 31 cannot; the odd second has
  // to come from the extended times.
  timed.dosModTime = fixture::ToDosTime({2021, 6, 15, 10, 20, 30});
  fixture::ExtendedTimes times;
  times.modification = {true, 0, true, 0, 0};  // group 0xC: one second more
  times.creation = {true, fixture::ToDosTime({2019, 2, 3, 4, 5, 6}), true, 3, 0x123456};  // 0xF
  times.access = {true, fixture::ToDosTime({2018, 1, 1, 0, 0, 0}), false, 1, 0xAB0000};   // 0x9
  timed.times = times;
  Entry& oldDir = b.addFile("olddir", {});
  oldDir.extractVersion = 15;
  oldDir.attributes = kAttrDirectory;
  Entry& foreign = b.addFile("foreign", ToBytes("f"));
  foreign.hostOs = 7;
  foreign.attributes = 0x81A4;
  const std::string path = writeFile("sizes.vok", b.build());

  ArchiveReader reader;
  ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr));
  // Taken once, before the first header: the reader fills the same object on every next(), so this
  // reference shows the current entry throughout.
  const FileHeader& h = reader.entry();
  ASSERT_TRUE(GotHeader(reader.next()));
  EXPECT_EQ(h.unpackedSize, (uint64_t{5} << 32) | 7);
  EXPECT_EQ(h.packedSize, 1u);
  reader.skip();
  ASSERT_TRUE(GotHeader(reader.next()));
  // A 32-bit size of all ones means that the size is unknown. The reader turns it into 0x7FFFFFFF
  // in the high half and 0 in the low half, not into a real size of 4294967295 bytes.
  EXPECT_EQ(h.unpackedHigh, 0x7FFFFFFFu);
  EXPECT_EQ(h.unpackedLow, 0u);
  EXPECT_EQ(h.unpackedSize, uint64_t{0x7FFFFFFF} << 32);
  reader.skip();
  ASSERT_TRUE(GotHeader(reader.next()));
  EXPECT_EQ(h.modificationTime.second, 31);
  EXPECT_EQ(h.modificationTime.remainder, 0);
  EXPECT_EQ(h.creationTime.year, 2019);
  // Stored as second 6, with the flag for one more second.
  EXPECT_EQ(h.creationTime.second, 7);
  EXPECT_EQ(h.creationTime.remainder, 0x123456);
  EXPECT_EQ(h.accessTime.year, 2018);
  // Only one byte of the remainder is stored. It is the highest of the three, so 0xAB reads as
  // 0xAB0000.
  EXPECT_EQ(h.accessTime.remainder, 0xAB0000);
  // A time that the archive does not give stays zero.
  EXPECT_EQ(h.archiveTime.year, 0);
  reader.skip();
  ASSERT_TRUE(GotHeader(reader.next()));
  EXPECT_TRUE(reader.isDirectory());
  reader.skip();
  ASSERT_TRUE(GotHeader(reader.next()));
  // The attributes written by this host system are not taken over; the entry gets the plain
  // archive attribute instead of 0x81A4.
  EXPECT_EQ(h.attributes, kAttrArchive);
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(ReaderTest, DamagedHeaderFieldsNeverCrashOrLoop) {
  struct Case {
    const char* what;
    // Changes the first entry before the archive is built; a sound file follows it, so the reader
    // has something to run into if it misjudges the size.
    std::function<void(Entry&)> damage;
    const char* firstError;  // null: any outcome without a crash or loop
  };
  const Case cases[] = {
      {"header size below 7", [](Entry& e) { e.storedHeaderSize = 3; },
       "The file \"???\" header is corrupt"},
      {"header size shorter than the fixed fields", [](Entry& e) { e.storedHeaderSize = 20; },
       "The file \"???\" header is corrupt"},
      {"huge name length", [](Entry& e) { e.storedNameLength = 0xFFFF; }, nullptr},
      {"zero name length", [](Entry& e) { e.storedNameLength = 0; }, nullptr},
      {"header size far beyond the file", [](Entry& e) { e.storedHeaderSize = 0xFFFF; }, nullptr},
      {"packed size wrapping around",
       [](Entry& e) {
         e.largeSizes = true;
         // All ones is 2^64 - 1. Added to a file position it would wrap around to one byte before
         // that position, so the walk could go backwards and repeat.
         e.storedPackedSize = ~uint64_t{0};
       },
       "The file \"???\" header is corrupt"},
      {"packed size far beyond the file",
       [](Entry& e) {
         e.largeSizes = true;
         // 2^63 is one more than a signed 64-bit position can hold. Unlike the size above it is
         // reported as a missing end of the archive.
         e.storedPackedSize = uint64_t{1} << 63;
       },
       "Unexpected end of archive"},
  };
  for (const Case& c : cases) {
    ui.errors.clear();
    ArchiveBuilder b;
    c.damage(b.addFile("a.txt", ToBytes("data")));
    b.addFile("b.txt", ToBytes("more"));
    const std::string path = writeFile("damaged.vok", b.build());
    ArchiveReader reader;
    ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr)) << c.what;
    // The result is not needed: WalkHeaders itself fails the test if the walk does not end.
    WalkHeaders(reader);
    if (c.firstError) {
      ASSERT_FALSE(ui.errors.empty()) << c.what;
      // Compares the last message, so others may come before it.
      EXPECT_EQ(ui.errors.back(), c.firstError) << c.what;
    }
  }
}

TEST_F(ReaderTest, RandomBytesBehindAMarkerNeverCrashOrLoop) {
  // A fixed seed gives the same bytes in every run, so a failing round can be repeated.
  std::mt19937 random(7);
  const Bytes valid = SmallArchive();
  for (int round = 0; round < 200; ++round) {
    Bytes archive = valid;
    if (round % 2) {
      // Random tail behind a valid main header.
      archive.resize(kFirstBlockOffset);
      // Between 0 and 399 bytes, so the archive may also end right behind its main header.
      const size_t tail = random() % 400;
      for (size_t i = 0; i < tail; ++i) archive.push_back(static_cast<uint8_t>(random()));
    } else {
      // A few random byte flips anywhere after the marker.
      for (int i = 0; i < 4; ++i)
        archive[kMarkerSize + random() % (archive.size() - kMarkerSize)] =
            static_cast<uint8_t>(random());
    }
    const std::string path = writeFile("random.vok", archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
    // Random bytes may also hit the main header, so locating may fail; only a crash or an endless
    // walk counts as a failure here.
    if (reader.locate(true)) WalkHeaders(reader);
  }
}

// Headers, comment and both files are all encrypted, so nothing behind the main header can be read
// without the password.
Bytes EncryptedArchive(uint8_t version, const std::string& password) {
  ArchiveBuilder b;
  EncryptEverything(b, version, password);
  b.setComment(ToBytes("Title=x"));
  b.addFile("a.txt", ToBytes("first"));
  b.addFile("b.txt", ToBytes("second"));
  return b.build();
}

TEST_F(ReaderTest, EncryptedHeadersAreReadWithThePassword) {
  for (uint8_t version : {uint8_t{29}, uint8_t{36}}) {
    // Makes the second version ask again; otherwise the password kept in the session would serve
    // it and the prompt count would be 0.
    forgetPassword();
    ui.hasPassword = true;
    ui.password = "open sesame";
    const std::string path = writeFile("enc.vok", EncryptedArchive(version, "open sesame"));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr)) << int(version);
    EXPECT_TRUE(reader.encryptedHeaders());
    EXPECT_TRUE(reader.hasComment());
    // The prompt has already come while locating, before the first call of next().
    EXPECT_EQ(ui.passwordPrompts, 1);
    EXPECT_STREQ(reader.password(), "open sesame");
    const Walk walk = WalkHeaders(reader);
    EXPECT_EQ(walk.files, (std::vector<std::string>{"a.txt", "b.txt"})) << int(version);
    EXPECT_TRUE(walk.reachedEnd) << int(version);
    EXPECT_EQ(ui.passwordPrompts, 1) << "asked once";
  }
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(exitCode(), Success);
}

TEST_F(ReaderTest, AWrongPasswordGivesOneMessageAndClosesTheArchive) {
  ui.hasPassword = true;
  ui.password = "wrong guess";
  const std::string path = writeFile("enc.vok", EncryptedArchive(29, "right one"));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
  // The result is left aside; what matters is the state of the reader afterwards.
  reader.locate(true);
  EXPECT_FALSE(reader.isOpen());
  // Asking a closed reader for a header gives Fatal, so a caller that goes on regardless still
  // gets a result that ends its loop.
  EXPECT_EQ(reader.next(), HeaderResult::Fatal);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "CRC failed in the encrypted file " + path + " (wrong password ?)");
  EXPECT_EQ(exitCode(), CrcError);
  // The message may name the archive but neither the password that was entered nor the right one.
  EXPECT_EQ(ui.allText().find("wrong guess"), std::string::npos);
  EXPECT_EQ(ui.allText().find("right one"), std::string::npos);
}

TEST_F(ReaderTest, ACancelledPasswordPromptEndsTheRunAsAUserBreak) {
  const std::string path = writeFile("enc.vok", EncryptedArchive(29, "pw"));
  // The run ends the whole process, so it happens in a child process. The ui has no password by
  // default, which makes its prompt return false.
  EXPECT_EXIT(
      {
        ArchiveReader reader;
        reader.openAndLocate(path.c_str(), nullptr);
      },
      ::testing::ExitedWithCode(UserBreak), "");
}

TEST_F(ReaderTest, AnUnsupportedHeaderEncryptionVersionIsAWarning) {
  ArchiveBuilder b;
  b.main.cryptVersion = 37;
  b.addFile("a.txt", ToBytes("data"));
  const std::string path = writeFile("v37.vok", b.build());
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
  // Refused even with the argument that tolerates a damaged main header: an unsupported version is
  // a different matter from a wrong checksum. Only the exit code tells of it, as the ui gets no
  // error line.
  EXPECT_FALSE(reader.locate(true));
  EXPECT_EQ(exitCode(), Warning);
  EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace voksfx::test
