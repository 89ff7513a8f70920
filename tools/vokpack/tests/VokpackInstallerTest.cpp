// Installers as a vendor makes them: signed with a throwaway self-signed
// certificate, built with the module found without a path, and packed with a
// progress line on a terminal.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/fixture/ArchiveWalker.hpp"
#include "tools/vokpack/tests/VokpackFixture.hpp"

namespace voksfx::fixture {
namespace {

// The win32 module: osslsigncode signs real program images only.
const char kModule[] = VOKPACK_TEST_MODULE;

class VokpackInstaller : public Vokpack {
 protected:
  void SetUp() override {
    Vokpack::SetUp();
    ASSERT_TRUE(fs::is_regular_file(kModule))
        << kModule << " is missing: build the win32 preset first (make win32)";
    // A certificate that lives as long as the test; no pass phrase on the key.
    ASSERT_EQ(shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                    "-days 2 -subj '/CN=Example Vendor Test'"),
              0);
  }
  std::string module() const { return std::string("'") + kModule + "'"; }
  std::string verify(const std::string& file, const std::string& options = "") {
    std::string output;
    last = run("verify " + file + " " + options, &output);
    return output;
  }
  int last = -1;
};

TEST_F(VokpackInstaller, SignedInstallerVerifiesAndStillExtracts) {
  ASSERT_EQ(run("create setup.exe --sfx " + module() + " --comment script.txt tree"), 0);
  EXPECT_NE(verify("setup.exe").find("setup.exe: not signed"), std::string::npos);
  EXPECT_EQ(last, 3);
  const Bytes unsigned_ = read("setup.exe");

  std::string output;
  ASSERT_EQ(run("sign setup.exe --cert cert.pem --key key.pem", &output), 0) << output;
  const Bytes signed_ = read("setup.exe");
  // The signature goes behind the archive; module and archive stay in place.
  ASSERT_GT(signed_.size(), unsigned_.size());
  const size_t moduleSize = size_t(fs::file_size(kModule));
  EXPECT_TRUE(std::equal(unsigned_.begin() + 512, unsigned_.end(), signed_.begin() + 512))
      << "only the program header changes (checksum and certificate entry)";

  // The signing tool's own check, trusting the test certificate.
  EXPECT_EQ(shell("osslsigncode verify -CAfile cert.pem -in setup.exe", &output), 0) << output;
  EXPECT_NE(verify("setup.exe", "--ca cert.pem")
                .find("setup.exe: signed by /CN=Example Vendor Test; the signature is valid"),
            std::string::npos);
  EXPECT_EQ(last, 0);
  // Without --ca the self-signed certificate leads to no trusted root.
  EXPECT_NE(verify("setup.exe").find("the contents are intact, but the certificate is not trusted"),
            std::string::npos);
  EXPECT_EQ(last, 4);

  // The module's reader finds the archive and stops at its end block, before
  // the certificate table: listing, testing and a headless install work.
  WalkedArchive walked = WalkArchive(signed_);
  EXPECT_EQ(walked.error, "");
  EXPECT_EQ(walked.archiveStart, moduleSize);
  EXPECT_EQ(run("test setup.exe", &output), 0) << output;
  EXPECT_EQ(shell("'" + program("voksfx-headless") + "' --dest out setup.exe", &output), 0)
      << output;
  EXPECT_EQ(ToText(read("out/tree/sub/b.bin")), std::string(3000, 'b'));
  EXPECT_EQ(ToText(read("out/tree/sub/caf\xc3\xa9.txt")), "unicode name");
}

TEST_F(VokpackInstaller, AByteChangedAfterSigningFailsVerification) {
  ASSERT_EQ(run("create setup.exe --sfx " + module() +
                " --sign --cert cert.pem --key key.pem --comment script.txt tree"),
            0);
  EXPECT_EQ(shell("osslsigncode verify -CAfile cert.pem -in setup.exe"), 0);
  Bytes file = read("setup.exe");
  WalkedArchive walked = WalkArchive(file);
  ASSERT_EQ(walked.error, "");
  // A byte inside the stored data of b.bin, in the archive part of the file.
  const WalkedBlock* b = nullptr;
  for (const WalkedBlock& block : walked.blocks)
    if (block.name == "tree\\sub\\b.bin") b = &block;
  ASSERT_NE(b, nullptr);
  const uint64_t data = b->offset + b->headerSize;
  ASSERT_GT(data, walked.archiveStart);
  ASSERT_EQ(b->packedSize, 3000u);
  file[data + 100] ^= 0x01;
  ASSERT_TRUE(WriteFileBytes((dir / "changed.exe").string(), file));

  std::string output;
  EXPECT_NE(shell("osslsigncode verify -CAfile cert.pem -in changed.exe", &output), 0) << output;
  EXPECT_NE(output.find("MISMATCH"), std::string::npos) << output;
  EXPECT_NE(verify("changed.exe", "--ca cert.pem").find("changed.exe: changed after signing"),
            std::string::npos);
  EXPECT_EQ(last, 2);
}

TEST_F(VokpackInstaller, SigningErrorsLeaveTheFileAsItWas) {
  // Not a program at all: the signing tool refuses it.
  write("fake-setup.exe", "MZ fake module image");
  ASSERT_EQ(run("create setup.exe --sfx " + module() + " tree"), 0);
  const Bytes before = read("fake-setup.exe");
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"sign fake-setup.exe --cert cert.pem --key key.pem", 2, "signing fake-setup.exe failed"},
      {"sign setup.exe --cert cert.pem", 1, "needs --cert CERT and --key KEY"},
      {"sign setup.exe --cert cert.pem --key missing.pem", 2, "cannot read missing.pem"},
      {"sign missing.exe --cert cert.pem --key key.pem", 2, "no such file"},
      {"sign setup.exe --cert cert.pem --key key.pem --timestamp file:///etc/passwd", 1,
       "http:// or https://"},
      {"sign --cert cert.pem --key key.pem", 1, "needs an INSTALLER"},
      {"create x.vok --sign --cert cert.pem --key key.pem tree", 1, "--sign needs --sfx"},
      {"create x.vok --cert cert.pem tree", 1, "belong to --sign"},
      {"verify", 1, "needs an INSTALLER"},
      {"verify missing.exe", 2, "cannot open missing.exe"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << c.args << ": " << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
  }
  EXPECT_EQ(read("fake-setup.exe"), before);
  EXPECT_FALSE(fs::exists(dir / "fake-setup.exe.signing"));
  EXPECT_FALSE(fs::exists(dir / "x.vok"));
}

