// File and file-system services of the POSIX backend. Archive names keep the
// backslash as separator; it becomes "/" at the system call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Backend.hpp"
#include "platform/FileOps.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/posix/PosixCommon.hpp"

namespace voksfx {

namespace {

// Counts the calls of SystemPath: every service that names a file goes
// through it, so an unchanged count tells that nothing was done by name since.
uint32_t namedCalls = 0;

}  // namespace

namespace posix {

bool SystemPath(const char* narrow, const WideChar* wide, char* out, int size) {
  namedCalls++;
  char converted[NameSize];
  if (narrow == nullptr) {
    if (wide == nullptr || !ToNarrow(wide, converted, NameSize)) {
      errno = ENOENT;
      return false;
    }
    narrow = converted;
  }
  const size_t n = std::strlen(narrow);
  if (n >= static_cast<size_t>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (size_t i = 0; i <= n; i++) out[i] = narrow[i] == '\\' ? '/' : narrow[i];
  return true;
}

}  // namespace posix

namespace {

using posix::SystemPath;

constexpr int64_t EpochDifference = 11644473600LL;  // seconds from 1601 to 1970

SystemFileTime FromTimespec(const timespec& t) {
  return static_cast<SystemFileTime>((static_cast<int64_t>(t.tv_sec) + EpochDifference) * 10000000 +
                                     t.tv_nsec / 100);
}

timespec ToTimespec(SystemFileTime t) {
  timespec result;
  result.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / 10000000) - EpochDifference);
  result.tv_nsec = static_cast<long>(t % 10000000) * 100;
  return result;
}

SystemHandle OpenExisting(const char* narrow, const WideChar* wide, bool forUpdate, bool) {
  char path[NameSize];
  if (!SystemPath(narrow, wide, path, sizeof path)) return InvalidHandle;
  const int fd = open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return InvalidHandle;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Folders are not files to open (as on the NT family without backup semantics).
    close(fd);
    errno = EISDIR;
    return InvalidHandle;
  }
  return fd;
}

// The handle of the file that was made anew, until it is closed: a file
// made by open with O_EXCL is a regular file, so asking for its type again
// would only repeat what is known.
int freshHandle = -1;

// The file that was made anew last, while nothing has been done by name
// since (freshStamp == namedCalls): it still has the permissions that open
// gave it. Every new file of one folder gets the same ones (the mode asked
// for, less the umask or as the folder's default access list decides), so
// they are asked of the system once a folder, for the first file made anew
// there, and known for the others.
char freshPath[NameSize];
uint32_t freshStamp = 0;
bool newModeKnown = false;
char newModeFolder[NameSize];  // the folder part of a path, with its "/"
size_t newModeFolderLength = 0;
mode_t newMode = 0;

constexpr int kCreateFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;

int OpenNew(const char* path) {
  const int fd = open(path, kCreateFlags | O_EXCL, 0666);
  if (fd < 0) return fd;
  freshHandle = fd;
  std::memcpy(freshPath, path, std::strlen(path) + 1);
  freshStamp = namedCalls;
  return fd;
}

SystemHandle CreateNew(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  if (!SystemPath(narrow, wide, path, sizeof path)) return InvalidHandle;
  const int fd = OpenNew(path);
  return fd < 0 ? InvalidHandle : fd;
}

// True when path names the file made anew last and nothing was done by name
// between that and the call that took stamp (namedCalls before its SystemPath).
bool IsFreshFile(const char* path, uint32_t stamp) {
  return stamp == freshStamp && std::strcmp(path, freshPath) == 0;
}

size_t FolderPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
}

// The permissions that new files in the folder of path get, when known.
bool KnownNewMode(const char* path, mode_t& mode) {
  const size_t folder = FolderPartLength(path);
  if (!newModeKnown || folder != newModeFolderLength ||
      std::memcmp(newModeFolder, path, folder) != 0)
    return false;
  mode = newMode;
  return true;
}

