// Multi-volume archives: volume names, the switch between volumes and the
// data channel reading entries that cross them.

#include <gtest/gtest.h>

#include <random>

#include "archive/ArchivePrompts.hpp"
#include "archive/ArchiveReader.hpp"
#include "archive/DataChannel.hpp"
#include "archive/Volumes.hpp"
#include "crypt/Crc32.hpp"
#include "platform/DiskFile.hpp"
#include "tests/archive/ArchiveTestSupport.hpp"
#include "unpack/LzDecoder.hpp"

namespace voksfx::test {
namespace {

using fixture::ArchiveBuilder;

// Returns the rewritten name even when followingVolumeName answers false, since the name changes
// then too: "setup.exe" becomes "setup.vok". The answer itself goes to named if the caller passes
// a pointer.
std::string Following(const char* name, bool oldNumbering, bool* named = nullptr) {
  char buffer[kNameBufferSize] = {};
  std::snprintf(buffer, sizeof(buffer), "%s", name);
  const bool result = followingVolumeName(buffer, oldNumbering);
  if (named != nullptr) *named = result;
  return buffer;
}

TEST(VolumeNames, BothNumberings) {
  struct Case {
    const char* name;
    bool oldNumbering;
    const char* expected;
    bool named;  // false: no following name (no number in the name part)
  };
  // New numbering counts up the number in the name part and turns .exe into .vok: 09 becomes 10 in
  // the same width, while 99 grows to 100 and moves the rest of the name. Old numbering counts in
  // the extension: v09 gives v10, and v99 carries out of both digits into the letter and gives
  // w00. In 999 the carry turns the leading 9 into A. An extension without a number, or none, is
  // replaced by v00.
  const Case cases[] = {
      {"setup.part1.exe", false, "setup.part2.vok", true},
      {"x.part09.vok", false, "x.part10.vok", true},
      {"x.part99.vok", false, "x.part100.vok", true},
      {"dir.1\\x.part1.vok", false, "dir.1\\x.part2.vok", true},
      {"x.part1-3.vok", false, "x.part2-3.vok", true},  // a digit after the first dot ends it
      {"setup.exe", false, "setup.vok", false},
      {"setup", false, "setup.vok", false},
      // Only the name part is numbered: never a folder's digits or the drive.
      {"C:\\vtest\\setup.exe", false, "C:\\vtest\\setup.vok", false},
      {"C:\\v9\\setup.exe", false, "C:\\v9\\setup.vok", false},
      {"d5\\x9.vok", false, "d5\\x10.vok", true},
      {"v1\\setup.part1.exe", false, "v1\\setup.part2.vok", true},
      {"9\\9.vok", false, "9\\10.vok", true},
      {"setup.exe", true, "setup.v00", true},
      {"setup.v00", true, "setup.v01", true},
      {"setup.v09", true, "setup.v10", true},
      {"setup.v99", true, "setup.w00", true},
      {"setup.999", true, "setup.A00", true},
      {"SETUP.SFX", true, "SETUP.v00", true},
      {"setup", true, "setup.v00", true},
      {"setup.", true, "setup.v00", true},
      {"c:\\dir.v\\setup.part7.vok", false, "c:\\dir.v\\setup.part8.vok", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that failed to set it would fail the
    // check below.
    bool named = !c.named;
    EXPECT_EQ(Following(c.name, c.oldNumbering, &named), c.expected)
        << c.name << " " << c.oldNumbering;
    EXPECT_EQ(named, c.named) << c.name << " " << c.oldNumbering;
  }
}

TEST(VolumeNames, NeverWritePastTheBuffer) {
  // A name of 1023 characters ending in a run of nines must stay terminated.
  char buffer[kNameBufferSize + 8];
  // The eight extra bytes stay filled with 'a' as a guard zone behind the real buffer.
  std::memset(buffer, 'a', sizeof(buffer));
  // Counting up 1023 nines would give a 1 and 1023 zeros, 1024 characters, which leaves no room
  // for the terminator. The name has to keep its length instead.
  std::memset(buffer, '9', kNameBufferSize - 1);
  buffer[kNameBufferSize - 1] = 0;
  followingVolumeName(buffer, false);
  EXPECT_EQ(std::strlen(buffer), size_t{kNameBufferSize - 1});
  // This is the first byte behind the buffer; any overrun would have changed it.
  EXPECT_EQ(buffer[kNameBufferSize], 'a');
}

// Adds helpers for multi-volume sets to the archive fixture, whose ui records the lines, errors
// and prompts that the tests check and supplies the prepared answers.
class VolumeTest : public ArchiveTest {
 protected:
  // Writes the volumes under the names the module will look for, starting
  // with firstName; returns their paths.
  std::vector<std::string> writeVolumes(const std::vector<Bytes>& volumes, const char* firstName,
                                        bool oldNumbering) {
    std::vector<std::string> paths;
    char name[kNameBufferSize];
    std::snprintf(name, sizeof(name), "%s", (folder / firstName).string().c_str());
    for (const Bytes& v : volumes) {
      EXPECT_TRUE(fixture::WriteFileBytes(name, v));
      paths.emplace_back(name);
      // The names come from the function under test, so the files lie where a reader that switches
      // volumes will look first.
      followingVolumeName(name, oldNumbering);
    }
    return paths;
  }

  // Two volumes of a stored file "f": the first holds firstPart bytes of it,
  // the second the rest (headers and checksums as the packer writes them).
  static std::vector<Bytes> splitInTwo(const Bytes& data, size_t firstPart) {
    const Bytes head(data.begin(), data.begin() + static_cast<long>(firstPart));
    const Bytes rest(data.begin() + static_cast<long>(firstPart), data.end());
    std::vector<Bytes> volumes;
    for (int part = 0; part < 2; ++part) {
      ArchiveBuilder b;
      // Both parts are marked as volumes in new numbering, but only part 0 as the first of the
      // set.
      b.main.flags |= MainVolume | MainNewNumbering | (part == 0 ? MainFirstVolume : 0);
      fixture::Entry& e = b.addFile("f", data);
      // addFile gets the whole data, so both headers describe the complete file. Only the packed
      // bytes are then cut down to this volume's share.
      e.packed = part == 0 ? head : rest;
      e.flags |= part == 0 ? FileSplitAfter : FileSplitBefore;
      // The checksum differs in meaning by part: a part that continues stores the CRC of its own
      // packed bytes, the last one that of the whole file. With 30 bytes split at 10, the first
      // covers 10 bytes and the second all 30.
      e.storedDataCrc =
          part == 0 ? Crc32(head.data(), head.size()) : Crc32(data.data(), data.size());
      // The end block must announce a further volume, or a reader walking the blocks would stop
      // here.
      if (part == 0) b.end.flags |= EndNextVolume;
      volumes.push_back(b.build());
    }
    return volumes;
  }

  // Opens the first volume and positions the reader and channel on the file's data.
  void startEntry(ArchiveReader& reader, DataChannel& channel, const std::string& path) {
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(reader.openAndLocate(path.c_str(), nullptr));
    ASSERT_TRUE(GotHeader(reader.next()));
    ASSERT_EQ(reader.type(), FileHeaderType);
    channel.setFiles(&reader, nullptr);
    // These two values steer readPacked: packedLeft is what this volume still holds of the entry,
    // and when it is used up, continuesInNextVolume decides between a switch and the end of the
    // data. Both come from the header just read, so next() has to run first.
    channel.packedLeft = reader.entry().packedSize;
    channel.continuesInNextVolume = reader.entry().hasFlag(FileSplitAfter);
  }

  int switchLines() const {
    int count = 0;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test; the
    // comparison adds 0 or 1.
    for (const auto& line : ui.lines) count += line.rfind("Extracting from ", 0) == 0;
    return count;
  }
};

TEST_F(VolumeTest, OneReadCrossesIntoTheNextVolume) {
  const Bytes data = ToBytes("0123456789abcdefghijklmnopqrst");  // 30 bytes: 10 + 20
  // Percent signs in the name are shown as they are, never read as a format.
  const auto volumes = writeVolumes(splitInTwo(data, 10), "p%s%d.part1.vok", false);
  ASSERT_EQ(volumes.size(), 2u);
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, volumes[0]);
  uint8_t buffer[32] = {};
  // One call takes 10 bytes from the first volume, switches, and takes 20 from the second. It
  // returns 30, not 32, because the second part is not marked as continuing.
  EXPECT_EQ(channel.readPacked(buffer, 32), 30);
  EXPECT_EQ(Bytes(buffer, buffer + 30), data);
  EXPECT_EQ(switchLines(), 1);
  EXPECT_EQ(ui.lines.back(), "Extracting from p%s%d.part2.vok");
  // At the end of the last part a further read gives 0 and does not look for a third volume.
  EXPECT_EQ(channel.readPacked(buffer, 32), 0);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_FALSE(channel.volumeFailed);
}

TEST_F(VolumeTest, AFileSplitOverThreeVolumesIsCopiedInOneCall) {
  for (bool oldNumbering : {false, true}) {
    // switchLines counts everything recorded so far, so lines of the first round would distort the
    // second.
    ui.lines.clear();
    Bytes data(300);
    // As 7 is odd, the bytes run through all 256 values before they repeat, so a lost or doubled
    // stretch at a volume border would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ArchiveBuilder b;
    b.numbering = oldNumbering ? fixture::VolumeNumbering::Old : fixture::VolumeNumbering::New;
    b.addFile("f", data);
    b.addFile("after", ToBytes("next file"));
    const auto volumes =
        writeVolumes(b.buildVolumes(180), oldNumbering ? "set.vok" : "set.part1.vok", oldNumbering);
    ASSERT_GE(volumes.size(), 3u);
    ArchiveReader reader;
    DataChannel channel;
    ByteBuffer out;
    startEntry(reader, channel, volumes[0]);
    channel.setMemorySink(&out, 300);
    channel.copyStored(300);
    EXPECT_EQ(Bytes(out.begin(), out.end()), data) << oldNumbering;
    // unpackedCrc is the running value before the final inversion, hence the ~. After the switches
    // reader.entry() is the header of the last part.
    EXPECT_EQ(~channel.unpackedCrc, reader.entry().dataCrc)
        << "the last part holds the file's CRC";
    EXPECT_GE(switchLines(), 2);
    EXPECT_TRUE(reader.entry().hasFlag(FileSplitBefore));
    EXPECT_FALSE(reader.entry().hasFlag(FileSplitAfter));
  }
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(VolumeTest, ADamagedPartIsReportedAtTheSwitch) {
  const Bytes data = ToBytes("0123456789abcdefghijklmnopqrst");
  std::vector<Bytes> built = splitInTwo(data, 10);
  ASSERT_EQ(built.size(), 2u);
  // The first part's data end right before the end block.
  const std::string text(built[0].begin(), built[0].end());
  // Flips the lowest bit of the first data byte, turning '0' into '1'. The headers stay intact, so
  // only the checksum of the packed part can reveal it.
  built[0][text.find("0123456789")] ^= 1;
  const auto volumes = writeVolumes(built, "set.part1.vok", false);
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, volumes[0]);
  uint8_t buffer[32];
  // The damage is reported but does not stop the read: the bytes of both parts are still
  // delivered.
  EXPECT_EQ(channel.readPacked(buffer, 32), 30);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Packed data CRC failed in f"});
  // A bad part alone leaves the exit code as it was.
  EXPECT_EQ(exitCode(), Success);
}

TEST_F(VolumeTest, AMissingVolumeFailsTheReadAndReturnsToThePreviousOne) {
  const auto volumes = writeVolumes(splitInTwo(ToBytes("0123456789abcdefghijklmnopqrst"), 10),
                                    "set.part1.vok", false);
  std::filesystem::remove(volumes[1]);
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, volumes[0]);
  // Taken before the read, while the reader stands on the first byte of the entry's data.
  const int64_t dataStart = reader.position();
  uint8_t buffer[32];
  // The call fails as a whole: the 10 bytes it already took from the first volume are not returned
  // as a short read.
  EXPECT_EQ(channel.readPacked(buffer, 32), -1);
  EXPECT_TRUE(channel.volumeFailed);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"The required volume is absent"});
  // No answer is prepared in ui.nextVolumes, so the single prompt brings no volume and the search
  // ends.
  ASSERT_EQ(ui.volumePrompts.size(), 1u);
  EXPECT_EQ(ui.volumePrompts[0], volumes[1]) << "the prompt proposes the expected name";
  EXPECT_TRUE(reader.isOpen());
  EXPECT_STREQ(reader.fileName(), volumes[0].c_str());
  // The first volume is open again, right behind the 10 data bytes it holds.
  EXPECT_EQ(reader.position(), dataStart + 10);
}

