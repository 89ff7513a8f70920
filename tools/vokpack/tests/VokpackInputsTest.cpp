// What vokpack makes of what it is given: the module it is told to use, files
// that are folders, devices, missing or unreadable, and command lines in the
// orders users write them.

#include <gtest/gtest.h>

#include <string>

#include "tools/fixture/ArchiveWalker.hpp"
#include "tools/fixture/ModuleImage.hpp"
#include "tools/vokpack/tests/VokpackFixture.hpp"

namespace voksfx::fixture {
namespace {

// Adds the files that the runs below name on their command lines to the shared scratch tree. A
// test that needs more writes it itself, so a name used in a row must come from here, from the
// base tree or from that test.
class VokpackInputs : public Vokpack {
 protected:
  // The base class has to run first: it creates the scratch folder and sets dir, which
  // create_directories and write both build on.
  void SetUp() override {
    Vokpack::SetUp();
    fs::create_directories(dir / "folder");
    // This image passes as a module, which the last step of TheModuleMustBeAVoksfxModule shows. A
    // row that names it therefore fails over its other arguments.
    write("module.exe", ToText(StandInModule()));
    write("de.txt", "message \"Close\" = \"Schliessen\"\n");
    write("pw.txt", "secret\n");
    // Being present is enough for this file. Each run that names it expects an error about some
    // other argument, so its text need not be a certificate or a key.
    write("cert.pem", "not used\n");
  }
  // No file of these names may be left by a failed run.
  void expectNoOutput(const std::string& context) {
    // Covers the plain outputs, the first volume of a numbered set and the temporary names ending
    // in .vokpack-new. A test that writes to another name than x.vok or x.exe gets nothing from
    // this check until that name is added.
    for (const char* name :
         {"x.vok", "x.exe", "x.part1.exe", "x.part1.vok", "x.exe.vokpack-new", "x.vok.vokpack-new"})
      EXPECT_FALSE(fs::exists(dir / name)) << context << ": " << name << " was left";
  }
};

// Each place that takes a file, fed a folder, a device, a missing file and
// a file whose reading fails: one line naming the file, no crash, nothing
// written.
TEST_F(VokpackInputs, EveryFileOptionRefusesWhatIsNoReadableFile) {
  // The reason is matched right after the path and a colon, so each pair fixes the end of the
  // message.
  struct Bad {
    const char* path;
    const char* why;
  } bads[] = {
      {"folder", "it is a folder"},
      {"/dev/null", "it is not a file"},
      {"missing.txt", "no such file"},
      // A regular file whose every read fails (also for root, unlike modes).
      {"/proc/self/mem", "a read failed"},
  };
  // The command line is before + path + after, so the blanks inside the strings count. With
  // "folder" the first row becomes "create x.exe --sfx folder tree" and expects "cannot read the
  // module folder: it is a folder". The --stream row ends in "s=" without a blank because the path
  // is part of that value.
  struct Use {
    std::string before, after;  // the command line around the bad path
    // An unreadable password file ends with 1, the other unreadable files with 2.
    int code;
    // Ends in a blank because the path follows directly. It is empty for the archive given to
    // list, whose message goes straight from "cannot read" to the path.
    const char* what;  // how the message names the file
  } uses[] = {
      {"create x.exe --sfx ", " tree", 2, "the module "},
      {"create x.vok --comment ", " tree", 2, "the comment file "},
      {"create x.exe --sfx module.exe --messages ", " tree", 2, "the translation file "},
      {"create x.vok --password-file ", " tree", 1, "the password file "},
      {"create x.vok tree/a.txt --stream s=", "", 2, "the stream "},
      {"create x.vok tree/a.txt --acl ", "", 2, "the security descriptor "},
      {"list ", "", 2, ""},
      {"list x.vok --password-file ", "", 1, "the password file "},
      {"test x.vok --password-file ", "", 1, "the password file "},
  };
  // Nine uses times four bad paths make 36 runs. The last two uses name an x.vok that no run here
  // creates, so their expected message also shows that the password file is complained about
  // before the absent archive.
  for (const Use& use : uses) {
    for (const Bad& bad : bads) {
      const std::string args = use.before + bad.path + use.after;
      std::string output;
      EXPECT_EQ(run(args, &output), use.code) << args << ": " << output;
      EXPECT_NE(output.find(std::string("cannot read ") + use.what + bad.path + ": " + bad.why),
                std::string::npos)
          << args << ": " << output;
      // The output is standard output and standard error joined, so a usage text or a second
      // message on either of them raises the count above one.
      EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << args << ": " << output;
      expectNoOutput(args);
    }
  }
}

// Each option that takes a value, given a bad one or none: a usage error
// (exit 1) that names it, nothing written.
TEST_F(VokpackInputs, EveryValueOptionRefusesABadValue) {
  // The arguments pass through a shell: single quotes keep '1979-12-31 23:59:59' one word, and ''
  // hands over an empty password. That time is one second before 1980, where DOS time stamps
  // begin.
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"create x.vok tree --comment", "--comment needs a value"},
      {"create x.vok --filters bogus tree", "unknown filter \"bogus\""},
      {"create x.vok --ppm=1 tree", "the PPM order must be 2 to 16"},
      {"create x.vok --ppm=6:999 tree", "the PPM memory must be 1 to 256"},
      {"create x.vok --version 30 tree", "--version takes 29 or 36"},
      {"create x.vok --volume-size 0 tree", "--volume-size takes a number"},
      {"create x.vok --names latin1 tree", "--names takes auto, utf8 or packed"},
      {"create x.vok tree --stream s tree", "--stream takes NAME=FILE"},
      {"create x.vok --mtime '1979-12-31 23:59:59' tree", "--mtime takes 'YYYY-MM-DD HH:MM:SS'"},
      {"create x.vok --mtime yesterday tree", "--mtime takes"},
      {"create x.vok --host-os 256 tree", "--host-os takes a number from 0 to 255"},
      {"create x.vok --seed -1 tree", "--seed takes a number"},
      {"create x.vok --password '' tree", "the password is empty"},
      {"create x.exe --sfx module.exe --sign --cert cert.pem tree",
       "needs --cert CERT and --key KEY"},
      {"create x.exe --sfx module.exe --sign --cert cert.pem --key cert.pem --timestamp ftp://x "
       "tree",
       "--timestamp takes an http:// or https:// URL"},
      {"create x.vok --language xx tree", "--language needs --sfx"},
      {"create x.exe --sfx module.exe --messages de.txt --language de tree",
       "give one translation"},
      {"create x.vok -m tree", "unknown option -m"},
      {"list", "list needs a FILE"},
      {"list a.vok b.vok", "list takes one FILE"},
      {"test x.vok --password", "test takes one FILE"},
      {"sign", "sign needs an INSTALLER"},
      {"verify x.exe --ca", "verify takes one INSTALLER"},
  };
  for (const Case& c : cases) {
    std::string output;
    // The exit code is the same for all rows, so the message is what tells one refusal from
    // another.
    EXPECT_EQ(run(c.args, &output), 1) << c.args << ": " << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
    expectNoOutput(c.args);
  }
}