// The time-stamping server is never contacted here: a stand-in signing tool
// first in PATH records the arguments it was given.
TEST_F(VokpackInstaller, TimestampAndOddNamesReachTheSigningTool) {
  fs::create_directories(dir / "bin");
  write("bin/osslsigncode",
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > args.txt\n"
        "while [ $# -gt 0 ]; do case \"$1\" in -in) in=$2;; -out) out=$2;; esac; shift; done\n"
        "cp -- \"$in\" \"$out\"\n");
  fs::permissions(dir / "bin/osslsigncode", fs::perms::owner_all);
  ASSERT_EQ(run("create setup.exe --sfx " + module() + " tree"), 0);
  fs::copy_file(dir / "key.pem", dir / "-key.pem");
  std::string output;
  ASSERT_EQ(shell("PATH=\"$PWD/bin:$PATH\" '" + program("vokpack") +
                      "' sign setup.exe --cert cert.pem --key -key.pem "
                      "--timestamp http://timestamp.example.test/tsa",
                  &output),
            0)
      << output;
  EXPECT_EQ(ToText(read("args.txt")),
            "[sign][-h][sha256][-certs][cert.pem][-key][./-key.pem]"
            "[-ts][http://timestamp.example.test/tsa][-in][setup.exe][-out][setup.exe.signing]");
}

TEST_F(VokpackInstaller, SfxWithoutAPathTakesTheBuildsModule) {
  // --sfx last, and --sfx followed by another option.
  ASSERT_EQ(run("create a.exe tree --sfx"), 0);
  ASSERT_EQ(run("create b.exe --sfx -m1 tree"), 0);
  Bytes module;
  ASSERT_TRUE(ReadFileBytes(kModule, module));
  for (const char* name : {"a.exe", "b.exe"}) {
    Bytes file = read(name);
    ASSERT_GT(file.size(), module.size()) << name;
    EXPECT_TRUE(std::equal(module.begin(), module.end(), file.begin())) << name;
    EXPECT_EQ(WalkArchive(file).archiveStart, module.size()) << name;
  }
}

