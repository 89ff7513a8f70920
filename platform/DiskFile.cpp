/*
 * Wraps a system file handle with stored names, error reports, an optional read-ahead buffer and a
 * way to replace a file only once its new content is complete. Opened and created files enter a
 * global table, which CloseAllFiles walks to close them and remove the created ones. With a
 * buffer, the logical position is aheadStart + aheadPos while the system stands at aheadStart +
 * aheadFill; the first write ends buffering. A replacement must be created, written, closed and
 * then committed, in that order, or the new file is dropped.
 */
#include "platform/DiskFile.hpp"

#include <cstring>

#include "platform/Backend.hpp"
#include "platform/ErrorSink.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

constexpr int OpenFileSlots = 256;
// The table does not own the files: each object takes itself out on Close or, at the latest, in
// its destructor.
DiskFile* openFiles[OpenFileSlots];
// Above 0 while CloseAllFiles runs; a file whose close fails then keeps its slot.
int closingAll = 0;

// The slot taken (slot, when the file holds that one already), -1 when all
// are taken: the file then simply takes no part in CloseAllFiles.
int EnterInTable(DiskFile* file, int slot) {
  if (slot >= 0 && openFiles[slot] == file) return slot;
  for (int i = 0; i < OpenFileSlots; i++) {
    if (openFiles[i] == nullptr) {
      openFiles[i] = file;
      return i;
    }
  }
  return -1;
}

// A file is in the table at most once, in the slot it was given last.
void RemoveFromTable(DiskFile* file, int slot) {
  // The slot number is not reset on closing, so the slot may belong to another file by now; the
  // comparison keeps that entry alive.
  if (slot >= 0 && openFiles[slot] == file) openFiles[slot] = nullptr;
}

// Names that do not fit a name buffer are refused: the stored (cut) name
// would name another file than the one opened, and deleting by it could
// remove that other file.
bool NamesFit(const char* narrow, const WideChar* wide) {
  if (narrow != nullptr && std::strlen(narrow) >= NameSize) return false;
  if (wide != nullptr) {
    size_t n = 0;
    while (wide[n] != 0) {
      // The longest name accepted has NameSize - 1 characters, which leaves room for the
      // terminator.
      if (++n >= NameSize) return false;
    }
  }
  return true;
}

// Names tried for the new file of a replacement before giving up: each one
// taken (by a file of the user's, or one left by a run that was killed) costs
// two calls.
constexpr int kReplacementNames = 100;

}  // namespace

// The table is handed out by reference, so an entry changed by a caller holds for every DiskFile
// from then on.
FileOps& ActiveFileOps() {
  static FileOps ops = SystemFileOps();
  return ops;
}

DiskFile::DiskFile() {
  narrowName[0] = 0;
  wideName[0] = 0;
}

DiskFile::~DiskFile() noexcept(false) {
  // Freed first: a failed close below may end the run from here.
  FreeBlock(ahead);
  ahead = nullptr;
  // A created file that is still open here counts as unfinished and is removed, if deleteOnAbort
  // allows it. To keep it, Close must have been called before.
  if (handle != InvalidHandle) {
    if (createdHere)
      CloseAndRemove();
    else
      Close();
  } else if (ReplacementPending()) {
    DropReplacement();  // closed, never committed
  }
  // A file whose close failed during CloseAllFiles keeps its slot; the slot
  // must not outlive the object.
  RemoveFromTable(this, tableSlot);
}

void DiskFile::StoreNames(const char* narrow, const WideChar* wide) {
  namesCut = false;
  if (wide != nullptr)
    namesCut |= !CopyName(wideName, wide);
  else
    wideName[0] = 0;
  // With only a wide name given, the narrow one is derived from it, since the error reports use
  // narrowName.
  if (narrow != nullptr)
    namesCut |= !CopyName(narrowName, narrow);
  else if (!ToNarrow(wideName, narrowName, NameSize))
    narrowName[0] = 0;
}

bool DiskFile::Open(const char* narrow, const WideChar* wide, bool forUpdate, bool shareWriteNow) {
  // Must come before StoreNames: the name of a pending new file is rebuilt from the stored names,
  // and with other names it could no longer be found and removed.
  ForgetReplacement();
  createdHere = false;
  if (!NamesFit(narrow, wide)) return false;
  const SystemHandle h = ActiveFileOps().open(narrow, wide, forUpdate, shareWriteNow || shareWrite);
  if (h == InvalidHandle) return false;
  handle = h;
  ResetReadAhead();
  StoreNames(narrow, wide);
  tableSlot = EnterInTable(this, tableSlot);
  return true;
}