// The commands that open a FILE themselves, and the paths to pack.
TEST_F(VokpackInputs, CommandFilesAndPathsThatCannotBeRead) {
  // The code depends on the command as well as on the file: script.txt, which holds no archive,
  // gives 1 from test but 2 from list, and a file that test cannot open gives 6.
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"test folder", 6, "Cannot open folder"},
      {"test /dev/null", 6, "cannot open /dev/null: it is not a file"},
      {"test missing.vok", 6, "Cannot open missing.vok"},
      {"test script.txt", 1, "script.txt: this file holds no archive where the module looks"},
      {"list script.txt", 2, "script.txt: this file holds no archive"},
      {"list /dev/null", 2, "cannot read /dev/null: it is not a file"},
      {"create x.vok /proc/self/mem", 2, "cannot read /proc/self/mem: a read failed"},
      {"create x.vok missing.txt", 2, "cannot find missing.txt"},
      {"sign folder --cert cert.pem --key cert.pem", 2, "cannot sign folder: it is a folder"},
      {"sign script.txt --cert folder --key cert.pem", 2, "cannot read folder: it is a folder"},
      {"verify folder", 2, "cannot open folder: it is a folder"},
      {"verify script.txt --ca /dev/null", 2, "cannot read /dev/null: it is not a file"},
      {"create x.exe --sfx module.exe --sign --cert folder --key cert.pem tree", 2,
       "cannot read folder"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << c.args << ": " << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
    expectNoOutput(c.args);
  }
}

