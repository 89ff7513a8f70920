#pragma once
// Services that work on names rather than open files: searches, folders,
// attributes, deleting and renaming, full paths. Every name-taking service
// takes the narrow and the 16-bit form (see UseWideName).

#include <cstdint>
#include <string>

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
// The name stands for a device of the system rather than a file (Windows:
// IsWindowsDeviceName; POSIX: never, such names are plain names there).
bool NamesDevice(const char* narrow, const WideChar* wide);
// A file stands under the name, or a link to one: no folder, device or pipe.
bool IsPlainFile(const char* narrow, const WideChar* wide);
// Renames (moves) a file or folder; fails when the new name exists.
bool RenameFile(const char* oldNarrow, const WideChar* oldWide, const char* newNarrow,
                const WideChar* newWide);
// Removes an empty folder.
bool RemoveFolder(const char* narrow, const WideChar* wide);
// Full path of name into buffer (NameSize); the name itself when that fails
// or does not fit.
void MakeFullPath(const char* name, char* buffer);

// --- Links: symbolic links, junctions and mount points (under Wine also the
// Unix links it shows as plain files), and hard links.

// Takes the current folder's real location (every link resolved) and tells
// whether a name below it stays there. Meant for one extraction, during
// which nothing but the extraction changes the folder: a folder part
// admitted once is not looked at again.
class LinkGuard {
 public:
  LinkGuard();
  // True when what is made under name (relative to the folder taken) lands
  // inside that folder: every existing folder along name (and name itself
  // when withLast) that is a link leads, resolved, to the folder taken or
  // below it. The walk ends at the first part that does not exist, or that
  // is a file (nothing can be made below it).
  bool Admits(const char* narrow, const WideChar* wide, bool withLast);

 private:
  bool haveBase = false;
  std::string base;  // the real location of the folder taken, in the backend's form
  // The folder part admitted last, in the form it was given.
  std::string admittedNarrow;
  std::u16string admittedWide;
  bool admittedIsWide = false;
  bool haveAdmitted = false;
};

// True when name is a link of its own, whatever it leads to.
bool IsLink(const char* narrow, const WideChar* wide);
// Removes the link name itself, never what it leads to; false when name is
// no link, or where the system cannot (Wine: every removal reaches the
// link's target).
bool RemoveLink(const char* narrow, const WideChar* wide);
// Clears the way for a new file under name (the replace answer): a link is
// removed itself and a file with other names (a hard link) loses this name
// only, so that what they lead to or share stays as it is; a plain file loses
// its attributes (a read-only file may be replaced). A folder, or a link to
// one, is left alone (making a file there fails). false when the way cannot
// be cleared without reaching beyond the name.
bool ClearWayForNewFile(const char* narrow, const WideChar* wide);

}  // namespace voksfx
