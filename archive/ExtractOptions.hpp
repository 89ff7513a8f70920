#pragma once
// The settings of one extraction job. The session builds them fresh for every
// run; the archive reader keeps a reference to them (above all for the
// password of encrypted headers).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/Wipe.hpp"

namespace voksfx {

struct ExtractOptions {
  // One archive to process: the narrow name and, when it has one, the 16-bit name.
  struct ArchiveName {
    std::string narrow;
    std::u16string wide;
  };

  // "X": every entry with its full relative path. The first letter goes to
  // the volume switch.
  char command[16] = "X";
  std::vector<std::string> fileMasks{"*"};
  std::vector<ArchiveName> archiveNames;
  // Filled when the archive's headers are encrypted and the password was asked for.
  char password[128] = {};
  // "ACL" sub-blocks are applied after the files they follow.
  bool restoreSecurity = true;
  // Every entry is decoded and checked, nothing is written (the packer's test).
  bool testOnly = false;
  // The run has already reported that the archive's headers do not decrypt
  // with the password (reading the comment): the same failure is not
  // reported again, only recorded.
  bool headerFailureReported = false;

  ExtractOptions() = default;
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
  // The copy of the password must not outlive the settings.
  ~ExtractOptions() { Wipe(); }

  void Wipe() { WipeObject(password); }
};

}  // namespace voksfx
