// Branded installers (--icon, --bitmap, --version-info, --elevation) on the
// host: the resources read back by the icoutils readers and ImageMagick,
// the image still an installer that tests, extracts and signs, and bad
// inputs refused with no output left.

#include <gtest/gtest.h>

#include <string>

#include "tools/fixture/ArchiveWalker.hpp"
#include "tools/fixture/ModuleImage.hpp"
#include "tools/pe/PeImage.hpp"
#include "tools/vokpack/tests/VokpackFixture.hpp"

namespace voksfx::fixture {
namespace {

// Builds installers from the real module with vokpack create and checks the result from outside.
// The fixture makes the art and a script in the test's folder; the tests then run the packer
// through a shell and read the files back with wrestool, icotool, ImageMagick and osslsigncode, or
// with the PE and archive readers of this code base. They cover the stored resources, the
// execution level in the manifest, refused inputs, split, encrypted and translated installers, and
// signing.
const char kModule[] = VOKPACK_TEST_MODULE;

class VokpackBrand : public Vokpack {
 protected:
  // The base class goes first, as the steps after it use its helpers. A failed ASSERT here keeps
  // the test body from running, so a missing module is reported once and plainly.
  void SetUp() override {
    Vokpack::SetUp();
    ASSERT_TRUE(fs::is_regular_file(kModule))
        << kModule << " is missing: build the win32 preset first (make win32)";
    ASSERT_EQ(shell(std::string("python3 '") + VOKPACK_TEST_ART + "' art"), 0);
    // A plain folder name goes under Program Files, so with this script the automatic choice is
    // requireAdministrator.
    write("path.txt", "Title=Example App\r\nPath=Example App\r\n");
  }
  // Quoted for the shell, so that a build path with blanks stays one argument.
  std::string module() const { return std::string("'") + kModule + "'"; }
  // The text a shell command printed; fails the test when it failed.
  std::string output(const std::string& command) {
    std::string text;
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // test goes on with whatever was printed.
    EXPECT_EQ(shell(command, &text), 0) << command << ": " << text;
    return text;
  }
  // Starts with a blank so that it can be appended straight to a command.
  static constexpr const char* kBrand =
      " --icon art/vendor.ico --bitmap art/vendor.bmp --version-info CompanyName='Example Vendor'"
      " --version-info FileVersion=1.2.3.4 --version-info 'LegalCopyright=(c) 2024 Example Vendor'";
};

TEST_F(VokpackBrand, ResourcesReadBackWithOtherReaders) {
  std::string said;
  ASSERT_EQ(
      run("create setup.exe -m3 --sfx " + module() + kBrand + " --comment path.txt tree", &said), 0)
      << said;
  // No --elevation was given, so this also shows that auto is the default with --sfx.
  EXPECT_NE(said.find("vokpack: elevation requireAdministrator (auto): \"Path=Example App\" puts "
                      "the files under Program Files"),
            std::string::npos)
      << said;

  // The types are the Windows resource numbers: 14 icon group, 3 icon, 2 bitmap, 16 version, 5
  // dialog, 6 string table, 24 manifest. The blank after some names ends the number, so that
  // "--name=1 " does not match 10 or 101.
  const std::string listing = output("wrestool -l setup.exe");
  for (const char* entry :
       {"--type=14 --name=100 --language=1033", "--type=3 --name=1 ", "--type=3 --name=4 ",
        "--type=2 --name=101 --language=1033", "--type=16 --name=1 --language=1033",
        "--type=5 --name='STARTDLG'", "--type=6 --name=10 ", "--type=24 --name=1 "})
    EXPECT_NE(listing.find(entry), std::string::npos) << entry << " in\n" << listing;
  // The given icon has four images, so a fifth would be one too many.
  EXPECT_EQ(listing.find("--type=3 --name=5 "), std::string::npos) << listing;

  // The icon group as icotool sees it, and every image as it was given.
  ASSERT_EQ(shell("mkdir got && wrestool -x -t14 -n100 -o got/vendor.ico setup.exe"), 0);
  EXPECT_EQ(output("icotool -l got/vendor.ico"),
            "--icon --index=1 --width=16 --height=16 --bit-depth=32 --palette-size=0\n"
            "--icon --index=2 --width=32 --height=32 --bit-depth=32 --palette-size=0\n"
            "--icon --index=3 --width=48 --height=48 --bit-depth=32 --palette-size=0\n"
            "--icon --index=4 --width=256 --height=256 --bit-depth=32 --palette-size=0\n");
  output(
      "mkdir given taken && icotool -x -o given art/vendor.ico && icotool -x -o taken "
      "got/vendor.ico");
  // Both icons are called vendor.ico because icotool names the extracted images after the file,
  // and diff -r pairs them by name. diff prints nothing when they are equal, leaving the count;
  // the 4 rules out two empty folders passing as equal.
  EXPECT_EQ(output("diff -r given taken && ls taken | wc -l"), "4\n");

  // The bitmap: the same pixels, the gap of the file gone.
  ASSERT_EQ(shell("wrestool -x -t2 -n101 -o got/vendor.bmp setup.exe"), 0);
  EXPECT_EQ(output("identify -format '%w x %h' got/vendor.bmp"), "80 x 200");
  // Compares decoded pixels, since the two files differ in layout even when the picture is the
  // same.
  EXPECT_EQ(shell("convert art/vendor.bmp rgb:given.rgb && convert got/vendor.bmp rgb:taken.rgb && "
                  "cmp given.rgb taken.rgb"),
            0);
  const std::string manifest = output("wrestool -x --raw -t24 setup.exe");
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);