TEST_F(VolumeTest, ThePromptAndTheOldNumberingFindOtherNames) {
  const Bytes data = ToBytes("0123456789abcdefghijklmnopqrst");
  const std::vector<Bytes> built = splitInTwo(data, 10);
  struct Case {
    const char* what;
    const char* secondName;  // where the second volume is put, in the folder
    bool viaPrompt;
  };
  // "set.vok" has no number to count up, so new numbering yields no name. The reader then tries
  // the old-numbering name "set.v00", and only if that is absent too does it prompt. The first
  // case must therefore succeed without a prompt, the second with exactly one.
  const Case cases[] = {
      // New numbering asked for, but the set is named by the old one.
      {"old-numbering retry", "set.v00", false},
      {"user gives another path", "elsewhere.bin", true},
  };
  for (const Case& c : cases) {
    ui.volumePrompts.clear();
    const std::string first = writeFile("set.vok", built[0]);
    const std::string second = writeFile(c.secondName, built[1]);
    // Paths in nextVolumes are handed out as the answers to the volume prompts.
    if (c.viaPrompt) ui.nextVolumes = {second};
    {
      // The inner block closes the reader before the second volume is deleted below; Windows
      // refuses to delete a file that is open without delete sharing.
      ArchiveReader reader;
      DataChannel channel;
      startEntry(reader, channel, first);
      uint8_t buffer[32];
      EXPECT_EQ(channel.readPacked(buffer, 32), 30) << c.what;
      EXPECT_EQ(Bytes(buffer, buffer + 30), data) << c.what;
      EXPECT_EQ(ui.volumePrompts.size(), c.viaPrompt ? 1u : 0u) << c.what;
    }
    // If "set.v00" stayed behind, the next case would find it and no prompt would appear.
    std::filesystem::remove(second);
  }
  EXPECT_TRUE(ui.errors.empty());
}

