#pragma once
// Every file operation of the module: a system file handle with the module's
// error handling and one process-wide table of open files, so that a fatal
// error can close them all (deleting outputs still being created).

#include "platform/ArchiveTime.hpp"
#include "platform/FileOps.hpp"
#include "platform/Platform.hpp"

namespace voksfx {

class DiskFile {
 public:
  DiskFile();
  // A failed close ends the run from inside the destructor. The module then
  // ends the process; test and fuzz programs get control back by unwinding
  // from the fatal end, which must be allowed to pass through here.
  virtual ~DiskFile() noexcept(false);
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file; false (no message) on failure. The object must be
  // closed beforehand. Names of 1024 characters or more are refused.
  bool Open(const char* narrow, const WideChar* wide, bool forUpdate = false,
            bool shareWriteNow = false);
  // Open; on failure reports "Cannot open %s" (no exit code) and returns false.
  bool OpenOrReport(const char* narrow, const WideChar* wide);
  // Creates or truncates a file; names are stored whatever the outcome.
  bool Create(const char* narrow, const WideChar* wide);
  // Creates a file only where nothing of that name exists yet; false when
  // something is in the way (or the file cannot be made), which stays as it
  // is. Names are stored whatever the outcome.
  bool CreateNew(const char* narrow, const WideChar* wide);
  // Create; on failure records exit code 9 and reports "Cannot create %s".
  bool CreateOrReport(const char* narrow, const WideChar* wide);
  // Creates or truncates the stream streamName (a colon and a plain name) of
  // the open file owner: opened relative to it where the system can, else
  // (and without an owner) by the stream's path narrow/wide, which is also
  // the name stored for messages and removal. On failure records exit code 9
  // and reports "Cannot create %s" with the narrow path.
  bool CreateStreamOrReport(const DiskFile* owner, const WideChar* streamName, const char* narrow,
                            const WideChar* wide);
  // Replaces the existing file narrow/wide without touching it until the
  // new one is whole: the data go to a new file beside it (a name of its
  // own, made with an exclusive create), which takes the old file's place
  // at CommitReplacement. Abandoned before that (CloseAndRemove,
  // CloseAllFiles, the destructor, a failed close) the new file is removed
  // whatever deleteOnAbort says, and the old one stays as it was. The stored
  // names are the old file's, so that messages name it. false (no message)
  // when the new file cannot be made.
  bool CreateReplacement(const char* narrow, const WideChar* wide);
  // After Close: the new file takes the old one's place (FileOps::replace).
  // true when it did, or when no replacement was made; false when it cannot
  // (the new file is then removed), when the replacement was given up (its
  // close failed) or while the file is open.
  bool CommitReplacement();
  bool ReplacementPending() const { return replacement == Replacement::Pending; }

  // Close errors end the run while reportErrors is set.
  bool Close();
  // Closes, then deletes the file by its names when deleteOnAbort is set
  // (of a pending replacement: its new file, always).
  bool CloseAndRemove();

  // Bytes read, 0 at the end; -1 on failure with reportErrors off (with it
  // on a failure ends the run).
  int Read(void* buffer, int count);
  uint8_t ReadOneByte();
  // Writes the whole buffer; asks to retry on failure (Cancel ends the run).
  void Write(const void* buffer, int count);
  bool Seek(int64_t offset, SeekOrigin origin);
  // Seek without any report.
  bool SeekSilently(int64_t offset, SeekOrigin origin);
  int64_t Tell();
  int64_t QueryLength();
  bool SetEndAtPosition();
  void PresetLength(int64_t size);

  bool ApplyTimes(const ArchiveTime* modified, const ArchiveTime* created,
                  const ArchiveTime* accessed);
  bool ApplyAttributes(uint32_t attributes);
  bool IsCharDeviceOrPipe();
  bool IsOpen() const { return handle != InvalidHandle; }

  // Reads of this file go through a buffer of size bytes from now on: small
  // reads, seeks and position queries inside what the buffer holds cost no
  // system call, and the length is asked once per opening. Meant for files
  // that are only read while they are open (a write, a change of the length
  // or a close drops what the buffer holds). false when the buffer could not
  // be had (the file is then read directly, as before).
  bool UseReadAhead(int size);

  SystemHandle handle = InvalidHandle;
  bool createdHere = false;
  bool deleteOnAbort = true;
  bool reportErrors = true;
  bool shareWrite = false;
  // Set by Open and Create; empty before (only the terminator is set: an
  // output is made per entry, and clearing 3 KiB each time showed).
  char narrowName[NameSize];
  WideChar wideName[NameSize];
  uint32_t timesClosed = 0;

 private:
  int tableSlot = -1;     // the slot of the open-file table last given to it
  bool namesCut = false;  // the stored names are cut forms of longer ones
  // Pending: the handle is (or was) that of the new file beside the stored
  // names, the one numbered replacementNumber. GivenUp: that file was
  // removed before it took the old one's place.
  enum class Replacement : uint8_t { None, Pending, GivenUp };
  Replacement replacement = Replacement::None;
  int replacementNumber = 0;
  // Read-ahead (see UseReadAhead). The buffer holds the bytes of the file
  // from aheadStart on, aheadFill of them; aheadPos is the logical position
  // within it. The system position is aheadStart + aheadFill throughout.
  uint8_t* ahead = nullptr;
  int aheadSize = 0;
  int64_t aheadStart = 0;
  int aheadFill = 0;
  int aheadPos = 0;
  int64_t knownLength = -1;  // length asked for since the file was opened
  bool TellSilently(int64_t& position);
  int ReadDirect(void* buffer, int count);
  // Puts the system position where the logical one is and empties the
  // buffer; false when that seek fails.
  bool DropReadAhead();
  // Drops the buffer and reads directly from then on.
  bool EndReadAhead();
  void ResetReadAhead();
  void StoreNames(const char* narrow, const WideChar* wide);
  // The names of the new file of a replacement: the stored names with their
  // name part replaced; false when they do not fit.
  bool ReplacementNames(int number, char* narrow, WideChar* wide) const;
  // Removes the new file of a pending replacement; true when it is gone.
  bool DropReplacement();
  // Drops a pending replacement of an earlier use of the object.
  void ForgetReplacement();
  bool CreateWith(SystemHandle (*create)(const char*, const WideChar*), const char* narrow,
                  const WideChar* wide);
  // Takes h as the handle of a file created here under the names given.
  bool AdoptCreated(SystemHandle h, const char* narrow, const WideChar* wide);
};

// Closes every file in the open-file table; files still being created are
// deleted (unless their deleteOnAbort is clear), the new files of pending
// replacements too, while the files they were to replace stay. true when
// all were handled.
bool CloseAllFiles();
// Number of files currently in the open-file table (for tests and checks).
int OpenFileCount();

// Seeks its file back to the position it had when made, unless the file was
// closed or reopened in the meantime.
class PositionSaver {
 public:
  explicit PositionSaver(DiskFile& file);
  // The seek back is fatal when it fails (see ~DiskFile).
  ~PositionSaver() noexcept(false);
  PositionSaver(const PositionSaver&) = delete;
  PositionSaver& operator=(const PositionSaver&) = delete;

 private:
  DiskFile& file;
  int64_t position;
  uint32_t timesClosed;
};

}  // namespace voksfx
