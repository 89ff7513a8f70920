#pragma once
// Helpers of the end-to-end suite: a generated source tree, a byte-for-byte
// comparison of two trees, and runs of the build's programs inside a folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace voksfx::test::e2e {

// Bytes of a generator that gives the same output for the same seed.
std::string NoiseBytes(size_t size, uint32_t seed);
// Lines of words and numbers, CR LF ended, cut to exactly size bytes; packs well.
std::string TextBytes(size_t size, uint32_t seed);

// Writes the standard source tree under root/"tree": text and binary files, an
// empty and a 1-byte file, nested and empty folders, a program, a wave and an
// image (which the packer's filters take) and, when big is set, a file of more
// than 1 MiB.
void MakeSourceTree(const std::filesystem::path& root, bool big);

// The names the packer stores for the tree below root, in the order it
// writes them ('\' separators, folders included).
std::vector<std::string> StoredNames(const std::filesystem::path& root,
                                     const std::string& top = "tree");

// Empty when the two trees hold the same folders and files with the same
// bytes; otherwise a description of the first differences.
std::string CompareTrees(const std::filesystem::path& expected,
                         const std::filesystem::path& actual);

// Every file and folder below root, relative with '/' separators, sorted.
std::vector<std::string> ListTree(const std::filesystem::path& root);

// What a program run left: its exit code and its two output streams, split
// into lines (line ends removed).
struct RunResult {
  int code = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// Runs the build's program `name` with args inside folder (the current
// folder for the duration of the run). The output streams are collected in
// files beside folder.
RunResult RunIn(const std::filesystem::path& folder, const std::string& name,
                const std::vector<std::string>& args);

// Runs the program file inside folder with a command tail taken as it is
// (RunIn quotes every argument, and a quoted switch is no switch); returns
// the exit code.
int RunWithTail(const std::filesystem::path& folder, const std::string& file,
                const std::string& tail);

// The lines joined with '\n', for readable failure messages.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace voksfx::test::e2e
