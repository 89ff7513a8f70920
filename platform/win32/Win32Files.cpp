// File and file-system services of the win32 backend.
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <string>

#include "platform/Backend.hpp"
#include "platform/FileOps.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

const wchar_t* W(const WideChar* s) { return reinterpret_cast<const wchar_t*>(s); }

HANDLE H(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }
SystemHandle S(HANDLE handle) { return reinterpret_cast<SystemHandle>(handle); }

FILETIME ToFiletime(SystemFileTime t) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(t);
  result.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return result;
}

SystemFileTime FromFiletime(const FILETIME& t) {
  return static_cast<SystemFileTime>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

void ForgetFresh();

SystemHandle OpenExisting(const char* narrow, const WideChar* wide, bool forUpdate,
                          bool shareWrite) {
  ForgetFresh();
  const DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  const DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  HANDLE h;
  if (UseWideName(wide))
    h = CreateFileW(W(wide), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                    nullptr);
  else
    h = CreateFileA(narrow != nullptr ? narrow : "", access, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return S(h);
}

// The handle of the file that CreateNew made, until it is closed.
HANDLE freshHandle = INVALID_HANDLE_VALUE;

// The file that CreateAlways made anew and, once it is closed, the
// attributes it had then, until the next call that opens, makes, closes or
// changes something. Extraction sets the stored attributes by name right
// after the close; under Wine that is a lookup of the whole path, an open, a
// set and a close through the server, while reading them from the open file
// costs no round trip. For files packed on a POSIX system the stored
// attributes are the archive bit, which a new file has already: the set is
// left out when it would change nothing.
struct FreshFile {
  enum State { None, Open, Closed } state = None;  // Closed: attributes hold
  bool wide = false;
  char narrow[NameSize];
  WideChar wideName[NameSize];
  uint32_t attributes = 0;
};
FreshFile fresh;

void ForgetFresh() { fresh.state = FreshFile::None; }

template <typename Char>
bool SameText(const Char* a, const Char* b) {
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

void RememberFresh(const char* narrow, const WideChar* wide) {
  ForgetFresh();
  fresh.wide = UseWideName(wide);
  fresh.wideName[0] = 0;
  fresh.narrow[0] = 0;
  if (fresh.wide ? CopyName(fresh.wideName, wide)
                 : narrow != nullptr && CopyName(fresh.narrow, narrow))
    fresh.state = FreshFile::Open;
}

// A function of a system library that older systems (or Wine alone) have;
// null where there is none.
template <typename Call>
Call SystemFunction(const char* library, const char* name) {
  HMODULE module = GetModuleHandleA(library);
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using QueryCall = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

// The attributes of an open file, InvalidAttributes when the system cannot
// tell them this way (Windows 9x has no such call).
uint32_t AttributesOfHandle(HANDLE h) {
  static const QueryCall query = SystemFunction<QueryCall>("ntdll.dll", "NtQueryInformationFile");
  if (query == nullptr) return InvalidAttributes;
  IO_STATUS_BLOCK io;
  FILE_BASIC_INFORMATION basic;
  if (query(h, &io, &basic, sizeof basic, static_cast<FILE_INFORMATION_CLASS>(4)) < 0)
    return InvalidAttributes;
  return basic.FileAttributes;
}

// True when name is the fresh file, closed (its attributes are known).
bool IsClosedFresh(const char* narrow, const WideChar* wide) {
  if (fresh.state != FreshFile::Closed) return false;
  if (fresh.wide != UseWideName(wide)) return false;
  return fresh.wide ? SameText(fresh.wideName, wide)
                    : narrow != nullptr && SameText(fresh.narrow, narrow);
}

// True when setting attributes on name would leave them as they are: name is
// the fresh file, and the attributes that can be set are those it has.
bool FreshHasAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  if (!IsClosedFresh(narrow, wide)) return false;
  constexpr uint32_t kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (attributes == FILE_ATTRIBUTE_NORMAL) attributes = 0;
  return (attributes & ~kSettable) == 0 && attributes == (fresh.attributes & kSettable);
}

HANDLE CreateWith(const char* narrow, const WideChar* wide, DWORD disposition) {
  ForgetFresh();
  if (UseWideName(wide))
    return CreateFileW(W(wide), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       0, nullptr);
  return CreateFileA(narrow != nullptr ? narrow : "", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                     nullptr, disposition, 0, nullptr);
}

SystemHandle CreateNew(const char* narrow, const WideChar* wide) {
  HANDLE h = CreateWith(narrow, wide, CREATE_NEW);
  if (h != INVALID_HANDLE_VALUE) {
    freshHandle = h;
    RememberFresh(narrow, wide);
  }
  return S(h);
}

const char* NarrowOrEmpty(const char* narrow) { return narrow != nullptr ? narrow : ""; }

DWORD AttributesOf(const char* narrow, const WideChar* wide) {
  return UseWideName(wide) ? GetFileAttributesW(W(wide))
                           : GetFileAttributesA(NarrowOrEmpty(narrow));
}

bool DeleteName(const char* narrow, const WideChar* wide) {
  return UseWideName(wide) ? DeleteFileW(W(wide)) != 0 : DeleteFileA(NarrowOrEmpty(narrow)) != 0;
}

// Opens name for looking at it only (a folder too), following links.
HANDLE OpenToLook(const char* narrow, const WideChar* wide) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (UseWideName(wide))
    return CreateFileW(W(wide), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return CreateFileA(NarrowOrEmpty(narrow), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Wine shows a Unix link to a file as a plain file, and removing or changing
// it by name reaches what it leads to; a Unix link to a folder it shows as a
// reparse point, but removing it removes (or moves) the folder it leads to.
bool UnderWine() {
  using VersionCall = const char*(CDECL*)();
  static const bool wine = SystemFunction<VersionCall>("ntdll.dll", "wine_get_version") != nullptr;
  return wine;
}

using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// The real location of an open file or folder, as UTF-8 (the system's call
// for it came with Vista: before, there is none).
bool LocationOfHandle(HANDLE h, std::string& location) {
  static const FinalPathCall finalPath =
      SystemFunction<FinalPathCall>("kernel32.dll", "GetFinalPathNameByHandleW");
  if (finalPath == nullptr) return false;
  WCHAR buffer[2 * NameSize];
  const DWORD n = finalPath(h, buffer, sizeof buffer / sizeof buffer[0], 0);
  if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return false;
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  location.assign(static_cast<size_t>(bytes), 0);
  WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), location.data(), bytes, nullptr,
                      nullptr);
  return true;
}

bool LocationOfName(const char* narrow, const WideChar* wide, std::string& location) {
  HANDLE h = OpenToLook(narrow, wide);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = LocationOfHandle(h, location);
  CloseHandle(h);
  return known;
}

// Under Wine: whether the existing name is a Unix link, that is whether its
// real location is anything but its folder's real location and its own name.
bool IsUnixLink(const char* narrow, const WideChar* wide) {
  std::string file;
  if (!LocationOfName(narrow, wide, file)) return true;  // cannot tell: taken as one
  WideChar wideName[NameSize];
  if (UseWideName(wide)) {
    CopyName(wideName, wide);
  } else if (!ToWide(NarrowOrEmpty(narrow), wideName, NameSize)) {
    return true;
  }
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(W(wideName), &data);
  if (search == INVALID_HANDLE_VALUE) return true;
  ::FindClose(search);
  // The folder part of the name, "." when it has none.
  WideChar folder[NameSize];
  const size_t folderLength = static_cast<size_t>(NamePartOf(wideName) - wideName);
  if (folderLength == 0) {
    folder[0] = '.';
    folder[1] = 0;
  } else {
    std::memcpy(folder, wideName, folderLength * sizeof(WideChar));
    folder[folderLength] = 0;
  }
  std::string expected;
  if (!LocationOfName(nullptr, folder, expected)) return true;
  if (expected.empty() || expected.back() != '\\') expected += '\\';
  char found[4 * MAX_PATH];
  if (WideCharToMultiByte(CP_UTF8, 0, data.cFileName, -1, found, sizeof found, nullptr, nullptr) ==
      0)
    return true;
  expected += found;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, expected.c_str(), -1, file.c_str(),
                        -1) != CSTR_EQUAL;
}

// What stands under an existing name when a new file is to take its place.
enum class InTheWay { Nothing, File, FileWithOtherNames, Link, FolderOrLinkToOne, Unknown };

InTheWay LookInTheWay(const char* narrow, const WideChar* wide) {
  const DWORD attributes = AttributesOf(narrow, wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing there, or something that cannot be looked at (under Wine a
    // Unix link that leads nowhere).
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? InTheWay::Nothing
                                                                          : InTheWay::Unknown;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return InTheWay::FolderOrLinkToOne;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return InTheWay::Link;
  if (UnderWine() && IsUnixLink(narrow, wide)) return InTheWay::Link;
  HANDLE h = OpenToLook(narrow, wide);
  if (h == INVALID_HANDLE_VALUE) return InTheWay::File;
  BY_HANDLE_FILE_INFORMATION information;
  const bool others = GetFileInformationByHandle(h, &information) && information.nNumberOfLinks > 1;
  CloseHandle(h);
  return others ? InTheWay::FileWithOtherNames : InTheWay::File;
}

// The system removes a link itself, except under Wine.
bool RemoveLinkName(const char* narrow, const WideChar* wide, DWORD attributes) {
  if (UnderWine()) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return UseWideName(wide) ? RemoveDirectoryW(W(wide)) != 0
                             : RemoveDirectoryA(NarrowOrEmpty(narrow)) != 0;
  return DeleteName(narrow, wide);
}

// Clears the way for a new file (see ClearWayForNewFile); the attributes of
// a plain file are cleared when clearAttributes. With knownToExist (the
// system said so), a name that cannot be looked at is not taken for free:
// under Wine that is a Unix link leading nowhere, and a file made under it
// would be made where it leads.
bool ClearWay(const char* narrow, const WideChar* wide, bool clearAttributes, bool knownToExist) {
  switch (LookInTheWay(narrow, wide)) {
    case InTheWay::Nothing:
      if (knownToExist) break;
      return true;
    case InTheWay::FolderOrLinkToOne:
      return true;
    case InTheWay::File:
      if (clearAttributes) {
        if (UseWideName(wide))
          SetFileAttributesW(W(wide), 0);
        else
          SetFileAttributesA(NarrowOrEmpty(narrow), 0);
      }
      return true;
    case InTheWay::FileWithOtherNames:
      // The attributes belong to the data all names share: a read-only
      // file keeps them, and then this name cannot go.
      return DeleteName(narrow, wide);
    case InTheWay::Link:
      return RemoveLinkName(narrow, wide, AttributesOf(narrow, wide));
    case InTheWay::Unknown:
      break;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

SystemHandle CreateAlways(const char* narrow, const WideChar* wide) {
  // Most outputs are new: one call makes them.
  HANDLE h = H(CreateNew(narrow, wide));
  if (h != INVALID_HANDLE_VALUE) return S(h);
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return S(h);
  // Something is there: a plain file is truncated, anything that would be
  // written through (a link, a file with other names) is replaced itself.
  ForgetFresh();
  if (!ClearWay(narrow, wide, false, true)) return S(INVALID_HANDLE_VALUE);
  h = H(CreateNew(narrow, wide));
  if (h != INVALID_HANDLE_VALUE) return S(h);
  return S(CreateWith(narrow, wide, CREATE_ALWAYS));
}

bool CloseFileHandle(SystemHandle handle) {
  const bool wasFresh = H(handle) == freshHandle && fresh.state == FreshFile::Open;
  if (H(handle) == freshHandle) freshHandle = INVALID_HANDLE_VALUE;
  fresh.attributes = wasFresh ? AttributesOfHandle(H(handle)) : InvalidAttributes;
  const bool closed = CloseHandle(H(handle)) != 0;
  fresh.state =
      closed && fresh.attributes != InvalidAttributes ? FreshFile::Closed : FreshFile::None;
  return closed;
}

bool ReadHandle(SystemHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  const BOOL ok = ReadFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool WriteHandle(SystemHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  const BOOL ok = WriteFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool SeekHandle(SystemHandle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD method = origin == SeekBegin     ? FILE_BEGIN
                       : origin == SeekCurrent ? FILE_CURRENT
                                               : FILE_END;
  const DWORD low =
      SetFilePointer(H(handle), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
  return true;
}

bool SetEndHandle(SystemHandle handle) { return SetEndOfFile(H(handle)) != 0; }

// Asked of the system also for a file just made with CREATE_NEW: a device
// name ("nul.txt") gives the device, not a new file.
SystemFileType FileTypeOf(SystemHandle handle) {
  return static_cast<SystemFileType>(GetFileType(H(handle)));
}

bool SetHandleTimes(SystemHandle handle, const SystemFileTime* created,
                    const SystemFileTime* accessed, const SystemFileTime* modified) {
  FILETIME c, a, m;
  if (created != nullptr) c = ToFiletime(*created);
  if (accessed != nullptr) a = ToFiletime(*accessed);
  if (modified != nullptr) m = ToFiletime(*modified);
  return SetFileTime(H(handle), created != nullptr ? &c : nullptr,
                     accessed != nullptr ? &a : nullptr, modified != nullptr ? &m : nullptr) != 0;
}

// The replacing move. A read-only (or hidden or system) old file refuses
// it: it loses those attributes for the move and gets them back when the
// move fails all the same; a file with other names keeps them (they belong
// to the data all its names share), and so the move fails. Windows 9x has
// no replacing move: there the old file is deleted first.
bool MoveOver(const char* fromNarrow, const WideChar* fromWide, const char* toNarrow,
              const WideChar* toWide) {
  const bool wide = UseWideName(fromWide) && UseWideName(toWide);
  char from[NameSize];
  char to[NameSize];
  if (!wide) {
    if (fromNarrow == nullptr && (fromWide == nullptr || !ToNarrow(fromWide, from, NameSize)))
      return false;
    if (toNarrow == nullptr && (toWide == nullptr || !ToNarrow(toWide, to, NameSize))) return false;
    if (fromNarrow == nullptr) fromNarrow = from;
    if (toNarrow == nullptr) toNarrow = to;
  }
  auto move = [&] {
    return (wide ? MoveFileExW(W(fromWide), W(toWide), MOVEFILE_REPLACE_EXISTING)
                 : MoveFileExA(fromNarrow, toNarrow, MOVEFILE_REPLACE_EXISTING)) != 0;
  };
  if (move()) return true;
  DWORD error = GetLastError();
  if (error == ERROR_CALL_NOT_IMPLEMENTED) {
    if (!(wide ? DeleteFileW(W(toWide)) : DeleteFileA(toNarrow))) return false;
    return (wide ? MoveFileW(W(fromWide), W(toWide)) : MoveFileA(fromNarrow, toNarrow)) != 0;
  }
  if (error != ERROR_ACCESS_DENIED) return false;
  constexpr DWORD kRefusing =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = wide ? GetFileAttributesW(W(toWide)) : GetFileAttributesA(toNarrow);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kRefusing) == 0 ||
      LookInTheWay(toNarrow, wide ? toWide : nullptr) != InTheWay::File) {
    SetLastError(error);
    return false;
  }
  const DWORD cleared = attributes & ~kRefusing;
  auto setAttributes = [&](DWORD value) {
    return wide ? SetFileAttributesW(W(toWide), value) : SetFileAttributesA(toNarrow, value);
  };
  setAttributes(cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
  if (move()) return true;
  error = GetLastError();
  setAttributes(attributes);
  SetLastError(error);
  return false;
}

// MoveOver, after which the fresh file keeps what is known of it under its
// new name (its attributes moved with it).
bool ReplaceWith(const char* fromNarrow, const WideChar* fromWide, const char* toNarrow,
                 const WideChar* toWide) {
  const bool wasFresh = IsClosedFresh(fromNarrow, fromWide);
  const uint32_t attributes = fresh.attributes;
  ForgetFresh();
  if (!MoveOver(fromNarrow, fromWide, toNarrow, toWide)) return false;
  if (wasFresh) {
    RememberFresh(toNarrow, toWide);
    if (fresh.state == FreshFile::Open) {
      fresh.state = FreshFile::Closed;
      fresh.attributes = attributes;
    }
  }
  return true;
}

template <typename Data>
void FillEntryCommon(const Data& data, backend::RawFoundEntry& entry) {
  entry.attributes = data.dwFileAttributes;
  entry.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  entry.created = FromFiletime(data.ftCreationTime);
  entry.accessed = FromFiletime(data.ftLastAccessTime);
  entry.modified = FromFiletime(data.ftLastWriteTime);
}

void FillEntry(const WIN32_FIND_DATAW& data, backend::RawFoundEntry& entry) {
  FillEntryCommon(data, entry);
  static_assert(sizeof(data.cFileName) / sizeof(wchar_t) <= NameSize);
  std::memcpy(entry.wideName, data.cFileName, sizeof data.cFileName);
  std::memcpy(entry.shortWide, data.cAlternateFileName, sizeof data.cAlternateFileName);
  entry.narrowName[0] = 0;
  entry.shortNarrow[0] = 0;
}

void FillEntry(const WIN32_FIND_DATAA& data, backend::RawFoundEntry& entry) {
  FillEntryCommon(data, entry);
  std::memcpy(entry.narrowName, data.cFileName, sizeof data.cFileName);
  std::memcpy(entry.shortNarrow, data.cAlternateFileName, sizeof data.cAlternateFileName);
  entry.wideName[0] = 0;
  entry.shortWide[0] = 0;
}

}  // namespace

const FileOps& SystemFileOps() {
  static const FileOps ops = {OpenExisting, CreateAlways,   CreateNew,  CloseFileHandle,
                              ReadHandle,   WriteHandle,    SeekHandle, SetEndHandle,
                              FileTypeOf,   SetHandleTimes, ReplaceWith};
  return ops;
}

namespace backend {

bool UtcToLocal(SystemFileTime utc, SystemFileTime& local) {
  const FILETIME in = ToFiletime(utc);
  FILETIME out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  local = FromFiletime(out);
  return true;
}

bool LocalToUtc(SystemFileTime local, SystemFileTime& utc) {
  const FILETIME in = ToFiletime(local);
  FILETIME out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  utc = FromFiletime(out);
  return true;
}

// The search handle is kept together with the kind of search it is.
struct Win32Search {
  HANDLE handle;
  bool wide;
};

intptr_t FindFirst(const char* narrow, const WideChar* wide, RawFoundEntry& entry) {
  HANDLE h;
  if (wide != nullptr) {
    WIN32_FIND_DATAW data;
    h = FindFirstFileW(W(wide), &data);
    if (h == INVALID_HANDLE_VALUE) return NoSearch;
    FillEntry(data, entry);
  } else {
    WIN32_FIND_DATAA data;
    h = FindFirstFileA(narrow, &data);
    if (h == INVALID_HANDLE_VALUE) return NoSearch;
    FillEntry(data, entry);
  }
  return reinterpret_cast<intptr_t>(new Win32Search{h, wide != nullptr});
}

bool FindNext(intptr_t search, RawFoundEntry& entry) {
  const Win32Search* s = reinterpret_cast<Win32Search*>(search);
  if (s->wide) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(s->handle, &data)) return false;
    FillEntry(data, entry);
  } else {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(s->handle, &data)) return false;
    FillEntry(data, entry);
  }
  return true;
}

void FindClose(intptr_t search) {
  Win32Search* s = reinterpret_cast<Win32Search*>(search);
  ::FindClose(s->handle);
  delete s;
}

bool CreateFolder(const char* narrow, const WideChar* wide, bool* parentMissing) {
  ForgetFresh();
  const BOOL ok = UseWideName(wide) ? CreateDirectoryW(W(wide), nullptr)
                                    : CreateDirectoryA(narrow != nullptr ? narrow : "", nullptr);
  if (ok) return true;
  const DWORD error = GetLastError();
  *parentMissing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return false;
}

NamePart ExamineNamePart(const char* narrow, const WideChar* wide) {
  const DWORD attributes = AttributesOf(narrow, wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return NamePart::Missing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NamePart::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NamePart::Folder : NamePart::Other;
}

bool RealLocation(const char* narrow, const WideChar* wide, std::string& location) {
  return LocationOfName(narrow, wide, location);
}

SystemHandle CreateStreamOf(SystemHandle file, const WideChar* streamName) {
  using CreateCall = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                  PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  static const CreateCall create = SystemFunction<CreateCall>("ntdll.dll", "NtCreateFile");
  const size_t length = WideLength(streamName);
  if (create == nullptr || length == 0 || length >= 0x7FFF) return InvalidHandle;
  ForgetFresh();
  UNICODE_STRING name;
  name.Buffer = const_cast<PWSTR>(W(streamName));
  name.Length = static_cast<USHORT>(length * sizeof(WCHAR));
  name.MaximumLength = name.Length;
  // The name is taken relative to the open file: it can only name a stream
  // of that file.
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, H(file), nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = nullptr;
  constexpr ULONG kOverwriteIf = 5;             // FILE_OVERWRITE_IF
  constexpr ULONG kSynchronousNonAlert = 0x20;  // FILE_SYNCHRONOUS_IO_NONALERT
  constexpr ULONG kNonDirectory = 0x40;         // FILE_NON_DIRECTORY_FILE
  const LONG status = create(&h, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &io,
                             nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, kOverwriteIf,
                             kSynchronousNonAlert | kNonDirectory, nullptr, 0);
  if (status < 0 || h == nullptr) return InvalidHandle;
  return S(h);
}

bool SetFolderTimes(const char* narrow, const SystemFileTime* created,
                    const SystemFileTime* accessed, const SystemFileTime* modified) {
  ForgetFresh();
  HANDLE h = CreateFileA(narrow, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetHandleTimes(S(h), created, accessed, modified);
  CloseHandle(h);
  return ok;
}

}  // namespace backend

bool Exists(const char* narrow, const WideChar* wide) {
  return ReadAttributes(narrow, wide) != InvalidAttributes;
}

uint32_t ReadAttributes(const char* narrow, const WideChar* wide) {
  if (UseWideName(wide)) return GetFileAttributesW(W(wide));
  return GetFileAttributesA(narrow != nullptr ? narrow : "");
}

bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  const bool unchanged = FreshHasAttributes(narrow, wide, attributes);
  ForgetFresh();
  if (unchanged) return true;
  if (UseWideName(wide)) return SetFileAttributesW(W(wide), attributes) != 0;
  return SetFileAttributesA(narrow != nullptr ? narrow : "", attributes) != 0;
}

bool RemoveFile(const char* narrow, const WideChar* wide) {
  ForgetFresh();
  if (UseWideName(wide)) return DeleteFileW(W(wide)) != 0;
  return DeleteFileA(narrow != nullptr ? narrow : "") != 0;
}

bool NamesDevice(const char* narrow, const WideChar* wide) {
  return UseWideName(wide) ? IsWindowsDeviceName(wide)
                           : narrow != nullptr && IsWindowsDeviceName(narrow);
}

bool IsLink(const char* narrow, const WideChar* wide) {
  const DWORD attributes = AttributesOf(narrow, wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  return UnderWine() && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsUnixLink(narrow, wide);
}

bool RemoveLink(const char* narrow, const WideChar* wide) {
  ForgetFresh();
  if (!IsLink(narrow, wide)) return false;
  return RemoveLinkName(narrow, wide, AttributesOf(narrow, wide));
}

bool ClearWayForNewFile(const char* narrow, const WideChar* wide) {
  ForgetFresh();
  return ClearWay(narrow, wide, true, false);
}

bool IsPlainFile(const char* narrow, const WideChar* wide) {
  const uint32_t attributes = ReadAttributes(narrow, wide);
  return attributes != InvalidAttributes &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool RemoveFolder(const char* narrow, const WideChar* wide) {
  ForgetFresh();
  if (UseWideName(wide)) return RemoveDirectoryW(W(wide)) != 0;
  return RemoveDirectoryA(narrow != nullptr ? narrow : "") != 0;
}

bool RenameFile(const char* oldNarrow, const WideChar* oldWide, const char* newNarrow,
                const WideChar* newWide) {
  ForgetFresh();
  if (UseWideName(oldWide) && UseWideName(newWide)) return MoveFileW(W(oldWide), W(newWide)) != 0;
  char from[NameSize];
  char to[NameSize];
  if (oldNarrow == nullptr) {
    if (oldWide == nullptr || !ToNarrow(oldWide, from, NameSize)) return false;
    oldNarrow = from;
  }
  if (newNarrow == nullptr) {
    if (newWide == nullptr || !ToNarrow(newWide, to, NameSize)) return false;
    newNarrow = to;
  }
  return MoveFileA(oldNarrow, newNarrow) != 0;
}

void MakeFullPath(const char* name, char* buffer) {
  char full[NameSize];
  char* filePart = nullptr;
  const DWORD n = GetFullPathNameA(name, NameSize, full, &filePart);
  if (n != 0 && n < NameSize) {
    std::memcpy(buffer, full, n + 1);
    return;
  }
  if (buffer == name) return;
  size_t length = std::strlen(name);
  if (length > NameSize - 1) length = NameSize - 1;
  std::memcpy(buffer, name, length);
  buffer[length] = 0;
}

}  // namespace voksfx
