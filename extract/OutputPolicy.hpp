#pragma once
// Output names and the overwrite policy: creates the output file of an entry,
// asking what to do with a file of that name that exists already, and frees a
// name that is only the short alias of an unrelated file.

#include <cstdint>

#include "platform/Platform.hpp"

namespace voksfx {

class DiskFile;
struct ExtractOptions;

// Creates output under name (NameSize buffer, a Rename answer rewrites it;
// wide may be null and is emptied by a Rename). An existing file that is
// replaced stays as it is until the output is whole: the output is its
// replacement (DiskFile::CreateReplacement), which the caller commits after
// closing it. Without an output file it only clears the way for a folder: an
// existing file of that name is removed on Replace. userSkipped tells that
// the user chose to keep the existing file.
bool createOutput(ExtractOptions& options, DiskFile* output, char* name, uint32_t dosTime,
                  uint64_t unpackedSize, bool& userSkipped, WideChar* wide);

// When name is only the 8.3 alias of an existing file with another long name,
// moves that file aside for a moment so that its alias changes; true when the
// name became free and the long file kept its name and contents.
bool resolveShortNameClash(const char* name, const WideChar* wide);

}  // namespace voksfx
