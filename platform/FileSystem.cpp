#include "platform/FileSystem.hpp"

#include <cstring>

#include "platform/Backend.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

using backend::NoSearch;
using backend::RawFoundEntry;

// folder part of search + found into out (NameSize); false when it does not fit.
template <typename Char>
bool JoinFolderAndName(const Char* search, const Char* found, Char* out) {
  const size_t folder = static_cast<size_t>(NamePartOf(search) - search);
  size_t name = 0;
  while (found[name] != 0) name++;
  if (folder + name > NameSize - 1) return false;
  std::memmove(out, search, folder * sizeof(Char));
  std::memcpy(out + folder, found, name * sizeof(Char));
  out[folder + name] = 0;
  return true;
}

// One search step: starts a search (handle NoSearch) or continues one. The
// result is the search handle, NoSearch when nothing more was found; *usable
// is false for an entry whose full name does not fit a name buffer.
intptr_t SearchStep(intptr_t handle, const char* narrow, const WideChar* wide, FoundFile& found,
                    bool* usable) {
  RawFoundEntry entry;
  *usable = false;
  if (NtMajorVersion() != 0) {
    WideChar converted[NameSize];
    const WideChar* search = wide;
    if (search == nullptr || search[0] == 0) {
      if (narrow == nullptr || !ToWide(narrow, converted, NameSize)) return NoSearch;
      search = converted;
    }
    if (handle == NoSearch)
      handle = backend::FindFirst(nullptr, search, entry);
    else if (!backend::FindNext(handle, entry))
      return NoSearch;
    if (handle == NoSearch) return NoSearch;
    if (!JoinFolderAndName(search, entry.wideName, found.wideName) ||
        !ToNarrow(found.wideName, found.narrowName, NameSize))
      return handle;
    if (!ToNarrow(entry.shortWide, found.shortName, NameSize)) found.shortName[0] = 0;
  } else {
    char converted[NameSize];
    const char* search = narrow;
    if (search == nullptr || search[0] == 0) {
      if (wide == nullptr || !ToNarrow(wide, converted, NameSize)) return NoSearch;
      search = converted;
    }
    if (handle == NoSearch)
      handle = backend::FindFirst(search, nullptr, entry);
    else if (!backend::FindNext(handle, entry))
      return NoSearch;
    if (handle == NoSearch) return NoSearch;
    if (!JoinFolderAndName(search, entry.narrowName, found.narrowName) ||
        !ToWide(found.narrowName, found.wideName, NameSize))
      return handle;
    std::memcpy(found.shortName, entry.shortNarrow, sizeof found.shortName);
  }
  found.size = entry.size;
  found.attributes = entry.attributes;
  found.rawCreated = entry.created;
  found.rawAccessed = entry.accessed;
  found.rawModified = entry.modified;
  FromFileTime(found.modified, entry.modified);
  FromFileTime(found.created, entry.created);
  FromFileTime(found.accessed, entry.accessed);
  found.dosTime = DosTimeOf(found.modified);
  if (IsPrintableAscii(found.wideName)) found.wideName[0] = 0;
  *usable = true;
  return handle;
}

}  // namespace

bool FindSingle(const char* narrow, const WideChar* wide, FoundFile& found) {
  if (HasWildcards(narrow, wide)) return false;
  bool usable = false;
  const intptr_t handle = SearchStep(NoSearch, narrow, wide, found, &usable);
  if (handle == NoSearch) return false;
  backend::FindClose(handle);
  if (!usable) return false;
  found.isFolder = IsFolderAttribute(found.attributes);
  return true;
}

FolderScanner::FolderScanner() : findHandle(NoSearch) {}

FolderScanner::~FolderScanner() {
  if (findHandle != NoSearch) backend::FindClose(findHandle);
}

void FolderScanner::SetMask(const char* mask) {
  if (findHandle != NoSearch) {
    backend::FindClose(findHandle);
    findHandle = NoSearch;
  }
  const size_t n = std::strlen(mask);
  if (n >= NameSize) {
    narrowMask[0] = 0;  // an over-long mask finds nothing
    wideMask[0] = 0;
  } else {
    std::memcpy(narrowMask, mask, n + 1);
    if (!ToWide(narrowMask, wideMask, NameSize)) wideMask[0] = 0;
  }
  firstCall = true;
}

bool FolderScanner::Next(FoundFile& found) {
  if (narrowMask[0] == 0) return false;
  for (;;) {
    bool usable = false;
    if (firstCall) {
      if (findHandle != NoSearch) return false;  // the walk has ended
      findHandle = SearchStep(NoSearch, narrowMask, wideMask, found, &usable);
      if (findHandle == NoSearch) return false;
    } else {
      if (findHandle == NoSearch) return false;
      if (SearchStep(findHandle, narrowMask, wideMask, found, &usable) == NoSearch) {
        backend::FindClose(findHandle);
        findHandle = NoSearch;
        return false;
      }
    }
    firstCall = false;
    if (!usable) continue;
    found.isFolder = IsFolderAttribute(found.attributes);
    const char* name = NamePartOf(found.narrowName);
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    return true;
  }
}

int MakeFolder(const char* narrow, const WideChar* wide, uint32_t attributes) {
  bool parentMissing = false;
  if (backend::CreateFolder(narrow, wide, &parentMissing)) {
    WriteAttributes(narrow, wide, attributes);
    return 0;
  }
  return parentMissing ? 2 : 1;
}