bool DiskFile::OpenOrReport(const char* narrow, const WideChar* wide) {
  if (Open(narrow, wide, false, false)) return true;
  Errors().openError(narrow);
  return false;
}

bool DiskFile::Create(const char* narrow, const WideChar* wide) {
  return CreateWith(ActiveFileOps().create, narrow, wide);
}

bool DiskFile::CreateNew(const char* narrow, const WideChar* wide) {
  return CreateWith(ActiveFileOps().createNew, narrow, wide);
}

bool DiskFile::CreateWith(SystemHandle (*create)(const char*, const WideChar*), const char* narrow,
                          const WideChar* wide) {
  // The names are checked before anything is created, so no file appears under a name that cannot
  // be stored whole.
  return AdoptCreated(NamesFit(narrow, wide) ? create(narrow, wide) : InvalidHandle, narrow, wide);
}

bool DiskFile::AdoptCreated(SystemHandle h, const char* narrow, const WideChar* wide) {
  ForgetReplacement();
  handle = h;
  createdHere = true;
  ResetReadAhead();
  StoreNames(narrow, wide);
  if (handle == InvalidHandle) return false;
  tableSlot = EnterInTable(this, tableSlot);
  return true;
}

bool DiskFile::CreateOrReport(const char* narrow, const WideChar* wide) {
  if (Create(narrow, wide)) return true;
  Errors().record(CreateError);
  Errors().createError(narrow);
  return false;
}

bool DiskFile::CreateStreamOrReport(const DiskFile* owner, const WideChar* streamName,
                                    const char* narrow, const WideChar* wide) {
  SystemHandle h = InvalidHandle;
  if (NamesFit(narrow, wide)) {
    // Opening relative to the owner is tried first; the full name is the fallback when there is no
    // open owner or the system cannot do it.
    if (owner != nullptr && owner->IsOpen()) h = backend::CreateStreamOf(owner->handle, streamName);
    if (h == InvalidHandle) h = ActiveFileOps().create(narrow, wide);
  }
  if (AdoptCreated(h, narrow, wide)) return true;
  Errors().record(CreateError);
  Errors().createError(narrow);
  return false;
}

// The stored names are those of the file to be replaced, while the handle belongs to a new file in
// the same folder. The old file is not touched until CommitReplacement.
bool DiskFile::CreateReplacement(const char* narrow, const WideChar* wide) {
  ForgetReplacement();
  handle = InvalidHandle;
  createdHere = true;
  ResetReadAhead();
  StoreNames(narrow, wide);
  if (!NamesFit(narrow, wide)) return false;
  char newNarrow[NameSize];
  WideChar newWide[NameSize];
  for (int number = 0; number < kReplacementNames; number++) {
    if (!ReplacementNames(number, newNarrow, newWide)) return false;
    const WideChar* wideOrNone = newWide[0] != 0 ? newWide : nullptr;
    handle = ActiveFileOps().createNew(newNarrow, wideOrNone);
    if (handle != InvalidHandle) {
      replacement = Replacement::Pending;
      replacementNumber = number;
      tableSlot = EnterInTable(this, tableSlot);
      return true;
    }
    // Only a name that is taken is tried again under the next number.
    if (!Exists(newNarrow, wideOrNone)) return false;
  }
  return false;
}

// Builds the new file's names from the stored ones, so only the number has to be remembered. For
// "out/data.bin" and number 3 the result is "out/~vok3.tmp". An empty wide result tells the caller
// that there is no wide name.
bool DiskFile::ReplacementNames(int number, char* narrow, WideChar* wide) const {
  char part[16];
  FormatText(part, sizeof part, "~vok%d.tmp", number);
  const size_t partLength = std::strlen(part);
  const size_t folder = static_cast<size_t>(NamePartOf(narrowName) - narrowName);
  if (folder + partLength >= NameSize) return false;
  std::memcpy(narrow, narrowName, folder);
  std::memcpy(narrow + folder, part, partLength + 1);
  wide[0] = 0;
  if (wideName[0] == 0) return true;
  const size_t wideFolder = static_cast<size_t>(NamePartOf(wideName) - wideName);
  if (wideFolder + partLength >= NameSize) return false;
  std::memcpy(wide, wideName, wideFolder * sizeof(WideChar));
  for (size_t i = 0; i <= partLength; i++) wide[wideFolder + i] = static_cast<WideChar>(part[i]);
  return true;
}