// Only the voksfx module goes in front of an archive: anything else is
// refused, naming the file and saying what it is.
TEST_F(VokpackInputs, TheModuleMustBeAVoksfxModule) {
  // Each spec departs from the default in one field, so that a refusal can be traced to that
  // field. This one carries the x64 machine number of the PE format.
  StandInSpec x64;
  x64.machine = 0x8664;
  // The optional header magic of PE32+, with the machine left as in the accepted module.
  StandInSpec pe32plus;
  pe32plus.magic = 0x20b;
  StandInSpec unmarked;
  unmarked.mark.reset();
  StandInSpec otherMark;
  otherMark.mark = std::string("another module");
  StandInSpec otherName;
  otherName.markName = "OTHER";
  // A good module with seven more bytes behind it. The length is passed because the last byte is
  // zero and would be lost if the literal were read as a C string.
  write("installer.exe", ToText(StandInModule()) + std::string("Vok!\x1a\x07\x00", 7));
  struct Case {
    std::string name, bytes;  // bytes empty: the file is written already
    const char* message;
  } cases[] = {
      {"passwd.exe", "root:x:0:0:root:/root:/bin/bash\n", "it is not a Windows program"},
      {"empty.exe", "", "it is empty"},
      {"mz.exe", "MZ" + std::string(200, '\0'), "an MZ file without a PE header"},
      {"x64.exe", ToText(StandInModule(x64)), "for another processor (machine 0x8664)"},
      {"pe32plus.exe", ToText(StandInModule(pe32plus)), "its optional header is not PE32"},
      {"unmarked.exe", ToText(StandInModule(unmarked)), "not the voksfx module"},
      {"othermark.exe", ToText(StandInModule(otherMark)), "not the voksfx module"},
      {"othername.exe", ToText(StandInModule(otherName)), "not the voksfx module"},
      {"truncated.exe", ToText(StandInModule()).substr(0, 0x300), "not the voksfx module"},
      {"installer.exe", "", "it is an installer already"},
  };
  for (const Case& c : cases) {
    // Chosen by name and not by empty bytes: empty.exe has none either and still has to be
    // created, as a file of length zero.
    if (c.name != "installer.exe") write(c.name, c.bytes);
    const std::string args = "create x.exe --sfx " + c.name + " tree";
    std::string output;
    EXPECT_EQ(run(args, &output), 2) << args << ": " << output;
    // Position 0 is required, so nothing may be printed ahead of the refusal. The reason is then
    // looked for from there on.
    const size_t refused = output.find("vokpack: refused the module " + c.name + ": ");
    EXPECT_EQ(refused, 0u) << args << ": " << output;
    EXPECT_NE(output.find(c.message, refused), std::string::npos) << args << ": " << output;
    expectNoOutput(args);
  }
  std::string output;
  // The counterpart to the refusals: without it, a packer that turned down every module would pass
  // this test.
  EXPECT_EQ(run("create x.exe --sfx module.exe tree", &output), 0) << output;
  // The archive has to begin at the byte after the module, with nothing put between them when no
  // translation is given.
  EXPECT_EQ(WalkArchive(read("x.exe")).archiveStart, StandInModule().size());
}

// A run that fails after its output was written (here: signing) leaves an
// older file of that name as it was.
TEST_F(VokpackInputs, AFailedRunKeepsTheOlderOutput) {
  ASSERT_EQ(run("create x.exe --sfx module.exe tree"), 0);
  // Kept as bytes, so that the comparison after the failed run sees a changed file and not just a
  // missing one.
  const Bytes before = read("x.exe");
  std::string output;
  EXPECT_EQ(
      run("create x.exe --sfx module.exe --sign --cert folder --key cert.pem -m3 tree", &output), 2)
      << output;
  EXPECT_NE(output.find("cannot read folder: it is a folder"), std::string::npos) << output;
  EXPECT_EQ(read("x.exe"), before);
  EXPECT_FALSE(fs::exists(dir / "x.exe.vokpack-new"));
}

