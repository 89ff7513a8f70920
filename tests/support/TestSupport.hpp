#pragma once
// Helpers shared by the test suites.

#include <string>
#include <vector>

namespace voksfx::test {

// Folder of the build that runs the tests (VOKSFX_BUILD_DIR, else ".").
std::string BuildDir();

// A fresh empty folder under the system's temporary folder, removed with
// everything in it at the end of the scope. path() ends without a separator.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return folder; }
  // path() + separator + name, with the system's separator.
  std::string file(const std::string& name) const;

 private:
  std::string folder;
};

// Writes bytes to a file (replacing it); false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

// Path of a program of the build (BuildDir() + name, ".exe" added on
// Windows). Under Wine the build folder is a Unix path: it is taken through
// the Z: drive.
std::string ProgramPath(const std::string& name);

// Runs program with args, standard output and error going to the two files;
// returns the program's exit code (-1 when it could not be run).
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& outFile, const std::string& errFile);

// Makes link a symbolic link to target (absolute paths; a link to a folder
// when target is one). Under Wine, whose own call makes nothing, a Unix link
// is made with the system's ln, and target must exist. false when the system
// cannot.
bool MakeSymbolicLink(const std::string& target, const std::string& link);
// Removes the link itself, never what it leads to.
bool RemoveSymbolicLink(const std::string& link);
// Makes link another name of the file target.
bool MakeHardLink(const std::string& target, const std::string& link);

// The lines of text (CR LF or LF ends; a last line without an end counts).
std::vector<std::string> SplitLines(const std::string& text);

// Waits (at most seconds) until the probe program's log at path holds that
// many complete records: programs a script does not wait for write theirs a
// moment later.
bool RecordedWithin(const std::string& path, size_t records, int seconds);

}  // namespace voksfx::test