// When the removal fails the state stays Pending, so a later call can try again. GivenUp is kept
// apart from None: CommitReplacement then fails, and CloseAndRemove knows that the stored names
// are the old file's.
bool DiskFile::DropReplacement() {
  char newNarrow[NameSize];
  WideChar newWide[NameSize];
  if (ReplacementNames(replacementNumber, newNarrow, newWide) &&
      !RemoveFile(newNarrow, newWide[0] != 0 ? newWide : nullptr))
    return false;
  replacement = Replacement::GivenUp;
  return true;
}

void DiskFile::ForgetReplacement() {
  if (ReplacementPending()) DropReplacement();
  // Set even when the removal failed, because the object is about to take other names.
  replacement = Replacement::None;
}

// Succeeds at once for a file that is no replacement, so callers need not tell the two apart. A
// replacement must be closed first; if the exchange fails, the new file is dropped and the old one
// stays.
bool DiskFile::CommitReplacement() {
  if (replacement == Replacement::None) return true;
  if (!ReplacementPending() || handle != InvalidHandle) return false;
  char newNarrow[NameSize];
  WideChar newWide[NameSize];
  if (ReplacementNames(replacementNumber, newNarrow, newWide) &&
      ActiveFileOps().replace(newNarrow, newWide[0] != 0 ? newWide : nullptr, narrowName,
                              wideName[0] != 0 ? wideName : nullptr)) {
    replacement = Replacement::None;
    return true;
  }
  DropReplacement();
  return false;
}

bool DiskFile::Close() {
  ResetReadAhead();
  if (handle == InvalidHandle) {
    // Counted even when nothing was open; PositionSaver compares this count.
    timesClosed++;
    return true;
  }
  const bool closed = ActiveFileOps().close(handle);
  if (closed || closingAll == 0) RemoveFromTable(this, tableSlot);
  // Cleared before the error is reported, since the report may end the run and the destructor
  // would otherwise close the same handle again.
  handle = InvalidHandle;
  // The data of a replacement whose close failed are not to be trusted: the
  // new file goes, the old one stays.
  if (!closed && ReplacementPending()) DropReplacement();
  if (!closed && reportErrors) Errors().closeError(narrowName);
  timesClosed++;
  return closed;
}

bool DiskFile::CloseAndRemove() {
  // The stored names of a replacement are the old file's, which stays.
  if (handle != InvalidHandle) Close();
  if (replacement != Replacement::None) return !ReplacementPending() || DropReplacement();
  // A cut name could be another file's, so nothing is deleted by it.
  if (!deleteOnAbort || namesCut) return false;
  return RemoveFile(narrowName, wideName);
}

// Moves only the system position; callers with a buffer must adjust aheadStart themselves. Returns
// 0 at the end of the file and -1 on failure.
int DiskFile::ReadDirect(void* buffer, int count) {
  uint32_t done = 0;
  if (ActiveFileOps().read(handle, buffer, static_cast<uint32_t>(count), &done))
    return static_cast<int>(done);
  // Character devices and pipes may refuse large reads; try once with less.
  if (count > 20000 && IsCharDeviceOrPipe()) {
    done = 0;
    if (ActiveFileOps().read(handle, buffer, 20000, &done)) return static_cast<int>(done);
  }
  if (reportErrors) Errors().readError(narrowName);
  return -1;
}

bool DiskFile::UseReadAhead(int size) {
  if (ahead != nullptr) return true;
  // Buffering may start in the middle of a file, so the current position is asked for while there
  // is still no buffer. It is stored after ResetReadAhead, which would set it to 0. A false result
  // leaves reading unbuffered.
  int64_t position = 0;
  if (size <= 0 || (IsOpen() && !TellSilently(position))) return false;
  ahead = static_cast<uint8_t*>(Allocate(static_cast<size_t>(size)));
  if (ahead == nullptr) return false;
  aheadSize = size;
  ResetReadAhead();
  aheadStart = position;
  return true;
}

void DiskFile::ResetReadAhead() {
  aheadStart = 0;
  aheadFill = 0;
  aheadPos = 0;
  knownLength = -1;
}

