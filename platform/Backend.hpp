#pragma once
// Internal to platform/: the services each backend (posix/, win32/) provides
// to the portable code of this folder.

#include <string>

#include "platform/Platform.hpp"

namespace voksfx::backend {

// Time-zone conversion of file times.
bool UtcToLocal(SystemFileTime utc, SystemFileTime& local);
bool LocalToUtc(SystemFileTime local, SystemFileTime& utc);

}  // namespace voksfx::backend

namespace voksfx::backend {

// One entry of a system search.
struct RawFoundEntry {
  // The found name (the name part only) in the form of the search: wideName
  // for a 16-bit search, narrowName for a narrow one; the alternate name
  // likewise.
  char narrowName[NameSize];
  WideChar wideName[NameSize];
  char shortNarrow[NameSize];
  WideChar shortWide[NameSize];
  uint32_t attributes;
  uint64_t size;
  SystemFileTime created, accessed, modified;
};

constexpr intptr_t NoSearch = -1;
// Starts a search for exactly one of the two names (the other is null).
intptr_t FindFirst(const char* narrow, const WideChar* wide, RawFoundEntry& entry);
bool FindNext(intptr_t search, RawFoundEntry& entry);
void FindClose(intptr_t search);

bool CreateFolder(const char* narrow, const WideChar* wide, bool* parentMissing);

// One part of a name walked by LinkGuard.
enum class NamePart { Missing, Folder, Link, Other };
NamePart ExamineNamePart(const char* narrow, const WideChar* wide);
// The real location of an existing name, every link resolved, in a form that
// compares byte by byte (UTF-8 on win32); false when it cannot be had.
bool RealLocation(const char* narrow, const WideChar* wide, std::string& location);
// The separator of real locations.
constexpr char LocationSeparator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

// Creates or truncates the stream streamName (":name") of the open file,
// opened relative to that file; InvalidHandle where the system cannot open a
// stream that way (POSIX, Wine).
SystemHandle CreateStreamOf(SystemHandle file, const WideChar* streamName);
bool SetFolderTimes(const char* narrow, const SystemFileTime* created,
                    const SystemFileTime* accessed, const SystemFileTime* modified);

}  // namespace voksfx::backend