void MakeFolderPath(const char* narrow, const WideChar* wide, bool lastIsFile) {
  // The 16-bit walk where the 16-bit name is what the system calls use, or
  // where it is the only name: the narrow parts would not line up with the
  // 16-bit positions when the narrow code page needs more bytes (UTF-8).
  const bool useWide = UseWideName(wide) || (narrow == nullptr && wide != nullptr && wide[0] != 0);
  if (!useWide && narrow == nullptr) return;
  // The walked name goes position by position (16-bit) or character by
  // character (narrow); the narrow name follows along character by character.
  const char* n = narrow;
  for (size_t i = 0; i < NameSize; i++) {
    const bool narrowLeft = n != nullptr && *n != 0 && n - narrow < NameSize;
    if (useWide ? wide[i] == 0 : !narrowLeft) break;
    if (useWide ? wide[i] == '\\' : *n == '\\') {
      char narrowPart[NameSize];
      WideChar widePart[NameSize];
      if (useWide) {
        std::memcpy(widePart, wide, i * sizeof(WideChar));
        widePart[i] = 0;
      }
      if (narrowLeft) {
        const size_t length = static_cast<size_t>(n - narrow);
        std::memcpy(narrowPart, narrow, length);
        narrowPart[length] = 0;
      } else if (!ToNarrow(widePart, narrowPart, NameSize)) {
        narrowPart[0] = 0;
      }
      MakeFolder(narrowPart, useWide ? widePart : nullptr, 0);
    }
    if (narrowLeft) n = StepChar(n);
  }
  if (lastIsFile) return;
  if (useWide) {
    const size_t length = WideLength(wide);
    if (IsSeparatorChar(wide[length - 1])) return;
  } else if (narrow[0] == 0 || IsSeparatorChar(*LastCharOf(narrow))) {
    return;
  }
  MakeFolder(narrow, wide, 0);
}

void ApplyFolderTimes(const char* narrow, const ArchiveTime* modified, const ArchiveTime* created,
                      const ArchiveTime* accessed) {
  if (NtMajorVersion() == 0) return;
  const SystemTimes times(created, accessed, modified);
  const uint32_t attributes = ReadAttributes(narrow, nullptr);
  const bool cleared = attributes != InvalidAttributes && (attributes & AttrReadOnly) != 0;
  if (cleared) ClearAttributes(narrow, nullptr);
  backend::SetFolderTimes(narrow, times.created, times.accessed, times.modified);
  if (cleared) WriteAttributes(narrow, nullptr, attributes);
}

namespace {

// Whether location lies in base or below it.
bool LiesIn(const std::string& location, const std::string& base) {
  if (location.compare(0, base.size(), base) != 0) return false;
  if (location.size() == base.size()) return true;
  const char separator = backend::LocationSeparator();
  return base.back() == separator || location[base.size()] == separator;
}

// The walk of LinkGuard::Admits over one form of the name: every prefix that
// ends before a separator (and the whole name when withLast), from the
// shortest on; from (the prefix length) is where a folder part admitted
// before ends.
template <typename Char, typename Step, typename Check>
bool WalkPrefixes(const Char* name, bool withLast, Step step, Check check) {
  Char prefix[NameSize];
  size_t n = 0;
  for (const Char* p = name;; p = step(p)) {
    const bool end = *p == 0;
    if ((end && withLast) || (!end && IsSeparatorChar(*p) && p != name)) {
      const size_t length = static_cast<size_t>(p - name);
      if (length >= NameSize) return false;
      for (; n < length; n++) prefix[n] = name[n];
      prefix[length] = 0;
      switch (check(static_cast<const Char*>(prefix))) {
        case 0:
          break;  // a folder, or a link that stays inside: on
        case 1:
          return true;  // missing or a file: nothing more to look at
        default:
          return false;
      }
    }
    if (end) return true;
  }
}

}  // namespace

LinkGuard::LinkGuard() { haveBase = backend::RealLocation(".", nullptr, base) && !base.empty(); }

bool LinkGuard::Admits(const char* narrow, const WideChar* wide, bool withLast) {
  const bool useWide = UseWideName(wide);
  // The folder part (the whole name with withLast), compared with the one
  // admitted last: most outputs of an archive share their folder.
  std::string folderNarrow;
  std::u16string folderWide;
  if (useWide) {
    const WideChar* part = withLast ? wide + WideLength(wide) : NamePartOf(wide);
    folderWide.assign(wide, static_cast<size_t>(part - wide));
    if (haveAdmitted && admittedIsWide && folderWide == admittedWide) return true;
  } else {
    if (narrow == nullptr) return false;
    const char* part = withLast ? narrow + std::strlen(narrow) : NamePartOf(narrow);
    folderNarrow.assign(narrow, static_cast<size_t>(part - narrow));
    if (haveAdmitted && !admittedIsWide && folderNarrow == admittedNarrow) return true;
  }
  auto check = [this](const char* n, const WideChar* w) {
    switch (backend::ExamineNamePart(n, w)) {
      case backend::NamePart::Folder:
        return 0;
      case backend::NamePart::Link: {
        std::string location;
        return haveBase && backend::RealLocation(n, w, location) && LiesIn(location, base) ? 0 : 2;
      }
      default:
        return 1;
    }
  };
  const bool admitted = useWide
                            ? WalkPrefixes(
                                  wide, withLast, [](const WideChar* p) { return p + 1; },
                                  [&](const WideChar* prefix) { return check(nullptr, prefix); })
                            : WalkPrefixes(
                                  narrow, withLast, [](const char* p) { return StepChar(p); },
                                  [&](const char* prefix) { return check(prefix, nullptr); });
  if (admitted) {
    haveAdmitted = true;
    admittedIsWide = useWide;
    if (useWide)
      admittedWide = folderWide;
    else
      admittedNarrow = folderNarrow;
  }
  return admitted;
}

}  // namespace voksfx