bool DiskFile::DropReadAhead() {
  if (ahead == nullptr || !IsOpen()) return true;
  const int64_t logical = aheadStart + aheadPos;
  // With a start of 0, 4096 bytes filled and 100 of them used, the system stands at 4096 and must
  // go back to 100. With the buffer used up, both positions agree and no seek is needed.
  if (aheadPos != aheadFill) {
    int64_t position = 0;
    if (!ActiveFileOps().seek(handle, logical, SeekBegin, &position)) return false;
  }
  aheadStart = logical;
  aheadFill = 0;
  aheadPos = 0;
  return true;
}

// Writing, or changing the length, ends the read-ahead for good: the buffer
// would otherwise have to follow every change.
bool DiskFile::EndReadAhead() {
  if (ahead == nullptr) return true;
  const bool placed = DropReadAhead();
  FreeBlock(ahead);
  ahead = nullptr;
  knownLength = -1;
  return placed;
}

// With a 4096-byte buffer holding 1000 unread bytes, a read of 5000 copies those 1000, refills
// because the remaining 4000 are fewer than 4096, and copies on. A failure after some bytes were
// delivered returns their count, not -1.
int DiskFile::Read(void* buffer, int count) {
  if (ahead == nullptr || handle == InvalidHandle) return ReadDirect(buffer, count);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int total = 0;
  while (count > 0) {
    const int available = aheadFill - aheadPos;
    if (available > 0) {
      const int n = count < available ? count : available;
      std::memcpy(out + total, ahead + aheadPos, static_cast<size_t>(n));
      aheadPos += n;
      total += n;
      count -= n;
      continue;
    }
    // The buffer is used up: the system position is the logical one.
    aheadStart += aheadFill;
    aheadFill = 0;
    aheadPos = 0;
    if (count >= aheadSize) {
      // A large read goes straight to the caller's buffer.
      const int got = ReadDirect(out + total, count);
      if (got < 0) return total > 0 ? total : -1;
      aheadStart += got;
      total += got;
      break;
    }
    const int got = ReadDirect(ahead, aheadSize);
    if (got < 0) return total > 0 ? total : -1;
    if (got == 0) break;
    aheadFill = got;
  }
  return total;
}

// Returns 0 at the end of the file and on failure too, so a caller cannot tell these from a zero
// byte.
uint8_t DiskFile::ReadOneByte() {
  uint8_t byte = 0;
  if (Read(&byte, 1) != 1) return 0;
  return byte;
}

void DiskFile::Write(const void* buffer, int count) {
  if (count == 0) return;
  // This puts the system position back to the logical one; otherwise the data would land behind
  // bytes that were read ahead but not yet consumed.
  if (!EndReadAhead() && reportErrors) Errors().seekError(narrowName);
  for (;;) {
    uint32_t done = 0;
    if (ActiveFileOps().write(handle, buffer, static_cast<uint32_t>(count), &done)) return;
    if (!reportErrors) return;
    if (!Errors().askRetryWrite(narrowName)) Errors().writeError(narrowName);
    // Retry the whole block after stepping back over what the failed call wrote.
    if (done > 0 && done < static_cast<uint32_t>(count)) {
      // If 300 of 1000 bytes went out, the position moves back by 300 and the whole block is
      // written over them.
      const int64_t position = Tell();
      Seek(position - done, SeekBegin);
    }
  }
}

// Returns true on a closed file without doing anything.
bool DiskFile::SeekSilently(int64_t offset, SeekOrigin origin) {
  if (handle == InvalidHandle) return true;
  if (ahead != nullptr) {
    int64_t target = offset;
    if (origin == SeekCurrent) {
      target += aheadStart + aheadPos;
    } else if (origin == SeekEnd) {
      const int64_t length = QueryLength();
      if (length < 0) return false;
      target += length;
    }
    // Inside the buffer only aheadPos moves. The end counts as inside: with a start of 4096 and
    // 1000 bytes filled, target 5096 empties the buffer and the next Read refills it.
    if (target >= aheadStart && target <= aheadStart + aheadFill) {
      aheadPos = static_cast<int>(target - aheadStart);
      return true;
    }
    int64_t position = 0;
    if (target < 0 || !ActiveFileOps().seek(handle, target, SeekBegin, &position)) return false;
    aheadStart = position;
    aheadFill = 0;
    aheadPos = 0;
    return true;
  }
  // A negative relative offset is turned into an absolute one: -10 from the end of a 100-byte file
  // becomes 90 from the beginning.
  if (offset < 0 && origin != SeekBegin) {
    int64_t base = 0;
    if (origin == SeekCurrent) {
      if (!TellSilently(base)) return false;
    } else {
      base = QueryLength();
      if (base < 0) return false;
    }
    offset += base;
    origin = SeekBegin;
  }
  int64_t position = 0;
  return ActiveFileOps().seek(handle, offset, origin, &position);
}