// Text-like data, the same for every run, of about size bytes.
std::string Words(size_t size) {
  static const char* const words[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                      "foxtrot", "golf",  "hotel",   "india", "juliett"};
  std::string text;
  uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += words[(state >> 16) % 10];
    text += (state >> 8) % 9 == 0 ? "\n" : " ";
  }
  return text;
}

// The percents shown after each carriage return that starts a drawing of label.
std::set<std::string> Drawings(const std::string& output, const std::string& label) {
  std::set<std::string> percents;
  const std::string start = "\r" + label;
  for (size_t at = output.find(start); at != std::string::npos; at = output.find(start, at + 1)) {
    size_t percent = output.find('%', at);
    if (percent != std::string::npos)
      percents.insert(output.substr(at + start.size(), percent + 1 - at - start.size()));
  }
  return percents;
}

TEST_F(VokpackInstaller, ProgressLineOnATerminalOnly) {
  // One large entry (its progress comes from inside the compressor) and a
  // few small ones.
  fs::create_directories(dir / "big");
  write("big/words.txt", Words(3 << 20));
  for (int i = 0; i < 5; i++) write("big/small" + std::to_string(i) + ".txt", Words(20000));
  const std::string vokpack = "\"" + program("vokpack") + "\"";
  const std::string headless = "\"" + program("voksfx-headless") + "\"";

  std::string terminal;
  ASSERT_EQ(onTerminal(vokpack + " create big.vok -m1 --no-ppm big", terminal), 0);
  std::set<std::string> shown = Drawings(terminal, "vokpack: packing");
  EXPECT_GE(shown.size(), 5u) << terminal;
  EXPECT_EQ(shown.count(" 100%"), 1u) << terminal;
  EXPECT_NE(terminal.find(" left"), std::string::npos) << terminal;
  // Redrawn in place: one line, ended once; then the line that says what
  // was written.
  size_t firstDrawing = terminal.find("\rvokpack: packing");
  ASSERT_NE(firstDrawing, std::string::npos);
  const size_t end = terminal.find('\n', firstDrawing);
  ASSERT_NE(end, std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("vokpack: big.vok: "), end + 1) << terminal;
  EXPECT_EQ(terminal.find('\n', end + 1), terminal.size() - 1) << terminal;

  ASSERT_EQ(onTerminal(vokpack + " test big.vok", terminal), 0);
  EXPECT_GE(Drawings(terminal, "vokpack: testing").size(), 3u) << terminal;
  ASSERT_EQ(onTerminal(headless + " --dest out big.vok", terminal), 0);
  EXPECT_GE(Drawings(terminal, "extracting").size(), 3u) << terminal;
  EXPECT_NE(terminal.find("Extracting big\\words.txt"), std::string::npos) << terminal;

  // -q, and output into pipes: no progress at all.
  for (const std::string& command :
       {vokpack + " create big-q.vok -q -m1 --no-ppm big", vokpack + " test -q big.vok",
        headless + " -q --replace all --dest out big.vok"}) {
    ASSERT_EQ(onTerminal(command, terminal), 0) << command;
    EXPECT_EQ(terminal.find('%'), std::string::npos) << command << ": " << terminal;
  }
  for (const std::string& command :
       {vokpack + " create big-p.vok -m1 --no-ppm big", vokpack + " test big.vok",
        headless + " --replace all --dest out big.vok"}) {
    std::string piped;
    ASSERT_EQ(shell(command, &piped), 0) << command;
    EXPECT_EQ(piped.find('%'), std::string::npos) << command;
    EXPECT_EQ(piped.find('\r'), std::string::npos) << command;
  }
  EXPECT_EQ(read("big.vok"), read("big-p.vok")) << "the progress line does not change the archive";
}

}  // namespace
}  // namespace voksfx::fixture