// The number of the next volume is looked for in the name part only: the
// first volume "v9\\setup.exe" of a set in new numbering has no following
// name (and "v10\\setup.vok", what a count over the whole path gives, is
// never opened); the old-numbering name and the prompt are tried, and then
// the volume is absent.
TEST_F(VolumeTest, ANameWithoutANumberHasNoFollowingVolume) {
  const Bytes data = ToBytes("0123456789abcdefghijklmnopqrst");
  const std::vector<Bytes> built = splitInTwo(data, 10);
  std::filesystem::create_directories(folder / "v9");
  std::filesystem::create_directories(folder / "v10");
  const std::string first = writeFile("v9/setup.exe", built[0]);
  // This decoy is a valid second volume, so opening it by mistake would make the read below return
  // 30 instead of -1.
  writeFile("v10/setup.vok", built[1]);
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, first);
  uint8_t buffer[32];
  EXPECT_EQ(channel.readPacked(buffer, 32), -1);
  EXPECT_TRUE(channel.volumeFailed);
  EXPECT_EQ(ui.volumePrompts.size(), 1u);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"The required volume is absent"});
  EXPECT_STREQ(reader.fileName(), first.c_str());
}

// A folder given at the prompt is refused like a missing file: the prompt
// comes again, and the volume given then is read.
TEST_F(VolumeTest, AFolderGivenAtThePromptIsAskedAgain) {
  const Bytes data = ToBytes("0123456789abcdefghijklmnopqrst");
  const std::vector<Bytes> built = splitInTwo(data, 10);
  const std::string first = writeFile("set.vok", built[0]);
  const std::string second = writeFile("elsewhere.bin", built[1]);
  const std::filesystem::path folder = std::filesystem::path(first).parent_path() / "a folder";
  std::filesystem::create_directory(folder);
  // The answers are used in order: the folder for the first prompt, the real volume for the
  // second.
  ui.nextVolumes = {folder.string(), second};
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, first);
  uint8_t buffer[32];
  EXPECT_EQ(channel.readPacked(buffer, 32), 30);
  EXPECT_EQ(Bytes(buffer, buffer + 30), data);
  EXPECT_EQ(ui.volumePrompts.size(), 2u);
  EXPECT_TRUE(ui.errors.empty());
  // The reader goes on under the path given at the prompt, not the name it had expected.
  EXPECT_STREQ(reader.fileName(), second.c_str());
}

