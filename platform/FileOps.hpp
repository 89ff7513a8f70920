#pragma once
// The system calls behind DiskFile, as a table of functions. Each backend
// provides SystemFileOps(); DiskFile calls through ActiveFileOps(), which
// tests may point at wrappers to inject failures.

#include "platform/Platform.hpp"

namespace voksfx {

enum SeekOrigin : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

// System file types (GetFileType values).
enum SystemFileType : int {
  FileTypeUnknown = 0,
  FileTypeDisk = 1,
  FileTypeChar = 2,
  FileTypePipe = 3
};

struct FileOps {
  // Opens an existing file (OPEN_EXISTING, sequential scan); read access plus
  // write access when forUpdate; others may write when shareWrite.
  SystemHandle (*open)(const char* narrow, const WideChar* wide, bool forUpdate, bool shareWrite);
  // Creates or truncates a file (CREATE_ALWAYS), read and write access.
  SystemHandle (*create)(const char* narrow, const WideChar* wide);
  // Creates a file only where nothing of that name exists (CREATE_NEW), read
  // and write access; anything in the way (a file, a folder, a symbolic link)
  // makes it fail and is left as it is.
  SystemHandle (*createNew)(const char* narrow, const WideChar* wide);
  bool (*close)(SystemHandle handle);
  // false on failure; *done holds the bytes transferred in any case.
  bool (*read)(SystemHandle handle, void* buffer, uint32_t count, uint32_t* done);
  bool (*write)(SystemHandle handle, const void* buffer, uint32_t count, uint32_t* done);
  // Moves the position; *position receives the new absolute position.
  bool (*seek)(SystemHandle handle, int64_t offset, SeekOrigin origin, int64_t* position);
  bool (*setEnd)(SystemHandle handle);
  SystemFileType (*fileType)(SystemHandle handle);
  // Any of the times may be null (left unchanged).
  bool (*setTimes)(SystemHandle handle, const SystemFileTime* created,
                   const SystemFileTime* accessed, const SystemFileTime* modified);
  // Moves the closed file from over the file to, in one step where the
  // system can (a rename over it on POSIX, the replacing move on Windows):
  // to is never left missing or half written. The new file keeps the
  // permissions the old one had on POSIX; a read-only old file on Windows
  // loses its attribute only for the move (it keeps it when the move fails).
  // A link under to is replaced itself. false when it cannot (the old file
  // in use, for instance): both files are then as they were.
  bool (*replace)(const char* fromNarrow, const WideChar* fromWide, const char* toNarrow,
                  const WideChar* toWide);
};

const FileOps& SystemFileOps();
FileOps& ActiveFileOps();

}  // namespace voksfx
