#pragma once
// The scratch folder and program runner the vokpack command-line tests share.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/Bytes.hpp"

namespace voksfx::fixture {

namespace fs = std::filesystem;

// A scratch folder with a small tree, removed afterwards.
class Vokpack : public testing::Test {
 protected:
  void SetUp() override {
    scratch = std::make_unique<test::ScratchFolder>();
    dir = scratch->path();
    fs::create_directories(dir / "tree" / "sub");
    write("tree/a.txt", "alpha");
    write("tree/sub/b.bin", std::string(3000, 'b'));
    write("tree/sub/caf\xc3\xa9.txt", "unicode name");
    write("script.txt", "Title=\"Demo\"\r\nSilent=1\r\n");
  }
  void TearDown() override { scratch.reset(); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  Bytes read(const std::string& name) {
    Bytes b;
    EXPECT_TRUE(ReadFileBytes((dir / name).string(), b)) << name;
    return b;
  }
  static std::string program(const std::string& name) {
    return (fs::absolute(test::BuildDir()) / name).string();
  }
  // Runs vokpack in the scratch folder; returns its exit code.
  int run(const std::string& args, std::string* output = nullptr) {
    return shell("'" + program("vokpack") + "' " + args, output);
  }
  // Runs a shell command line in the scratch folder, its output into files.
  int shell(const std::string& command, std::string* output = nullptr) {
    std::string cmd = "cd '" + dir.string() + "' && " + command + " >out.txt 2>err.txt";
    int status = std::system(cmd.c_str());
    if (output) *output = ToText(read("out.txt")) + ToText(read("err.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Runs a command line (no single quotes in it) on a pseudo-terminal, as a
  // user at a terminal would; output is everything the terminal received.
  int onTerminal(const std::string& command, std::string& output) {
    int code = shell("script -qfec '" + command + "' /dev/null");
    output = ToText(read("out.txt"));
    return code;
  }

  std::unique_ptr<test::ScratchFolder> scratch;
  fs::path dir;
};

}  // namespace voksfx::fixture