TEST_F(VolumeTest, ForeignAndTruncatedNextVolumesEndTheEntry) {
  const Bytes data = ToBytes("0123456789abcdefghijklmnopqrst");
  const std::vector<Bytes> built = splitInTwo(data, 10);
  ArchiveBuilder other;
  other.addFile("g", ToBytes("a different set"));
  struct Case {
    const char* what;
    Bytes second;
  };
  // Each replacement still begins with a readable main header, so none ends the process; what
  // fails is finding the rest of "f" in it. The last case keeps nothing beyond the first
  // kFirstBlockOffset bytes.
  const Case cases[] = {
      {"volume of another set", other.build()},
      {"truncated volume", Bytes(built[1].begin(), built[1].end() - 20)},
      {"only the main header", Bytes(built[1].begin(), built[1].begin() + kFirstBlockOffset)},
  };
  for (const Case& c : cases) {
    const auto volumes = writeVolumes({built[0], c.second}, "set.part1.vok", false);
    ArchiveReader reader;
    DataChannel channel;
    ByteBuffer out;
    startEntry(reader, channel, volumes[0]);
    channel.setMemorySink(&out, 30);
    // copyStored has to return although the 30 bytes cannot be completed.
    channel.copyStored(30);
    // The checksum of the incomplete data must not match the one in the current header, because
    // that comparison is how a caller learns that the file is broken.
    EXPECT_NE(~channel.unpackedCrc, reader.entry().dataCrc) << c.what;
  }
}

