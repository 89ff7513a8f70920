/*
 * Runs the vokpack program through a shell and judges it by its exit code, its messages and the
 * files it leaves. WalkArchive reads the written archives back block by block, so names, flags,
 * methods and data can be compared one at a time. Each test starts from a new scratch tree made by
 * the fixture, but files stay between the runs of one test, which is why some loops delete their
 * archive. Tests that compare whole archives or time stamps add kFixed to the command line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/ArchiveWalker.hpp"
#include "tools/fixture/ModuleImage.hpp"
#include "tools/vokpack/tests/VokpackFixture.hpp"

namespace voksfx::fixture {
namespace {

namespace fs = std::filesystem;

// Pins the modification time and the seed, so that two runs can be compared byte for byte. The
// inner quotes are for the shell, as the time contains a blank.
const char kFixed[] = "--mtime '2021-06-01 12:00:00' --seed 9";

TEST_F(Vokpack, ArchivesATreeWithRelativeNames) {
  // Run twice: the archive left in the tree by the first run is not packed again.
  ASSERT_EQ(run(std::string("create tree/out.vok ") + kFixed + " --comment script.txt tree"), 0);
  ASSERT_EQ(run(std::string("create tree/out.vok ") + kFixed + " --comment script.txt tree"), 0);
  WalkedArchive w = WalkArchive(read("tree/out.vok"));
  ASSERT_EQ(w.error, "");
  std::vector<std::string> names;
  for (const WalkedBlock& b : w.blocks)
    if (b.type == FileHeaderType || b.type == SubBlockType) names.push_back(b.name);
  // A folder comes before what it holds, separators are backslashes, and the accented letter
  // becomes "_" in the narrow name. The full name is checked through wideName below.
  EXPECT_EQ(names, (std::vector<std::string>{"CMT", "tree", "tree\\a.txt", "tree\\sub",
                                             "tree\\sub\\b.bin", "tree\\sub\\caf_.txt"}));
  // The indexes count all blocks, not just the named ones: one block stands in front, so CMT is 1,
  // tree 2, a.txt 3, sub 4, b.bin 5 and the accented name 6.
  EXPECT_EQ(ToText(w.blocks[1].data), "Title=\"Demo\"\r\nSilent=1\r\n");
  const WalkedBlock& unicode = w.blocks[6];
  EXPECT_EQ(unicode.wideName, u"tree\\sub\\caf\u00e9.txt");
  EXPECT_EQ(StoredContents({&unicode}), ToBytes("unicode name"));
  EXPECT_EQ(StoredContents({&w.blocks[5]}), ToBytes(std::string(3000, 'b')));
  // Block 3 is a.txt, which must carry the time from kFixed instead of the time the fixture wrote
  // it.
  EXPECT_EQ(w.blocks[3].dosModTime, ToDosTime({2021, 6, 1, 12, 0, 0}));

  std::string listing;
  ASSERT_EQ(run("list tree/out.vok", &listing), 0);
  // The listing shows both names, the wide one as UTF-8.
  EXPECT_NE(listing.find("\"tree\\sub\\caf_.txt\"  wide \"tree\\sub\\caf\xc3\xa9.txt\""),
            std::string::npos)
      << listing;
}

TEST_F(Vokpack, SameInputsAndSeedGiveTheSameBytes) {
  // Encryption is switched on because it is the harder case for equal bytes: whatever varies in it
  // has to follow from the seed.
  std::string opts = std::string(kFixed) + " --password secret --encrypt-headers --version 36 ";
  ASSERT_EQ(run("create one.vok " + opts + "tree"), 0);
  ASSERT_EQ(run("create two.vok " + opts + "tree"), 0);
  EXPECT_EQ(read("one.vok"), read("two.vok"));
  // With encrypted headers the walker needs the password even to find the blocks.
  WalkedArchive w = WalkArchive(read("one.vok"), "secret");
  ASSERT_EQ(w.error, "");
  // Five entries, with one block in front of them and one behind.
  EXPECT_EQ(w.blocks.size(), 7u);
  std::string listing;
  EXPECT_EQ(run("list one.vok --password secret", &listing), 0);
  EXPECT_EQ(listing.find("secret"), std::string::npos);
}

// The translations shipped with the packer: listed by --language alone,
// taken by their code (no case, "_" for "-") and written in their code page.
TEST_F(Vokpack, ShippedLanguages) {
  std::string listing;
  ASSERT_EQ(run("create --language", &listing), 0) << listing;
  for (const char* line :
       {"\n  de     code page 1252  German (Deutsch)\n",
        "\n  ja     code page 932   Japanese (\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E)\n",
        "\n  pt-BR  code page 1252  Portuguese, Brazil", "\n  he     code page 1255"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << " not in " << listing;
  // An exact count of lines, so a language added to the packer has to be counted here too.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 12) << listing;

  const std::string module = ToText(StandInModule());
  write("module.exe", module);
  // The codes are deliberately spelt in other ways than the listing has them: "pt_br" for pt-BR
  // and "RU" in capitals.
  struct Case {
    const char* code;
    // These are bytes of the language's own code page, one for each letter. The German literal is
    // cut after \xDF because the "e" that follows is a hex digit and would be read as part of the
    // escape.
    const char* close;  // message 125 "Close" as the block holds it
  } cases[] = {
      {"pt_br", "28968711=\"Fechar\"\r\n"},
      {"RU", "28968711=\"\xC7\xE0\xEA\xF0\xFB\xF2\xFC\"\r\n"},
      {"de",
       "28968711=\"Schlie\xDF"
       "en\"\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("create setup.exe --sfx module.exe --language ") + c.code + " tree"),
              0)
        << c.code;
    const std::string text = ToText(read("setup.exe"));
    // Position 0 means that the messages block starts directly behind the unchanged module. The
    // archive follows, and the walker must still find it past that text.
    EXPECT_EQ(text.find(module + "***messages***\r\n"), 0u) << c.code;
    EXPECT_NE(text.find(c.close), std::string::npos) << c.code;
    EXPECT_TRUE(WalkArchive(read("setup.exe")).error.empty()) << c.code;
  }
}

// Combines a module, a translation file and volumes, then repeats the split with the old
// numbering.
TEST_F(Vokpack, InstallerWithMessagesAndVolumes) {
  const std::string module = ToText(StandInModule());
  write("module.exe", module);
  write("de.txt", "message \"Close\" = \"Schliessen\"\n");
  ASSERT_EQ(run(std::string("create setup.exe ") + kFixed +
                " --sfx module.exe --messages de.txt --volume-size 1500 tree/sub/b.bin"),
            0);
  // Only the first volume carries the module and so the .exe ending. The 3000 stored bytes of
  // b.bin leave no room for headers in two volumes of 1500, so a third is needed.
  for (const char* name : {"setup.part1.exe", "setup.part2.vok", "setup.part3.vok"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  Bytes first = read("setup.part1.exe");
  std::string text = ToText(first);
  // The translation file names the message by its English text, and the block holds it under the
  // number that the shipped translations use for "Close".
  EXPECT_EQ(text.find(module + "***messages***\r\n28968711=\"Schliessen\"\r\n"), 0u);
  WalkedArchive w = WalkArchive(first);
  // One block in front, the first piece of b.bin and one block at the end. The size is asserted
  // before block 1 is used.
  ASSERT_EQ(w.blocks.size(), 3u) << w.error;
  // The flag says that the entry goes on in the next volume.
  EXPECT_TRUE(w.blocks[1].flags & FileSplitAfter);

  ASSERT_EQ(run(std::string("create old.vok --old-numbering --volume-size 1500 ") + kFixed +
                " tree/sub/b.bin"),
            0);
  // The first volume keeps the name given, and the count starts at v00 with the second.
  for (const char* name : {"old.vok", "old.v00", "old.v01"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST_F(Vokpack, StreamsAndSecurityFollowTheirFile) {
  // The length is passed because the data has a zero byte in it, where a C string would end.
  write("acl.bin", std::string("\x01\x00\x04\x80", 4));
  write("stream.txt", "hidden");
  ASSERT_EQ(run(std::string("create s.vok ") + kFixed +
                " tree/a.txt --stream s=stream.txt --acl acl.bin tree/sub/b.bin"),
            0);
  WalkedArchive w = WalkArchive(read("s.vok"));
  // Three files' worth of options give four named blocks, plus one in front and one behind. The
  // order checked below is what ties a stream or descriptor to its file: both follow a.txt and
  // precede b.bin.
  ASSERT_EQ(w.blocks.size(), 6u) << w.error;
  EXPECT_EQ(w.blocks[1].name, "tree\\a.txt");
  EXPECT_EQ(w.blocks[2].name, "STM");
  // The stream's name is kept as ":s" in UTF-16, low byte first.
  EXPECT_EQ(w.blocks[2].blockData, (Bytes{':', 0, 's', 0}));
  EXPECT_EQ(ToText(w.blocks[2].data), "hidden");
  EXPECT_EQ(w.blocks[3].name, "ACL");
  EXPECT_EQ(w.blocks[4].name, "tree\\sub\\b.bin");
}

// On POSIX a backslash is an ordinary character of a name; in the archive it
// separates folders, so "x\\y" would come out as the file y in a folder x.
// Such a name is refused, naming the file, inside a tree and given directly.
TEST_F(Vokpack, APosixNameWithABackslashIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "a backslash always separates folders here";
#else
  // The C++ literal holds a single backslash, so this is one file named x\y.txt in tree/sub and
  // not a folder x.
  write("tree/sub/x\\y.txt", "not a folder");
  write("top\\level.txt", "given directly");
  std::string output;
  EXPECT_EQ(run("create x.vok tree", &output), 2);
  EXPECT_NE(output.find("the name of tree/sub/x\\y.txt holds a backslash"), std::string::npos)
      << output;
  // Four backslashes in the source are two in the command line, and the shell turns those into the
  // one that the file name has.
  EXPECT_EQ(run("create y.vok top\\\\level.txt", &output), 2);
  EXPECT_NE(output.find("the name of top\\level.txt holds a backslash"), std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(dir / "x.vok"));
  EXPECT_FALSE(fs::exists(dir / "y.vok"));
#endif
}

TEST_F(Vokpack, BadInputGetsAMessageAndAnExitCode) {
  // Exit code 1 stands for a command line that is wrong in itself, 2 for input that cannot be
  // used. So "10q" gives 1, while 30 is a proper number and gives 2 for being too small. The long
  // password has 128 characters, one above the limit. Neither stream.txt nor de.txt exists here,
  // so those rows also show that the usage error comes first.
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"create x.vok missing.txt", 2, "cannot find missing.txt"},
      {"create x.vok", 1, "nothing to archive"},
      {"create x.vok --frob tree", 1, "unknown option --frob"},
      {"create x.vok --stream s=stream.txt tree", 1, "belongs to a PATH"},
      {"create x.vok --encrypt-headers tree", 1, "needs a password"},
      {"create x.vok --password "
       "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
       "8901234567890123456789012345678901234567 tree",
       1, "longer than 127"},
      {"create x.vok --volume-size 10q tree", 1, "--volume-size"},
      {"create x.vok --messages de.txt tree", 1, "needs --sfx"},
      {"create x.vok --language de tree", 1, "--language needs --sfx"},
      {"create x.exe --sfx script.txt --language xx tree", 1, "no translation \"xx\""},
      {"create x.exe --sfx script.txt --language de --messages de.txt tree", 1, "give one"},
      {"create x.vok -m6 tree", 1, "unknown option -m6"},
      {"create x.vok --volume-size 30 tree", 2, "too small"},
      {"list script.txt", 2, "holds no archive"},
      {"frob", 1, "unknown command"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << c.args;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
  }
}

// The module takes a password as it is typed, in the code page of the
// Windows it runs on: one with characters outside the code page packed for
// (default 1252) could never be typed there, and is refused, or packed with
// a warning under --force.
TEST_F(Vokpack, APasswordOutsideTheTargetCodePageIsRefused) {
  // The passwords are UTF-8 bytes. The first one mixes letters that code page 1252 has with two
  // that it lacks, and those two are enough for a refusal. The Cyrillic one is refused for 1252,
  // accepted for 1251 and let through with a warning under --force.
  struct Case {
    const char* args;
    int code;
    const char* message;  // in the output; null: none
  } cases[] = {
      {"create x.vok --password 'p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac\xe6\x97\xa5\xe6\x9c\xac' tree",
       1, "outside Windows code page 1252"},
      {"create x.vok --password '\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c' tree", 1,
       "outside Windows code page 1252"},
      {"create x.vok --password-codepage 1251 --password "
       "'\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c' tree",
       0, nullptr},
      {"create x.vok --password '\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c' --force tree", 0,
       "warning: the password has characters outside Windows code page 1252"},
      {"create x.vok --password-codepage 7777 --password pw tree", 1,
       "code page 7777 is not known"},
      {"create x.vok --password-codepage x --password pw tree", 1, "--password-codepage"},
  };
  for (const Case& c : cases) {
    // Some rows succeed and leave x.vok behind. Without this the existence check of the next row
    // would see the old file.
    fs::remove(dir / "x.vok");
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << c.args << ": " << output;
    if (c.message != nullptr) {
      EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
    }
    // An archive must exist exactly when the run succeeded, so a refusal may not leave one.
    EXPECT_EQ(fs::exists(dir / "x.vok"), c.code == 0) << c.args;
  }
  // All of it in 1252: packed, and the module's own test opens it.
  std::string output;
  ASSERT_EQ(run("create w.vok --password 'p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac' tree", &output), 0)
      << output;
  EXPECT_EQ(run("test w.vok --password 'p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac'", &output), 0)
      << output;
}

// Already compressed data would grow in a packed stream: outside a solid
// archive such an entry is stored, and every form still extracts.
TEST_F(Vokpack, IncompressibleEntriesAreStoredOutsideSolidArchives) {
  // A fixed seed gives the same noise on each run, as the standard defines this generator's
  // sequence.
  std::mt19937 random(7);
  std::string noise(5000, 0);
  for (char& c : noise) c = char(random());
  fs::create_directories(dir / "mixed");
  // The content is plain random bytes despite the name; it cannot be packed smaller in any useful
  // way.
  write("mixed/noise.gz", noise);
  write("mixed/text.txt", std::string(4000, 't'));
  struct Case {
    const char* options;
    // 0x30 marks a stored entry, and 0x33 one packed with -m3. In the solid archive the noise is
    // packed like the rest.
    uint8_t noiseMethod;
  } cases[] = {{"-m3", 0x30}, {"-m5 --password pw", 0x30}, {"-m3 --solid", 0x33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(run(std::string("create m.vok ") + kFixed + " " + c.options + " mixed"), 0);
    WalkedArchive w = WalkArchive(read("m.vok"), "pw");
    ASSERT_EQ(w.error, "");
    std::map<std::string, const WalkedBlock*> byName;
    // The pointers refer into w.blocks and hold as long as w does, which is to the end of this
    // round.
    for (const WalkedBlock& b : w.blocks) byName[b.name] = &b;
    ASSERT_TRUE(byName.count("mixed\\noise.gz") && byName.count("mixed\\text.txt"));
    const WalkedBlock& stored = *byName["mixed\\noise.gz"];
    EXPECT_EQ(stored.method, c.noiseMethod);
    // The packed size equals the input just for stored data without encryption, so the password
    // row is left out.
    if (c.noiseMethod == 0x30 && !(stored.flags & FileEncrypted)) {
      EXPECT_EQ(stored.packedSize, noise.size());
    }
    // Reads the digit out of the option text: in "-m5 --password pw" character 2 is '5', which
    // gives 0x35. Each row's options must therefore begin with -m and its digit.
    EXPECT_EQ(byName["mixed\\text.txt"]->method, c.options[2] == '5' ? 0x35 : 0x33);
    std::string output;
    // The password is passed for all rows, so a needless one must do no harm to an unencrypted
    // archive.
    EXPECT_EQ(run("test m.vok --password pw", &output), 0) << output;
    fs::remove(dir / "m.vok");
  }
}

// -T sets the threads that pack; the archive is the same for any number.
// The large file spans two pieces of the packer's streams.
TEST_F(Vokpack, AnyNumberOfThreadsGivesTheSameArchive) {
  std::mt19937 random(11);
  std::string text;
  // 9 << 19 is 4,718,592 bytes, or 4.5 MiB. Shrinking it could leave the file in a single piece,
  // and the test would no longer cover the joint between two.
  while (text.size() < (9u << 19))
    text += std::to_string(random() % 50000) + (random() % 8 ? " " : "\n");
  write("tree/large.txt", text);
  for (const char* level : {"-m1", "-m1 --solid"}) {
    SCOPED_TRACE(level);
    // The number is attached here and a separate word in the next run, so both spellings are
    // covered.
    ASSERT_EQ(run(std::string("create one.vok ") + kFixed + " " + level + " -T1 tree"), 0);
    ASSERT_EQ(run(std::string("create four.vok ") + kFixed + " " + level + " -T 4 tree"), 0);
    // Compared inside EXPECT_TRUE, so that a failure does not print two large archives.
    EXPECT_TRUE(read("one.vok") == read("four.vok"));
    std::string output;
    EXPECT_EQ(run("test four.vok", &output), 0) << output;
  }
  // The options come last on the line, so the bare -T has no word left to take as its value. The
  // others are no number and a number that is too high.
  for (const char* bad : {"-T", "-T x", "-T2000"}) {
    std::string output;
    EXPECT_EQ(run(std::string("create x.vok tree ") + bad, &output), 1) << bad;
    EXPECT_NE(output.find("-T"), std::string::npos) << bad << ": " << output;
  }
}

// `vokpack test` runs the module's reader and extractor in test-only mode and
// ends with the module's exit code.
TEST_F(Vokpack, TestUsesTheModulesExtractorAndExitCodes) {
  const std::string fixed = std::string(kFixed) + " ";
  ASSERT_EQ(run("create plain.vok -m3 --solid --names utf8 " + fixed + "tree"), 0);
  ASSERT_EQ(run("create enc.vok --password pw --encrypt-headers --version 36 " + fixed + "tree"),
            0);
  // 3000 bytes in volumes of 1200 need at least three parts. The rows below rely on part 3, and
  // the last step on part 2.
  ASSERT_EQ(run("create split.vok --password pw --volume-size 1200 " + fixed + "tree"), 0);
  ASSERT_TRUE(fs::exists(dir / "split.part3.vok"));
  // A bit of the last file's packed data flipped: its first byte, where the
  // symbols start (a byte counted from the archive's end may fall on padding
  // bits or on a header, depending on how the stream came out).
  Bytes damaged = read("plain.vok");
  const fixture::WalkedBlock* last = nullptr;
  fixture::WalkedArchive walked = fixture::WalkArchive(damaged);
  // Keeps the last file entry that has data; folders and other entries without packed bytes would
  // leave nothing to damage.
  for (const fixture::WalkedBlock* f : walked.ofType(FileHeaderType))
    if (f->packedSize > 0) last = f;
  ASSERT_NE(last, nullptr);
  // The offset plus the header size is the first packed byte. One flipped bit leaves the headers
  // whole, so the damage shows up in the contents, as a CRC error.
  damaged[last->offset + last->headerSize] ^= 0x40;
  ASSERT_TRUE(WriteFileBytes((dir / "damaged.vok").string(), damaged));

  // With encrypted headers a wrong password ends with 3; an archive that encrypts just its data
  // and gets no password ends with 255. The search minds capitals, so "wrong password" and "Wrong
  // password" are two different messages.
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"test plain.vok", 0, "Extracting tree\\sub\\caf"},
      {"test enc.vok --password pw", 0, "Extracting tree\\a.txt"},
      {"test split.part1.vok --password pw", 0, "Extracting from split.part3.vok"},
      {"test enc.vok --password wrong", 3, "wrong password"},
      {"test split.part1.vok", 255, "Wrong password"},
      {"test damaged.vok", 3, "CRC failed"},
      {"test", 1, "needs a FILE"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << c.args << ": " << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
    EXPECT_EQ(output.find("pw\n"), std::string::npos) << "no password is shown";
  }
  // Done after the loop because its rows need the full set. With the middle part gone, the test
  // starts on part 1 and has to stop with 3 and a message.
  fs::remove(dir / "split.part2.vok");
  std::string output;
  EXPECT_EQ(run("test split.part1.vok --password pw", &output), 3) << output;
  EXPECT_NE(output.find("The required volume is absent"), std::string::npos) << output;
}

}  // namespace
}  // namespace voksfx::fixture
