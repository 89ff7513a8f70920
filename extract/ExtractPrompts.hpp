#pragma once
// What the extraction needs of the run beyond reading the archive: the
// replace prompt and the start line of every entry. The session installs its
// implementation (which is also the archive's prompts) at start-up.

#include <cstdint>

#include "archive/ArchivePrompts.hpp"

namespace voksfx {

// Answers of the replace prompt. The user interface may answer for all
// files; the session keeps such an answer for the rest of the run and hands
// the policy the answer for this one file (Replace or Skip).
enum class OverwriteAnswer : char {
  Replace = 'Y',
  Skip = 'N',
  Rename = 'R',  // the name buffer holds the new name
  Cancel = 'C',
  ReplaceAll = 'A',
  SkipAll = 'L',
};

class ExtractPrompts : public ArchivePrompts {
 public:
  // Replace prompt for an existing file (name: 1024-byte buffer, a Rename
  // answer leaves the new name in it).
  virtual OverwriteAnswer askOverwrite(char* name, uint32_t size, uint32_t dosTime) {
    return OverwriteAnswer::Skip;
  }
  // The start line of an entry ("Extracting %s" or, for an entry only decoded
  // to keep a solid archive's state, "Skipping %s"); false once the run has
  // been cancelled.
  virtual bool reportFileStart(const char* name, bool skipping) { return true; }
};

ExtractPrompts& CurrentExtractPrompts();
// Installs prompts for the extraction and for reading archives (null: back
// to the silent defaults).
void SetExtractPrompts(ExtractPrompts* prompts);

}  // namespace voksfx
