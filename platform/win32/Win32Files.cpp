// File and file-system services of the win32 backend.
#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "platform/Backend.hpp"
#include "platform/FileOps.hpp"
#include "platform/FileSystem.hpp"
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

// The handle of the file that CreateAlways made anew, until it is closed: a
// file made with CREATE_NEW is a disk file, so asking for its type again
// would only repeat what is known.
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

using QueryCall = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

// The attributes of an open file, InvalidAttributes when the system cannot
// tell them this way (Windows 9x has no such call).
uint32_t AttributesOfHandle(HANDLE h) {
  static QueryCall query = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr)
      query = reinterpret_cast<QueryCall>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")));
  }
  if (query == nullptr) return InvalidAttributes;
  IO_STATUS_BLOCK io;
  FILE_BASIC_INFORMATION basic;
  if (query(h, &io, &basic, sizeof basic, static_cast<FILE_INFORMATION_CLASS>(4)) < 0)
    return InvalidAttributes;
  return basic.FileAttributes;
}

// True when setting attributes on name would leave them as they are: name is
// the fresh file, and the attributes that can be set are those it has.
bool FreshHasAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  if (fresh.state != FreshFile::Closed) return false;
  if (fresh.wide != UseWideName(wide)) return false;
  if (fresh.wide ? !SameText(fresh.wideName, wide)
                 : narrow == nullptr || !SameText(fresh.narrow, narrow))
    return false;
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

SystemHandle CreateAlways(const char* narrow, const WideChar* wide) {
  // Most outputs are new: one call makes them.
  HANDLE h = H(CreateNew(narrow, wide));
  if (h != INVALID_HANDLE_VALUE) return S(h);
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return S(h);
  // A reparse point (a symbolic link) in the file's place is replaced
  // itself: the data are never written through it to wherever it points.
  // One that stands for a folder is left alone.
  const DWORD attributes = UseWideName(wide) ? GetFileAttributesW(W(wide))
                                             : GetFileAttributesA(narrow != nullptr ? narrow : "");
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (UseWideName(wide))
      DeleteFileW(W(wide));
    else
      DeleteFileA(narrow != nullptr ? narrow : "");
  }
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

SystemFileType FileTypeOf(SystemHandle handle) {
  if (H(handle) == freshHandle) return FileTypeDisk;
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
  static const FileOps ops = {OpenExisting, CreateAlways,  CreateNew,  CloseFileHandle,
                              ReadHandle,   WriteHandle,   SeekHandle, SetEndHandle,
                              FileTypeOf,   SetHandleTimes};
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

SystemHandle CreateStreamOf(SystemHandle file, const WideChar* streamName) {
  using CreateCall = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                  PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  static CreateCall create = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr)
      create = reinterpret_cast<CreateCall>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
  }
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