  // Still an installer: the archive right behind the grown image, the
  // checksum over the file as shipped, test and a headless install pass.
  const Bytes file = read("setup.exe");
  pe::PeImage image;
  std::string error;
  ASSERT_TRUE(image.parse(file, error)) << error;
  const pe::PeSection& last = image.sections().back();
  EXPECT_EQ(last.name, ".rsrc");
  // The archive must start exactly where the raw data of the last section ends, with no gap.
  // Resources that grow the section therefore move the archive along.
  EXPECT_EQ(WalkArchive(file).archiveStart, last.rawPointer + last.rawSize);
  EXPECT_GT(last.rawPointer + last.rawSize, fs::file_size(kModule));
  // The offset at 0x3C leads to the PE signature; 4 bytes of signature and 20 of file header make
  // 24, and the checksum field lies 64 bytes into the optional header.
  EXPECT_EQ(Get32(&file[Get32(&file[0x3C]) + 24 + 64]), pe::PeChecksum(file));
  std::string out;
  EXPECT_EQ(run("test setup.exe", &out), 0) << out;
  EXPECT_EQ(shell("'" + program("voksfx-headless") + "' --dest out setup.exe", &out), 0) << out;
  EXPECT_EQ(shell("diff -r tree out/tree"), 0);
}

TEST_F(VokpackBrand, ElevationAsAskedOrAsTheScriptNeeds) {
  Bytes image;
  ASSERT_TRUE(ReadFileBytes(kModule, image));
  // Cuts the execution level out of the manifest. The 7 is the length of level=" so
  // level="asInvoker" gives asInvoker; a manifest without it gives an empty string.
  auto level = [&](const std::string& name) {
    const std::string text = output("wrestool -x --raw -t24 " + name);
    const size_t at = text.find("level=\"");
    return at == std::string::npos ? "" : text.substr(at + 7, text.find('"', at + 7) - at - 7);
  };
  std::string said;
  // Asked for: no word about it. Asking for the module's own level leaves
  // the image as it was.
  ASSERT_EQ(
      run("create user.exe --sfx " + module() + " --elevation user --comment path.txt tree", &said),
      0);
  EXPECT_EQ(said.find("elevation"), std::string::npos) << said;
  EXPECT_EQ(level("user.exe"), "asInvoker");
  const Bytes user = read("user.exe");
  // Compares just the module's length, as the archive follows it in user.exe.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), user.begin()));
  ASSERT_EQ(run("create highest.exe --sfx " + module() + " --elevation highest tree"), 0);
  EXPECT_EQ(level("highest.exe"), "highestAvailable");
  ASSERT_EQ(run("create admin.exe --sfx " + module() + " --elevation admin tree"), 0);
  EXPECT_EQ(level("admin.exe"), "requireAdministrator");
  // Chosen: the reason is said.
  write("temp.txt", "TempMode\r\nPath=Example App\r\nSetup=setup.exe\r\n");
  // The script has a Path that alone would ask for an administrator; TempMode must win over it.
  ASSERT_EQ(run("create temp.exe --sfx " + module() + " --comment temp.txt tree", &said), 0);
  EXPECT_NE(said.find("vokpack: elevation asInvoker (auto): the script's TempMode extracts into a "
                      "temporary folder"),
            std::string::npos)
      << said;
  EXPECT_EQ(level("temp.exe"), "asInvoker");
  ASSERT_EQ(run("create auto.exe --sfx " + module() + " --elevation auto --comment path.txt tree"),
            0);
  EXPECT_EQ(level("auto.exe"), "requireAdministrator");
}

// Each row of the table adds its arguments to the same create command and must give the expected
// exit code and message. Code 1 stands for a wrong command line, code 2 for an input that cannot
// be used.
TEST_F(VokpackBrand, BadInputsAreRefusedAndNothingIsWritten) {
  write("notes.txt", "not an icon at all");
  write("empty.bmp", "");
  // A module image with the module's mark but without a manifest.
  ASSERT_TRUE(WriteFileBytes((dir / "plain.exe").string(), StandInModule()));
  // At three bytes a pixel this is about 3 MB, far more than the 524279 bytes within which the
  // archive must start.
  ASSERT_EQ(shell("convert -size 1000x1000 xc:red -type truecolor BMP3:huge.bmp"), 0);
  // An icon of one 256-pixel bitmap image (270 KB) and a bitmap of the
  // largest size at 32 bits (110 KB): each fits, together with the module
  // they push the archive out of the module's reach.
  ASSERT_EQ(
      shell("convert -size 256x256 xc:blue -define icon:auto-resize=256 -compress none big.ico "
            "&& convert -size 91x302 xc:red -define bmp:format=bmp4 -type truecolormatte "
            "tall.bmp"),
      0);
  // A bitmap whose pixels spell the start of a translation block: the
  // module would take its own picture for the block.
  {
    // The mark has 14 characters, and the filler brings the row to 240 bytes: 80 pixels of three
    // bytes. That is a multiple of four, so the row needs no padding.
    const std::string pixels = std::string("***messages***") + std::string(80 * 3 - 14, 'x');
    Bytes bmp = ToBytes("BM");
    // The file header takes 14 bytes and the info header 40, so the pixels start at 54 and the
    // whole file has 294 bytes.
    Put32(bmp, uint32_t(14 + 40 + pixels.size()));
    Put32(bmp, 0);
    Put32(bmp, 14 + 40);
    Put32(bmp, 40);
    Put32(bmp, 80);
    Put32(bmp, 1);
    Put16(bmp, 1);
    Put16(bmp, 24);
    // The fields written so far end at byte 30; the rest of the info header is filled with zeros,
    // which among others means no compression.
    bmp.resize(14 + 40, 0);
    PutText(bmp, pixels);
    ASSERT_TRUE(WriteFileBytes((dir / "marker.bmp").string(), bmp));
  }
  const std::string sfx = " --sfx " + module();
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {sfx + " --icon notes.txt", 2, "vokpack: notes.txt: it is not an icon file (.ico)"},
      {sfx + " --icon art/vendor.bmp", 2, "art/vendor.bmp: it is a bitmap, not an icon file"},
      {sfx + " --icon missing.ico", 2, "cannot read the icon missing.ico"},
      {sfx + " --bitmap empty.bmp", 2, "vokpack: empty.bmp: it is empty"},
      {sfx + " --bitmap art/wide.bmp", 2,
       "art/wide.bmp: it is 200 x 80 pixels; the start and licence dialogs draw the bitmap at its "
       "own size in a room of 91 x 302 pixels at most: scale or crop it to fit"},
      {sfx + " --bitmap huge.bmp", 2, "huge.bmp: the bitmap is larger than an installer can carry"},
      {sfx + " --bitmap tree", 2, "cannot read the bitmap tree"},
      {sfx + " --bitmap marker.bmp", 2,
       "the icon, bitmap or version information holds the bytes that start a translation block "
       "or an archive"},
      {sfx + " --icon big.ico --bitmap tall.bmp", 2,
       "the archive would start beyond the first 524279 bytes, where the module looks for it (the "
       "module with its icon, bitmap and version information is "},
      {sfx + " --version-info FileVersion=1.x", 1,
       "vokpack: --version-info FileVersion=1.x is no version: give one to four numbers from 0 "
       "to 65535 separated by dots, as 1.2.3.4"},
      {sfx + " --version-info Vendor=Acme", 1, "\"Vendor\" is no version information key"},
      {sfx + " --elevation root", 1, "--elevation takes admin, highest, user or auto"},
      {" tree" + sfx + " --icon", 1, "--icon needs a value"},
      {" --icon art/vendor.ico", 1, "--icon, --bitmap, --version-info and --elevation need --sfx"},
      {" --sfx plain.exe --elevation admin", 2,
       "cannot brand the module plain.exe: its manifest asks for no execution level"},
  };
  for (const Case& c : cases) {
    std::string said;
    // Arguments that begin with " tree" bring their own path, so that --icon stays the last word
    // and really lacks its value. The other rows get the path appended.
    const bool paths = c.args.rfind(" tree", 0) == 0;
    EXPECT_EQ(run("create out.exe" + c.args + (paths ? "" : " tree"), &said), c.code)
        << c.args << ": " << said;
    EXPECT_NE(said.find(c.message), std::string::npos) << c.args << ": " << said;
    // Holds for the rows to come as well: they share the name out.exe, so a file left by one would
    // make the later ones fail.
    EXPECT_FALSE(fs::exists(dir / "out.exe")) << c.args;
  }
}