void LearnNewMode(const char* path, mode_t mode) {
  newModeFolderLength = FolderPartLength(path);
  std::memcpy(newModeFolder, path, newModeFolderLength);
  newMode = mode;
  newModeKnown = true;
}

// Clears the way at path for a new file: a symbolic link is removed itself
// (one to a folder is left alone: making a file there fails as on the
// folder), a file with other names loses this name only, so that neither is
// ever written through; a plain file gains the owner's write permission when
// clearAttributes. false when something was to be removed and could not be.
bool ClearWayAt(const char* path, bool clearAttributes) {
  struct stat st;
  if (lstat(path, &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(path, &target) == 0 && S_ISDIR(target.st_mode)) return true;
    return unlink(path) == 0;
  }
  if (!S_ISREG(st.st_mode)) return true;
  if (st.st_nlink > 1) return unlink(path) == 0;
  if (clearAttributes && (st.st_mode & S_IWUSR) == 0) chmod(path, (st.st_mode & 07777) | S_IWUSR);
  return true;
}

SystemHandle CreateAlways(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  if (!SystemPath(narrow, wide, path, sizeof path)) return InvalidHandle;
  int fd = OpenNew(path);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return InvalidHandle;
  // Something is there: a plain file is truncated, anything that would be
  // written through (a link, a file with other names) is replaced itself.
  if (!ClearWayAt(path, false)) return InvalidHandle;
  fd = OpenNew(path);
  if (fd >= 0 || errno != EEXIST) return fd < 0 ? InvalidHandle : fd;
  fd = open(path, kCreateFlags | O_TRUNC, 0666);
  return fd < 0 ? InvalidHandle : fd;
}

bool CloseHandle(SystemHandle handle) {
  if (handle == InvalidHandle) {
    errno = EBADF;
    return false;
  }
  if (static_cast<int>(handle) == freshHandle) freshHandle = -1;
  return close(static_cast<int>(handle)) == 0;
}