TEST_F(VolumeTest, SwitchingBetweenHeadersStandsOnTheNextVolumesFirstBlock) {
  ArchiveBuilder b;
  b.addFile("one", Bytes(100, '1'));
  b.addFile("two", Bytes(100, '2'));
  const std::vector<Bytes> built = b.buildVolumes(200);
  ASSERT_GE(built.size(), 2u);
  const auto volumes = writeVolumes(built, "setup.part1.exe", false);
  ArchiveReader reader;
  ASSERT_TRUE(reader.openAndLocate(volumes[0].c_str(), nullptr));
  std::vector<std::string> names;
  // The bound keeps a reader that stops advancing from hanging the test.
  for (int guard = 0; guard < 50; ++guard) {
    if (!GotHeader(reader.next())) break;
    // A file split over volumes has a header in each of them; counting only headers without
    // FileSplitBefore lists it once.
    if (reader.type() == FileHeaderType && !reader.entry().hasFlag(FileSplitBefore))
      names.emplace_back(reader.entry().name);
    if (reader.type() == EndArchiveType) {
      // An end block without EndNextVolume closes the last volume, and with it the set.
      if (!(reader.end().blockFlags & EndNextVolume)) break;
      // No channel is passed, since the switch happens between entries and no data is being read.
      ASSERT_TRUE(switchToNextVolume(reader, nullptr, 'X'));
      // The switch has already read the first block of the new volume. Without this call next()
      // would move past it, and a file starting there would be lost.
      reader.readCurrentAgain();
      continue;
    }
    reader.skip();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(VolumeTest, ANextVolumeThatIsNoArchiveEndsTheRun) {
  const auto volumes = writeVolumes(splitInTwo(ToBytes("0123456789abcdefghijklmnopqrst"), 10),
                                    "set.part1.vok", false);
  fixture::WriteFileBytes(volumes[1], ToBytes("this is not an archive at all"));
  // Unlike a missing volume, which makes readPacked return -1, this one ends the process. The
  // statement therefore runs as a death test, which checks the exit code and looks for the message
  // in stderr.
  EXPECT_EXIT(
      {
        ArchiveReader reader;
        DataChannel channel;
        startEntry(reader, channel, volumes[0]);
        uint8_t buffer[32];
        channel.readPacked(buffer, 32);
      },
      ::testing::ExitedWithCode(FatalError), "The archive is either in unknown format or damaged");
}

// The whole data path of an installer: encrypted headers, a solid packed
// archive and files split over several volumes, read in one pass through the
// channel and the decoder the way the extractor drives them.
TEST_F(VolumeTest, AnEncryptedSolidPackedSetIsReadInOneRun) {
  for (uint8_t version : {uint8_t{29}, uint8_t{36}}) {
    // Forgets the password of the previous round, so that each version has to prompt for it and
    // the count of one below holds for both.
    std::memset(Session().password, 0, sizeof(Session().password));
    ui.lines.clear();
    ui.passwordPrompts = 0;
    ArchiveBuilder b;
    b.version = version;
    b.setPassword("volume secret");
    b.encryptHeaders(version);
    b.saltPerHeader = false;
    b.setSolid(true);
    b.setPacker(std::make_unique<LzPacker>());
    b.setComment(ToBytes("Title=Split setup"));
    std::vector<std::pair<std::string, Bytes>> files;
    // One generator serves all four files, so their texts differ from each other.
    std::mt19937 random(version);
    for (int f = 0; f < 4; ++f) {
      std::string text;
      while (text.size() < 6000) text += "line " + std::to_string(random()) + " of file\r\n";
      files.emplace_back("file" + std::to_string(f) + ".txt", ToBytes(text));
      b.addFile(files.back().first, files.back().second);
    }
    const std::vector<Bytes> built = b.buildVolumes(1500);
    ASSERT_GE(built.size(), 3u) << b.error();
    const auto volumes = writeVolumes(built, "setup.part1.exe", false);
    ui.hasPassword = true;
    ui.password = "volume secret";

    ArchiveReader reader;
    ASSERT_TRUE(reader.openAndLocate(volumes[0].c_str(), nullptr));
    DataChannel channel;
    // The decoder pulls packed bytes from the channel and writes unpacked ones back to it, so
    // volume switches inside an entry stay hidden from it. It lives outside the loop because solid
    // files need the window left by the file before.
    LzDecoder decoder(channel);
    decoder.setWindow(nullptr);
    size_t next = 0;
    for (int guard = 0; guard < 100 && reader.isOpen(); ++guard) {
      if (!GotHeader(reader.next())) break;
      // Entries that end exactly with a volume leave the switch to this loop; switches inside an
      // entry are made by the channel.
      if (reader.type() == EndArchiveType) {
        if (!(reader.end().blockFlags & EndNextVolume)) break;
        ASSERT_TRUE(switchToNextVolume(reader, nullptr, 'X'));
        reader.readCurrentAgain();
        continue;
      }
      // Other blocks, such as the one holding the comment, are passed over with their data.
      if (reader.type() != FileHeaderType) {
        reader.skip();
        continue;
      }
      const FileHeader& h = reader.entry();
      ASSERT_LT(next, files.size());
      EXPECT_STREQ(h.name, files[next].first.c_str());
      ByteBuffer out;
      // Must come before the settings below, since it clears what the previous entry left in the
      // channel: sink, counters and checksum.
      channel.reset();
      channel.setMemorySink(&out, h.unpackedLow);
      // The third argument is true for version 36 and false for 29. The salt is passed only if the
      // header has one; without FileSalt the field means nothing.
      channel.setDecryption(h.extractVersion, reader.password(), h.extractVersion >= 36,
                            h.hasFlag(FileSalt) ? h.salt : nullptr);
      reader.feed(channel, false);
      reader.toEntryData();
      decoder.targetSize = static_cast<int64_t>(h.unpackedSize);
      // The solid flag tells the decoder to go on with the window of the previous file instead of
      // starting afresh.
      decoder.run(h.extractVersion, h.hasFlag(FileSolid));
      // The header is fetched again because a switch during run replaces the entry with that of
      // the later part, and the last one holds the CRC of the whole file.
      EXPECT_EQ(~channel.unpackedCrc, reader.entry().dataCrc) << files[next].first;
      EXPECT_EQ(Bytes(out.begin(), out.end()), files[next].second) << files[next].first;
      ++next;
      reader.skip();
    }
    EXPECT_EQ(next, files.size()) << int(version);
    // Every volume has encrypted headers, yet the password is asked for once and then reused after
    // each switch.
    EXPECT_EQ(ui.passwordPrompts, 1) << int(version);
    // Counts both kinds of switch, those inside entries and those at end blocks; each volume after
    // the first is announced once.
    EXPECT_EQ(switchLines(), static_cast<int>(volumes.size()) - 1) << int(version);
  }
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(ui.allText().find("volume secret"), std::string::npos);
}

class ChannelTest : public VolumeTest {};

// Records what every packed read returned.
class CountingChannel : public DataChannel {
 public:
  int readPacked(uint8_t* buffer, int count) override {
    const int got = DataChannel::readPacked(buffer, count);
    reads.push_back(got);
    return got;
  }
  std::vector<int> reads;
};

TEST_F(ChannelTest, StoredCopyReadsInBlocksOf64KiB) {
  Bytes data(100000);
  // The pattern repeats every 251 bytes, which does not divide 65536, so a block copied twice or
  // out of place would change the result.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  ArchiveBuilder b;
  b.addFile("big", data);
  const std::string path = writeFile("big.vok", b.build());
  ArchiveReader reader;
  CountingChannel channel;
  startEntry(reader, channel, path);
  ByteBuffer out;
  channel.setMemorySink(&out, 100000);
  channel.copyStored(100000);
  // 100000 bytes are one full block of 65536 and a rest of 34464; the final 0 ends the copy.
  EXPECT_EQ(channel.reads, (std::vector<int>{65536, 34464, 0}));
  EXPECT_EQ(Bytes(out.begin(), out.end()), data);
  EXPECT_EQ(~channel.unpackedCrc, Crc32(data.data(), data.size()));
}

// Reads past the end of an entry find nothing: they answer 0 at once, with
// no progress report and no cancel poll (the decoder asks again for each
// symbol it takes from its last bytes).
TEST_F(ChannelTest, ReadsAtTheEndOfAnEntryNeitherPollNorReport) {
  struct CountingPrompts : ArchivePrompts {
    int polls = 0;
    int reports = 0;
    void pollCancel() override { polls++; }
    void showProgress(int64_t, int64_t) override { reports++; }
  } prompts;
  // The current prompts are remembered before they are replaced, because the local object is gone
  // when the test returns and must not stay installed.
  ArchivePrompts& previous = CurrentArchivePrompts();
  SetArchivePrompts(&prompts);
  ArchiveBuilder b;
  b.addFile("five", ToBytes("abcde"));
  const std::string path = writeFile("five.vok", b.build());
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, path);
  uint8_t buffer[64];
  EXPECT_EQ(channel.readPacked(buffer, 64), 5);
  EXPECT_EQ(prompts.polls, 1);
  EXPECT_EQ(prompts.reports, 1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(channel.readPacked(buffer, 64), 0);
  EXPECT_EQ(prompts.polls, 1);
  EXPECT_EQ(prompts.reports, 1);
  SetArchivePrompts(&previous);
}

TEST_F(ChannelTest, EncryptedStoredEntryIsDecryptedInWholeBlocks) {
  ArchiveBuilder b;
  b.setPassword("pass");
  b.addFile("five", ToBytes("abcde"));
  const std::string path = writeFile("enc.vok", b.build());
  ArchiveReader reader;
  CountingChannel channel;
  startEntry(reader, channel, path);
  // Encryption works on blocks of 16 bytes, so the 5 bytes are stored with 11 bytes of padding.
  EXPECT_EQ(reader.entry().packedSize, 16u);
  channel.setDecryption(reader.entry().extractVersion, "pass", false, reader.entry().salt);
  ByteBuffer out;
  channel.setMemorySink(&out, 5);
  channel.copyStored(5);
  EXPECT_EQ(channel.reads, (std::vector<int>{16, 0}));
  EXPECT_EQ(fixture::ToText(Bytes(out.begin(), out.end())), "abcde");
  // The size given to copyStored cuts the padding off before the data is written. Passing on all
  // 16 bytes would overrun the sink's limit of 5 and spoil the count and the checksum.
  EXPECT_EQ(channel.unpackedWritten, 5u);
  EXPECT_EQ(~channel.unpackedCrc, reader.entry().dataCrc);
}

TEST_F(ChannelTest, EmptyEntriesTestModeAndTheMemorySinkLimit) {
  ArchiveBuilder b;
  b.addFile("empty", {});
  const std::string path = writeFile("e.vok", b.build());
  ArchiveReader reader;
  DataChannel channel;
  startEntry(reader, channel, path);
  uint8_t buffer[16];
  EXPECT_EQ(channel.readPacked(buffer, 16), 0);

  channel.reset();
  channel.testOnly = true;
  channel.noUnpackedCrc = true;
  DiskFile output;  // never opened: a write would fail
  channel.setFiles(nullptr, &output);
  // In test mode the bytes are counted but not written to the file, and noUnpackedCrc leaves the
  // checksum at its initial value.
  channel.writeUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(channel.unpackedWritten, 3u);
  EXPECT_EQ(channel.unpackedCrc, 0xFFFFFFFFu);

  // Also clears testOnly and noUnpackedCrc; otherwise the sink would stay empty and the checksum
  // unchanged.
  channel.reset();
  ByteBuffer sink;
  // With a limit of 4, "abc" fits and leaves one byte. "de" needs two and is dropped whole, with
  // no "d" kept, yet both writes count towards unpackedWritten and the checksum: 5 bytes, "abcde".
  channel.setMemorySink(&sink, 4);
  channel.writeUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  channel.writeUnpacked(reinterpret_cast<const uint8_t*>("de"), 2);  // does not fit: dropped
  EXPECT_EQ(fixture::ToText(Bytes(sink.begin(), sink.end())), "abc");
  EXPECT_EQ(channel.unpackedWritten, 5u);
  EXPECT_EQ(~channel.unpackedCrc, Crc32("abcde", 5));
}

}  // namespace
}  // namespace voksfx::test