TEST_F(VokpackBrand, BrandedInstallersOfEveryKindTest) {
  // Adds 60003 bytes, so that the installer made with -m0 and 30k volumes reaches the third part
  // that the last check looks for.
  write("tree/noise.bin", std::string(60000, 'n') + "end");
  const std::string brand = " --sfx " + module() + kBrand + " tree";
  struct Case {
    std::string create, test;
  };
  const Case cases[] = {
      {"create volumes.exe -m0 --volume-size 30k" + brand, "test volumes.part1.exe"},
      {"create secret.exe -m2 --password 'open sesame' --encrypt-headers" + brand,
       "test secret.exe --password 'open sesame'"},
      {"create german.exe -m1 --language de" + brand, "test german.exe"},
  };
  for (const Case& c : cases) {
    std::string said;
    // ASSERT here, because testing an installer that was not made would only add a second,
    // misleading failure.
    ASSERT_EQ(run(c.create, &said), 0) << c.create << ": " << said;
    EXPECT_EQ(run(c.test, &said), 0) << c.test << ": " << said;
  }
  EXPECT_TRUE(fs::exists(dir / "volumes.part3.vok"));
}

TEST_F(VokpackBrand, ASignedBrandedInstallerVerifies) {
  // The certificate signs itself, so the same file serves as --cert when signing and as the
  // authority when verifying. -nodes leaves the key without a passphrase, so nothing waits for
  // input.
  ASSERT_EQ(shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                  "-days 2 -subj '/CN=Example Vendor Test'"),
            0);
  std::string said;
  ASSERT_EQ(run("create setup.exe --sfx " + module() + kBrand +
                    " --sign --cert cert.pem --key key.pem tree",
                &said),
            0)
      << said;
  EXPECT_NE(output("'" + program("vokpack") + "' verify setup.exe --ca cert.pem")
                .find("setup.exe: signed by /CN=Example Vendor Test; the signature is valid"),
            std::string::npos);
  // A second, independent verifier has to accept the signature too, not just vokpack's own.
  EXPECT_EQ(shell("osslsigncode verify -CAfile cert.pem -in setup.exe"), 0);
  EXPECT_NE(output("wrestool -l setup.exe").find("--type=16 --name=1 "), std::string::npos);
  EXPECT_EQ(run("test setup.exe", &said), 0) << said;
  // The signature covers the resources: a changed pixel of the bitmap is found.
  Bytes file = read("setup.exe");
  const Bytes bitmap = read("art/vendor.bmp");
  // The tail of the bitmap file is pixel data, which is stored unchanged, so these 240 bytes can
  // be searched for without parsing the resources.
  const Bytes row(bitmap.end() - 240, bitmap.end());
  auto pixel = std::search(file.begin(), file.end(), row.begin(), row.end());
  // Has to stop the test when nothing was found, as the next step writes through the iterator.
  ASSERT_NE(pixel, file.end());
  *pixel ^= 0x01;
  ASSERT_TRUE(WriteFileBytes((dir / "changed.exe").string(), file));
  // One flipped bit, with the length unchanged, must be enough for verify to fail with code 2.
  EXPECT_EQ(run("verify changed.exe --ca cert.pem", &said), 2) << said;
  EXPECT_NE(said.find("changed.exe: changed after signing"), std::string::npos) << said;
}

}  // namespace
}  // namespace voksfx::fixture