bool ReadHandle(SystemHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (handle == InvalidHandle) {
    errno = EBADF;
    return false;
  }
  char* to = static_cast<char*>(buffer);
  while (*done < count) {
    const ssize_t n = read(static_cast<int>(handle), to + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool WriteHandle(SystemHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (handle == InvalidHandle) {
    errno = EBADF;
    return false;
  }
  const char* from = static_cast<const char*>(buffer);
  while (*done < count) {
    const ssize_t n = write(static_cast<int>(handle), from + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool SeekHandle(SystemHandle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  if (handle == InvalidHandle) {
    errno = EBADF;
    return false;
  }
  const int whence = origin == SeekBegin ? SEEK_SET : origin == SeekCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
  if (result < 0) return false;
  *position = result;
  return true;
}

bool SetEndHandle(SystemHandle handle) {
  if (handle == InvalidHandle) {
    errno = EBADF;
    return false;
  }
  const off_t position = lseek(static_cast<int>(handle), 0, SEEK_CUR);
  return position >= 0 && ftruncate(static_cast<int>(handle), position) == 0;
}

SystemFileType FileTypeOf(SystemHandle handle) {
  if (handle != InvalidHandle && static_cast<int>(handle) == freshHandle) return FileTypeDisk;
  struct stat st;
  if (handle == InvalidHandle || fstat(static_cast<int>(handle), &st) != 0) return FileTypeUnknown;
  if (S_ISCHR(st.st_mode)) return FileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileTypePipe;
  return FileTypeDisk;
}

void FillTimes(timespec times[2], const SystemFileTime* accessed, const SystemFileTime* modified) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (accessed != nullptr) times[0] = ToTimespec(*accessed);
  if (modified != nullptr) times[1] = ToTimespec(*modified);
}

// The creation time has no POSIX counterpart and is left alone.
bool SetHandleTimes(SystemHandle handle, const SystemFileTime*, const SystemFileTime* accessed,
                    const SystemFileTime* modified) {
  if (handle == InvalidHandle) {
    errno = EBADF;
    return false;
  }
  timespec times[2];
  FillTimes(times, accessed, modified);
  return futimens(static_cast<int>(handle), times) == 0;
}

uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= AttrReadOnly;
  return attributes;
}

// A search: one name (no wildcards) or the entries of a folder matching a mask.
struct PosixSearch {
  std::string folder;  // with a trailing "/" when not empty
  std::string mask;
  DIR* dir = nullptr;
  bool single = false;
  bool singleDone = false;
};

bool FillEntry(const std::string& path, const char* name, backend::RawFoundEntry& entry) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const size_t n = std::strlen(name);
  if (n >= NameSize) return false;
  std::memcpy(entry.narrowName, name, n + 1);
  entry.wideName[0] = 0;
  entry.shortNarrow[0] = 0;
  entry.shortWide[0] = 0;
  entry.attributes = AttributesOf(st);
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  entry.modified = FromTimespec(st.st_mtim);
  entry.accessed = FromTimespec(st.st_atim);
  entry.created = entry.modified;
  return true;
}

bool NextEntry(PosixSearch& search, backend::RawFoundEntry& entry) {
  if (search.single) {
    if (search.singleDone) return false;
    search.singleDone = true;
    return FillEntry(search.folder + search.mask, search.mask.c_str(), entry);
  }
  while (dirent* d = readdir(search.dir)) {
    if (!WildcardMatch(search.mask.c_str(), d->d_name)) continue;
    if (FillEntry(search.folder + d->d_name, d->d_name, entry)) return true;
  }
  return false;
}

// Both names of a move, in the system's form.
bool MovePaths(const char* fromNarrow, const WideChar* fromWide, const char* toNarrow,
               const WideChar* toWide, char (&from)[NameSize], char (&to)[NameSize]) {
  return SystemPath(fromNarrow, fromWide, from, NameSize) &&
         SystemPath(toNarrow, toWide, to, NameSize);
}

// The new file gets the permission bits of the old one, as a rewrite in
// place would have kept them (not the set-user and set-group bits: the new
// contents are not the program they were given to); a link has none of its
// own and is replaced itself.
bool ReplaceWith(const char* fromNarrow, const WideChar* fromWide, const char* toNarrow,
                 const WideChar* toWide) {
  char from[NameSize];
  char to[NameSize];
  if (!MovePaths(fromNarrow, fromWide, toNarrow, toWide, from, to)) return false;
  struct stat st;
  if (lstat(to, &st) == 0 && S_ISREG(st.st_mode)) chmod(from, st.st_mode & 0777);
  return rename(from, to) == 0;
}

}  // namespace

const FileOps& SystemFileOps() {
  static const FileOps ops = {OpenExisting, CreateAlways,   CreateNew,  CloseHandle,
                              ReadHandle,   WriteHandle,    SeekHandle, SetEndHandle,
                              FileTypeOf,   SetHandleTimes, ReplaceWith};
  return ops;
}

namespace backend {

bool UtcToLocal(SystemFileTime utc, SystemFileTime& local) {
  const time_t seconds =
      static_cast<time_t>(static_cast<int64_t>(utc / 10000000) - EpochDifference);
  tm parts;
  if (localtime_r(&seconds, &parts) == nullptr) return false;
  local = utc + static_cast<SystemFileTime>(static_cast<int64_t>(parts.tm_gmtoff) * 10000000);
  return true;
}

bool LocalToUtc(SystemFileTime local, SystemFileTime& utc) {
  // mktime reads the zone's file again on each call (a stat a call). Files
  // of one archive often share their time, so the last answer is kept, for
  // the same whole second under the same TZ.
  static SystemFileTime keptLocal = 0;
  static SystemFileTime keptUtc = 0;
  static std::string keptZone;  // the TZ value of the kept answer
  static bool keptZoneSet = false;
  static bool kept = false;
  const SystemFileTime wholeLocal = local - local % 10000000;
  const char* zone = getenv("TZ");
  const bool sameZone =
      (zone != nullptr) == keptZoneSet && (zone == nullptr || keptZone.compare(zone) == 0);
  if (kept && wholeLocal == keptLocal && sameZone) {
    utc = keptUtc + local % 10000000;
    return true;
  }
  CalendarFields f;
  FileTimeToCalendar(local, f);
  tm parts = {};
  parts.tm_year = f.year - 1900;
  parts.tm_mon = f.month - 1;
  parts.tm_mday = f.day;
  parts.tm_hour = f.hour;
  parts.tm_min = f.minute;
  parts.tm_sec = f.second;
  parts.tm_isdst = -1;
  errno = 0;
  const time_t seconds = mktime(&parts);
  if (seconds == static_cast<time_t>(-1) && errno != 0) return false;
  const SystemFileTime wholeUtc =
      static_cast<SystemFileTime>((static_cast<int64_t>(seconds) + EpochDifference) * 10000000);
  kept = true;
  keptLocal = wholeLocal;
  keptUtc = wholeUtc;
  keptZoneSet = zone != nullptr;
  if (!sameZone) keptZone = zone != nullptr ? zone : "";
  utc = wholeUtc + local % 10000000;
  return true;
}

intptr_t FindFirst(const char* narrow, const WideChar* wide, RawFoundEntry& entry) {
  char path[NameSize];
  if (!SystemPath(narrow, wide, path, sizeof path)) return NoSearch;
  auto* search = new PosixSearch;
  const char* name = NamePartOf(path);
  search->folder.assign(path, static_cast<size_t>(name - path));
  search->mask = name;
  if (!HasWildcards(search->mask.c_str(), nullptr)) {
    search->single = true;
  } else {
    search->dir = opendir(search->folder.empty() ? "." : search->folder.c_str());
    if (search->dir == nullptr) {
      delete search;
      return NoSearch;
    }
  }
  if (!NextEntry(*search, entry)) {
    FindClose(reinterpret_cast<intptr_t>(search));
    return NoSearch;
  }
  return reinterpret_cast<intptr_t>(search);
}

bool FindNext(intptr_t handle, RawFoundEntry& entry) {
  return NextEntry(*reinterpret_cast<PosixSearch*>(handle), entry);
}

void FindClose(intptr_t handle) {
  auto* search = reinterpret_cast<PosixSearch*>(handle);
  if (search->dir != nullptr) closedir(search->dir);
  delete search;
}

bool CreateFolder(const char* narrow, const WideChar* wide, bool* parentMissing) {
  char path[NameSize];
  *parentMissing = false;
  if (!SystemPath(narrow, wide, path, sizeof path)) return false;
  if (mkdir(path, 0777) == 0) return true;
  *parentMissing = errno == ENOENT || errno == ENOTDIR;
  return false;
}

NamePart ExamineNamePart(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  struct stat st;
  if (!SystemPath(narrow, wide, path, sizeof path) || lstat(path, &st) != 0)
    return NamePart::Missing;
  if (S_ISLNK(st.st_mode)) return NamePart::Link;
  return S_ISDIR(st.st_mode) ? NamePart::Folder : NamePart::Other;
}

bool RealLocation(const char* narrow, const WideChar* wide, std::string& location) {
  char path[NameSize];
  if (!SystemPath(narrow, wide, path, sizeof path)) return false;
  char* real = realpath(path, nullptr);
  if (real == nullptr) return false;
  location = real;
  std::free(real);
  return true;
}

// Files here have no streams (and NtMajorVersion 0 keeps the callers away).
SystemHandle CreateStreamOf(SystemHandle, const WideChar*) { return InvalidHandle; }

bool SetFolderTimes(const char* narrow, const SystemFileTime*, const SystemFileTime* accessed,
                    const SystemFileTime* modified) {
  char path[NameSize];
  if (!SystemPath(narrow, nullptr, path, sizeof path)) return false;
  timespec times[2];
  FillTimes(times, accessed, modified);
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

}  // namespace backend

bool Exists(const char* narrow, const WideChar* wide) {
  return ReadAttributes(narrow, wide) != InvalidAttributes;
}

uint32_t ReadAttributes(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  struct stat st;
  if (!SystemPath(narrow, wide, path, sizeof path) || stat(path, &st) != 0)
    return InvalidAttributes;
  return AttributesOf(st);
}

bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  const uint32_t stamp = namedCalls;
  char path[NameSize];
  if (!SystemPath(narrow, wide, path, sizeof path)) return false;
  mode_t current = 0;
  const bool fresh = IsFreshFile(path, stamp);
  if (!fresh || !KnownNewMode(path, current)) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    // Only the read-only bit has a counterpart (the write permissions);
    // folders keep theirs so that files can still be made in them. A
    // symbolic link has none of its own: what it points to (maybe outside
    // the destination) is not changed through it.
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return true;
    current = st.st_mode & 07777;
    if (fresh && S_ISREG(st.st_mode)) LearnNewMode(path, current);
  }
  mode_t mode = current;
  if ((attributes & AttrReadOnly) != 0)
    mode &= ~static_cast<mode_t>(0222);
  else
    mode |= S_IWUSR;
  // Most files keep the mode they were made with.
  if (mode == current) return true;
  return chmod(path, mode) == 0;
}

bool RemoveFile(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  return SystemPath(narrow, wide, path, sizeof path) && unlink(path) == 0;
}

bool NamesDevice(const char*, const WideChar*) { return false; }

bool IsLink(const char* narrow, const WideChar* wide) {
  return backend::ExamineNamePart(narrow, wide) == backend::NamePart::Link;
}

bool RemoveLink(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  struct stat st;
  return SystemPath(narrow, wide, path, sizeof path) && lstat(path, &st) == 0 &&
         S_ISLNK(st.st_mode) && unlink(path) == 0;
}

bool ClearWayForNewFile(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  return SystemPath(narrow, wide, path, sizeof path) && ClearWayAt(path, true);
}

bool IsPlainFile(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  struct stat st;
  if (!SystemPath(narrow, wide, path, sizeof path) || lstat(path, &st) != 0) return false;
  if (S_ISLNK(st.st_mode) && stat(path, &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

bool RemoveFolder(const char* narrow, const WideChar* wide) {
  char path[NameSize];
  // A folder made again in its place may give new files other permissions.
  posix::ForgetNewFileModes();
  return SystemPath(narrow, wide, path, sizeof path) && rmdir(path) == 0;
}

bool RenameFile(const char* oldNarrow, const WideChar* oldWide, const char* newNarrow,
                const WideChar* newWide) {
  char from[NameSize];
  char to[NameSize];
  if (!MovePaths(oldNarrow, oldWide, newNarrow, newWide, from, to)) return false;
  posix::ForgetNewFileModes();  // a folder may move away, another take its name
  // Like a move on the NT family, an existing target is never replaced.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

namespace posix {

void ForgetNewFileModes() { newModeKnown = false; }

}  // namespace posix

void MakeFullPath(const char* name, char* buffer) {
  char path[NameSize];
  std::string full;
  if (SystemPath(name, nullptr, path, sizeof path)) {
    if (path[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) != nullptr) full = std::string(cwd) + "/" + path;
    } else {
      full = path;
    }
  }
  // Resolve "." and ".." components and repeated separators.
  std::vector<std::string> parts;
  size_t start = 0;
  while (!full.empty() && start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (!full.empty() && full.back() == '/' && !parts.empty()) result += "/";
  if (result.empty() && !full.empty()) result = "/";
  if (full.empty() || result.size() >= NameSize) {
    if (buffer != name) std::snprintf(buffer, NameSize, "%s", name);
    return;
  }
  std::memcpy(buffer, result.c_str(), result.size() + 1);
}

}  // namespace voksfx