bool DiskFile::Seek(int64_t offset, SeekOrigin origin) {
  if (SeekSilently(offset, origin)) return true;
  if (reportErrors) Errors().seekError(narrowName);
  return false;
}

bool DiskFile::TellSilently(int64_t& position) {
  if (ahead != nullptr && handle != InvalidHandle) {
    position = aheadStart + aheadPos;
    return true;
  }
  return ActiveFileOps().seek(handle, 0, SeekCurrent, &position);
}

int64_t DiskFile::Tell() {
  int64_t position = 0;
  if (TellSilently(position)) return position;
  if (reportErrors) Errors().seekError(narrowName);
  return -1;
}

int64_t DiskFile::QueryLength() {
  if (ahead != nullptr && handle != InvalidHandle) {
    // The length can be remembered because every write or length change through this object ends
    // the read-ahead and clears it.
    if (knownLength >= 0) return knownLength;
    int64_t end = 0;
    int64_t back = 0;
    if (!ActiveFileOps().seek(handle, 0, SeekEnd, &end) ||
        !ActiveFileOps().seek(handle, aheadStart + aheadFill, SeekBegin, &back)) {
      if (reportErrors) Errors().seekError(narrowName);
      return -1;
    }
    knownLength = end;
    return end;
  }
  // Puts the position back on return, after Tell has already produced the length.
  PositionSaver saver(*this);
  Seek(0, SeekEnd);
  return Tell();
}

bool DiskFile::SetEndAtPosition() { return EndReadAhead() && ActiveFileOps().setEnd(handle); }

// Leaves the position at 0, so it belongs before the first write.
void DiskFile::PresetLength(int64_t size) {
  if (!EndReadAhead()) return;
  if (!SeekSilently(size, SeekBegin)) return;
  SetEndAtPosition();
  Seek(0, SeekBegin);
}

bool DiskFile::ApplyTimes(const ArchiveTime* modified, const ArchiveTime* created,
                          const ArchiveTime* accessed) {
  // The order differs from this method's own parameters, and as all three have the same type the
  // compiler would not notice a swap.
  const SystemTimes times(created, accessed, modified);
  return ActiveFileOps().setTimes(handle, times.created, times.accessed, times.modified);
}

// Goes by the stored names, not the handle; while a replacement is pending, these still mean the
// old file.
bool DiskFile::ApplyAttributes(uint32_t attributes) {
  return WriteAttributes(narrowName, wideName, attributes);
}

bool DiskFile::IsCharDeviceOrPipe() {
  if (handle == InvalidHandle) return false;
  const SystemFileType type = ActiveFileOps().fileType(handle);
  return type == FileTypeChar || type == FileTypePipe;
}

bool CloseAllFiles() {
  // While this is above 0, a file that fails to close keeps its slot and is still counted by
  // OpenFileCount.
  closingAll++;
  bool all = true;
  for (DiskFile*& slot : openFiles) {
    DiskFile* file = slot;
    if (file == nullptr) continue;
    // Stays off for these files afterwards, so neither this close nor later use reports errors.
    file->reportErrors = false;
    const bool done = file->createdHere ? file->CloseAndRemove() : file->Close();
    if (done)
      slot = nullptr;
    else
      all = false;
  }
  closingAll--;
  return all;
}

// Counts table entries, so a file that found no free slot is missing from the result.
int OpenFileCount() {
  int count = 0;
  for (DiskFile* slot : openFiles) count += slot != nullptr;
  return count;
}

PositionSaver::PositionSaver(DiskFile& file)
    : file(file), position(file.Tell()), timesClosed(file.timesClosed) {}

PositionSaver::~PositionSaver() noexcept(false) {
  // After a close the handle may belong to another file, where the saved position means nothing,
  // so the seek is skipped.
  if (file.timesClosed == timesClosed) file.Seek(position, SeekBegin);
}

}  // namespace voksfx