// Options may stand before, between and after the names. The first word that is neither an option
// nor an option's value is the output, and after "--" a word with a leading dash is a name too.
TEST_F(VokpackInputs, OptionsGoAnywhereBeforeDoubleDash) {
  write("-dash.txt", "a name that looks like an option");
  // The expected names are in archive order, where the comment's block CMT comes before the files.
  struct Case {
    std::string args;
    const char* out;
    std::vector<std::string> names;  // the entries of the archive written
  } cases[] = {
      {"create -q -m3 out.vok tree/a.txt", "out.vok", {"tree\\a.txt"}},
      {"create --comment script.txt -m1 out.vok -q tree/a.txt", "out.vok", {"CMT", "tree\\a.txt"}},
      {"create out.vok tree/a.txt -m2 --quiet tree/sub/b.bin",
       "out.vok",
       {"tree\\a.txt", "tree\\sub\\b.bin"}},
      {"create out.vok -- -dash.txt", "out.vok", {"-dash.txt"}},
      {"create -q -- -dash.vok tree/a.txt", "-dash.vok", {"tree\\a.txt"}},
      {"create --sfx module.exe -- out.exe tree/a.txt", "out.exe", {"tree\\a.txt"}},
  };
  for (const Case& c : cases) {
    std::string output;
    // An assertion, since the steps below read the archive and have nothing to work on if the run
    // failed.
    ASSERT_EQ(run(c.args, &output), 0) << c.args << ": " << output;
    EXPECT_EQ(output, "") << c.args;
    // A file called "-q" would mean that the option was taken for the output name.
    EXPECT_FALSE(fs::exists(dir / "-q")) << c.args;
    std::vector<std::string> names;
    for (const WalkedBlock& b : WalkArchive(read(c.out)).blocks)
      if (b.type == FileHeaderType || b.type == SubBlockType) names.push_back(b.name);
    EXPECT_EQ(names, c.names) << c.args;
    // Most rows write out.vok again. Removing it keeps a later row from being judged by the
    // archive of an earlier one.
    fs::remove(dir / c.out);
  }
  std::string output;
  // The loop removed its own -dash.vok, so it is made anew for test and list, which must accept
  // "--" as well.
  ASSERT_EQ(run("create -q -- -dash.vok tree/a.txt"), 0);
  EXPECT_EQ(run("test -q -- -dash.vok", &output), 0) << output;
  EXPECT_EQ(run("list -- -dash.vok", &output), 0) << output;

  // In the third row setup.exe is taken as the module and tree as the output, which leaves no path
  // to pack. The message is expected to explain that reading.
  struct Bad {
    const char* args;
    const char* message;
  } bads[] = {
      {"create -q", "create needs an output name"},
      {"create -q out.vok", "nothing to archive: give at least one PATH"},
      {"create --sfx setup.exe tree", "(the word after --sfx, setup.exe, was taken as the module)"},
      {"create out.exe --sfx setup.exe tree", "cannot read the module setup.exe: no such file"},
      {"create --stream s=a.txt out.vok tree", "--stream belongs to a PATH given before it"},
      {"create out.vok --frob tree", "unknown option --frob"},
      {"test -q", "test needs a FILE"},
  };
  for (const Bad& b : bads) {
    // Any failure code will do here; the wording is what the rows pin down.
    EXPECT_NE(run(b.args, &output), 0) << b.args;
    EXPECT_NE(output.find(b.message), std::string::npos) << b.args << ": " << output;
  }
}

// What was written, in one line: on a terminal, or with -v into a pipe too;
// a volume set's names are said whenever they differ from the name given.
TEST_F(VokpackInputs, SaysWhatWasWritten) {
  std::string output;
  ASSERT_EQ(run("create x.vok tree", &output), 0);
  EXPECT_EQ(output, "") << "nothing into a pipe without -v";
  ASSERT_EQ(run("create -v y.vok tree", &output), 0);
  // Taken from the disk, so the number in the message is checked against the file really written.
  const uint64_t size = fs::file_size(dir / "y.vok");
  // The five entries are the folders tree and tree/sub and the three files in them.
  EXPECT_NE(
      output.find("vokpack: y.vok: " + std::to_string(size) + " bytes, 5 entries, packed to "),
      std::string::npos)
      << output;
  // 3017 is the sum of the fixture's contents: 5 bytes in a.txt, 3000 in b.bin and 12 in the third
  // file. A change to the fixture's tree changes this number.
  EXPECT_NE(output.find("% of 3017 bytes, "), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;

  // Entries are stored when no -m is given, and 3017 bytes do not fit into two volumes of 1500,
  // hence three.
  ASSERT_EQ(run("create v.exe --sfx module.exe --volume-size 1500 tree", &output), 0);
  EXPECT_EQ(output,
            "vokpack: a volume set is numbered: v.exe is written as v.part1.exe ... v.part3.vok "
            "(3 volumes)\n");
  // With numbered volumes the name given is just a pattern, and no file of that name may appear.
  EXPECT_FALSE(fs::exists(dir / "v.exe"));
  ASSERT_EQ(run("create -q w.exe --sfx module.exe --volume-size 1500 tree", &output), 0);
  EXPECT_EQ(output, "");
  ASSERT_EQ(run("create -v --volume-size 1500 --old-numbering o.vok tree", &output), 0);
  // In the old numbering the first volume keeps the name given, so there is no renaming to
  // announce.
  EXPECT_NE(output.find("vokpack: o.vok ... o.v01 (3 volumes): "), std::string::npos) << output;
  EXPECT_EQ(output.find("is written as"), std::string::npos) << output;

  // Double quotes, because onTerminal wraps the whole command in single quotes.
  const std::string vokpack = "\"" + program("vokpack") + "\"";
  // Without -v: the terminal alone has to bring out the line that the first run kept from a pipe.
  ASSERT_EQ(onTerminal(vokpack + " create t.vok tree", output), 0);
  EXPECT_NE(output.find("vokpack: t.vok: "), std::string::npos) << output;
  ASSERT_EQ(onTerminal(vokpack + " create -q u.vok tree", output), 0);
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace voksfx::fixture
