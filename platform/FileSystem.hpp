#pragma once
// Services that work on names rather than open files: searches, folders,
// attributes, deleting and renaming, full paths. Every name-taking service
// takes the narrow and the 16-bit form (see UseWideName).

#include <cstdint>

#include "platform/ArchiveTime.hpp"
#include "platform/Platform.hpp"

namespace voksfx {

struct FoundFile {
  char narrowName[NameSize] = {};    // folder part of the searched name + found name
  WideChar wideName[NameSize] = {};  // empty when the name is printable ASCII
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;
  bool isFolder = false;
  ArchiveTime modified;
  ArchiveTime created;
  ArchiveTime accessed;
  char shortName[NameSize] = {};
  SystemFileTime rawCreated = 0;
  SystemFileTime rawAccessed = 0;
  SystemFileTime rawModified = 0;
};

// One search for a name without wildcards (false for a wildcard name).
bool FindSingle(const char* narrow, const WideChar* wide, FoundFile& found);

// Walks the entries matching one mask, skipping "." and "..".
class FolderScanner {
 public:
  FolderScanner();
  ~FolderScanner();
  FolderScanner(const FolderScanner&) = delete;
  FolderScanner& operator=(const FolderScanner&) = delete;

  void SetMask(const char* narrowMask);
  bool Next(FoundFile& found);

  char narrowMask[NameSize] = {};
  WideChar wideMask[NameSize] = {};
  bool firstCall = true;
  intptr_t findHandle;
};

// 0 made (attributes then set), 2 a parent folder is missing, 1 other failure
// (including an existing folder).
int MakeFolder(const char* narrow, const WideChar* wide, uint32_t attributes);
// Makes every folder along the path (not the last part when lastIsFile).
void MakeFolderPath(const char* narrow, const WideChar* wide, bool lastIsFile);
void ApplyFolderTimes(const char* narrow, const ArchiveTime* modified, const ArchiveTime* created,
                      const ArchiveTime* accessed);

bool Exists(const char* narrow, const WideChar* wide);
// InvalidAttributes when the call fails.
uint32_t ReadAttributes(const char* narrow, const WideChar* wide);
bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes);
inline bool ClearAttributes(const char* narrow, const WideChar* wide) {
  return WriteAttributes(narrow, wide, 0);
}
inline bool IsFolderAttribute(uint32_t attributes) {
  return attributes != InvalidAttributes && (attributes & AttrDirectory) != 0;
}
bool RemoveFile(const char* narrow, const WideChar* wide);
// Renames (moves) a file or folder; fails when the new name exists.
bool RenameFile(const char* oldNarrow, const WideChar* oldWide, const char* newNarrow,
                const WideChar* newWide);
// Removes an empty folder.
bool RemoveFolder(const char* narrow, const WideChar* wide);
// Full path of name into buffer (NameSize); the name itself when that fails
// or does not fit.
void MakeFullPath(const char* name, char* buffer);

}  // namespace voksfx
