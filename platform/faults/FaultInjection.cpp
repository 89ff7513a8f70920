/*
 * Puts two independent layers over the active tables of file and heap operations. One counts calls
 * by kind and makes chosen ones fail with a system error; the other serves named files from memory
 * and can collect created files there. Each layer saves the table it finds, passes on what it does
 * not handle itself and puts the saved table back when destroyed, so layers must go in reverse
 * order of their making. Their working data is global to the process, which allows one live object
 * of each class at a time.
 */
#include "platform/faults/FaultInjection.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Platform.hpp"
#include "platform/Text.hpp"

namespace voksfx::faults {
namespace {

// System error values a failing call leaves behind.
#ifdef _WIN32
constexpr uint32_t kNotFound = 2;      // ERROR_FILE_NOT_FOUND
constexpr uint32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED
constexpr uint32_t kIoError = 1117;    // ERROR_IO_DEVICE
constexpr uint32_t kDiskFull = 112;    // ERROR_DISK_FULL
constexpr uint32_t kBadSeek = 131;     // ERROR_NEGATIVE_SEEK
constexpr uint32_t kExists = 80;       // ERROR_FILE_EXISTS
#else
constexpr uint32_t kNotFound = ENOENT;
constexpr uint32_t kAccessDenied = EACCES;
constexpr uint32_t kIoError = EIO;
constexpr uint32_t kDiskFull = ENOSPC;
constexpr uint32_t kBadSeek = EINVAL;
constexpr uint32_t kExists = EEXIST;
#endif

struct KindState {
  // Starts again at 0 with every failAt, so the first call after it is number 1.
  int calls = 0;
  int failAt = 0;   // 0: never
  int repeats = 0;  // further failing calls after the first
  bool fired = false;
};

// The files and heap tables hold the operations found at construction; the Fault functions forward
// to them, not to the active tables, which would lead back to themselves.
struct State {
  bool active = false;
  KindState kinds[FaultKindCount];
  size_t minimumAllocation = 0;
  FileOps files{};
  HeapOps heap{};
};
State state;

// Counts one call of kind; true when it is the one to fail.
bool Due(FaultKind kind) {
  // The replaced nothrow operators below come through here even when no injection exists; such
  // calls are not counted.
  if (!state.active) return false;
  KindState& k = state.kinds[static_cast<int>(kind)];
  k.calls++;
  // With failAt 3 and repeats 2, call 3 fails here, calls 4 and 5 fail in the branch below, and
  // call 6 goes through.
  if (k.failAt != 0 && k.calls == k.failAt) {
    k.fired = true;
    return true;
  }
  if (k.fired && k.repeats > 0) {
    k.repeats--;
    return true;
  }
  return false;
}

bool AllocationDue(size_t bytes) {
  // The size test comes first, so smaller requests are not even counted and do not shift the
  // number of the call that fails.
  return bytes >= state.minimumAllocation && Due(FaultKind::Allocation);
}

SystemHandle FaultOpen(const char* narrow, const WideChar* wide, bool forUpdate, bool share) {
  if (Due(FaultKind::Open)) {
    SetLastSystemError(kNotFound);
    return InvalidHandle;
  }
  return state.files.open(narrow, wide, forUpdate, share);
}

SystemHandle FaultCreate(const char* narrow, const WideChar* wide) {
  if (Due(FaultKind::Create)) {
    SetLastSystemError(kAccessDenied);
    return InvalidHandle;
  }
  return state.files.create(narrow, wide);
}

SystemHandle FaultCreateNew(const char* narrow, const WideChar* wide) {
  // Shares the Create count with FaultCreate: the numbering runs over both ways of creating a
  // file.
  if (Due(FaultKind::Create)) {
    SetLastSystemError(kAccessDenied);
    return InvalidHandle;
  }
  return state.files.createNew(narrow, wide);
}

bool FaultClose(SystemHandle handle) {
  // Closes before asking whether to fail, so that an injected failure leaks no handle.
  const bool closed = state.files.close(handle);
  if (Due(FaultKind::Close)) {
    // The handle is gone all the same, as after a failed close on the system.
    SetLastSystemError(kIoError);
    return false;
  }
  return closed;
}

bool FaultRead(SystemHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  if (Due(FaultKind::Read)) {
    *done = 0;
    SetLastSystemError(kIoError);
    return false;
  }
  return state.files.read(handle, buffer, count, done);
}

bool FaultWrite(SystemHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  // Asked before DiskFull, so a write that fails here is missing from the DiskFull count.
  if (Due(FaultKind::Write)) {
    *done = 0;
    SetLastSystemError(kIoError);
    return false;
  }
  // Counted apart from Write so that each sweep has its own numbering.
  const bool full = Due(FaultKind::DiskFull);
  if (full) {
    // Part of the block lands on the disk before the space runs out.
    uint32_t written = 0;
    // A block of 9 bytes leaves 4 on the disk and reports 4 in done; a block of 1 byte leaves
    // none. The error is set only afterwards because this real write may change it.
    if (count > 1) state.files.write(handle, buffer, count / 2, &written);
    *done = written;
    SetLastSystemError(kDiskFull);
    return false;
  }
  return state.files.write(handle, buffer, count, done);
}

bool FaultReplace(const char* fromNarrow, const WideChar* fromWide, const char* toNarrow,
                  const WideChar* toWide) {
  if (Due(FaultKind::Replace)) {
    // As for an old file that is in use: both stay as they are.
    SetLastSystemError(kAccessDenied);
    return false;
  }
  return state.files.replace(fromNarrow, fromWide, toNarrow, toWide);
}

bool FaultSeek(SystemHandle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  if (Due(FaultKind::Seek)) {
    SetLastSystemError(kBadSeek);
    return false;
  }
  return state.files.seek(handle, offset, origin, position);
}

void* FaultAllocate(size_t bytes) {
  if (AllocationDue(bytes)) return nullptr;
  return state.heap.allocate(bytes);
}
void* FaultAllocateZeroed(size_t bytes) {
  if (AllocationDue(bytes)) return nullptr;
  return state.heap.allocateZeroed(bytes);
}
void* FaultReallocate(void* block, size_t bytes) {
  // The old block is neither freed nor moved, so after a null result it still belongs to the
  // caller, as with realloc.
  if (AllocationDue(bytes)) return nullptr;
  return state.heap.reallocate(block, bytes);
}
void* FaultAllocateLarge(size_t bytes) {
  if (AllocationDue(bytes)) return nullptr;
  return state.heap.allocateLarge(bytes);
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  // Indexed by the value of FaultKind, so the order must follow the enumeration.
  static const char* const names[FaultKindCount] = {
      "allocation", "open", "create", "read", "write", "disk full", "seek", "close", "replace"};
  const int i = static_cast<int>(kind);
  return i >= 0 && i < FaultKindCount ? names[i] : "?";
}

// The active tables are copied before any entry is replaced, and the copies reach state before the
// first Fault function is installed. Entries not replaced here, such as setEnd, keep going
// straight to the earlier operation and cannot be made to fail.
FaultInjection::FaultInjection() : savedFiles(ActiveFileOps()), savedHeap(ActiveHeapOps()) {
  state = State{};
  state.files = savedFiles;
  state.heap = savedHeap;
  FileOps& files = ActiveFileOps();
  files.open = FaultOpen;
  files.create = FaultCreate;
  files.createNew = FaultCreateNew;
  files.close = FaultClose;
  files.read = FaultRead;
  files.write = FaultWrite;
  files.seek = FaultSeek;
  files.replace = FaultReplace;
  HeapOps& heap = ActiveHeapOps();
  heap.allocate = FaultAllocate;
  heap.allocateZeroed = FaultAllocateZeroed;
  heap.reallocate = FaultReallocate;
  heap.allocateLarge = FaultAllocateLarge;
  // Comes last, so that nothing done during the setup is counted.
  state.active = true;
}

FaultInjection::~FaultInjection() {
  // Stops the counting in the nothrow operators too, which restoring the tables does not reach.
  state.active = false;
  ActiveFileOps() = savedFiles;
  ActiveHeapOps() = savedHeap;
}

void FaultInjection::failAt(FaultKind kind, int n, int repeats) {
  KindState& k = state.kinds[static_cast<int>(kind)];
  // Forgets the earlier calls and the fired mark of this kind, so n counts from now on. With n 0
  // the kind only counts.
  k = KindState{};
  k.failAt = n;
  k.repeats = repeats;
}

int FaultInjection::calls(FaultKind kind) const {
  return state.kinds[static_cast<int>(kind)].calls;
}

bool FaultInjection::fired(FaultKind kind) const {
  return state.kinds[static_cast<int>(kind)].fired;
}

void FaultInjection::setMinimumAllocation(size_t bytes) { state.minimumAllocation = bytes; }

// ---- files in memory ----

namespace {

// A memory handle is this base plus an index into memory.open. Find takes lower values,
// InvalidHandle among them, for handles of the next operations.
constexpr SystemHandle kFirstMemoryHandle = 0x40000000;

struct MemoryFile {
  std::string name;
  // Borrowed, not copied: the bytes must outlive the entry and the handles opened on it.
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// One slot per open handle, each with its own position; two handles on the same created file share
// its contents through written.
struct OpenMemoryFile {
  bool used = false;
  const uint8_t* data = nullptr;  // read-only contents, or null for a created file
  size_t size = 0;
  std::vector<uint8_t>* written = nullptr;
  int64_t position = 0;
};

struct MemoryState {
  MemoryFiles* owner = nullptr;
  FileOps next{};
  std::vector<MemoryFile> files;
  // The unique_ptr keeps each byte vector at a fixed address while the outer vector grows; the
  // written pointers of open handles depend on that.
  std::vector<std::pair<std::string, std::unique_ptr<std::vector<uint8_t>>>> createdFiles;
  std::vector<OpenMemoryFile> open;
};
MemoryState memory;

bool NameOf(const char* narrow, const WideChar* wide, std::string& name) {
  // The narrow name wins whenever it is given, even if empty; the 16-bit one is converted only
  // without it. On false the callers pass the request on.
  if (narrow != nullptr) {
    name = narrow;
    return true;
  }
  char converted[NameSize];
  if (wide == nullptr || !ToNarrow(wide, converted, NameSize)) return false;
  name = converted;
  return true;
}

OpenMemoryFile* Find(SystemHandle handle) {
  if (handle < kFirstMemoryHandle) return nullptr;
  const size_t i = static_cast<size_t>(handle - kFirstMemoryHandle);
  // Closed slots give null like foreign handles. The pointer returned below holds only until
  // NewHandle next grows the vector.
  if (i >= memory.open.size() || !memory.open[i].used) return nullptr;
  return &memory.open[i];
}

SystemHandle NewHandle(const OpenMemoryFile& file) {
  // Takes the first free slot, so the value of a closed handle can come back for another file.
  for (size_t i = 0; i < memory.open.size(); i++) {
    if (!memory.open[i].used) {
      memory.open[i] = file;
      return kFirstMemoryHandle + static_cast<SystemHandle>(i);
    }
  }
  memory.open.push_back(file);
  return kFirstMemoryHandle + static_cast<SystemHandle>(memory.open.size() - 1);
}

size_t Length(const OpenMemoryFile& f) { return f.written ? f.written->size() : f.size; }

SystemHandle MemOpen(const char* narrow, const WideChar* wide, bool forUpdate, bool share) {
  std::string name;
  if (NameOf(narrow, wide, name)) {
    for (const MemoryFile& file : memory.files) {
      // Names are compared exactly, with regard to case and without resolving folders.
      if (file.name != name) continue;
      // Files given through add are borrowed constant bytes, so opening them for update is
      // refused.
      if (forUpdate) {
        SetLastSystemError(kAccessDenied);
        return InvalidHandle;
      }
      OpenMemoryFile f;
      f.used = true;
      f.data = file.data;
      f.size = file.size;
      return NewHandle(f);
    }
  }
  return memory.next.open(narrow, wide, forUpdate, share);
}

SystemHandle MemCreate(const char* narrow, const WideChar* wide) {
  std::string name;
  if (!memory.owner->createInMemory || !NameOf(narrow, wide, name))
    return memory.next.create(narrow, wide);
  if (name.empty()) {
    // As on the disk: an empty name names no file.
    SetLastSystemError(kNotFound);
    return InvalidHandle;
  }
  // Recorded at every creation, so a name created twice stands here twice.
  memory.owner->createdNames.push_back(name);
  std::vector<uint8_t>* bytes = nullptr;
  for (auto& [createdName, contents] : memory.createdFiles) {
    if (createdName == name) bytes = contents.get();
  }
  if (bytes == nullptr) {
    memory.createdFiles.emplace_back(name, std::make_unique<std::vector<uint8_t>>());
    bytes = memory.createdFiles.back().second.get();
  }
  // Creating a name again empties the same vector instead of replacing it, so handles still open
  // on it keep a valid pointer.
  bytes->clear();
  OpenMemoryFile f;
  f.used = true;
  f.written = bytes;
  return NewHandle(f);
}

SystemHandle MemCreateNew(const char* narrow, const WideChar* wide) {
  std::string name;
  if (!memory.owner->createInMemory || !NameOf(narrow, wide, name))
    return memory.next.createNew(narrow, wide);
  // A name given or made in memory already is in the way, as on the disk.
  bool taken = false;
  for (const MemoryFile& file : memory.files) taken |= file.name == name;
  // Created names stay taken after their handle is closed, until clear or the destructor drops
  // them.
  for (const auto& created : memory.createdFiles) taken |= created.first == name;
  if (taken) {
    SetLastSystemError(kExists);
    return InvalidHandle;
  }
  return MemCreate(narrow, wide);
}

// Frees only the slot. What was written stays in createdFiles, where created finds it after the
// close.
bool MemClose(SystemHandle handle) {
  OpenMemoryFile* f = Find(handle);
  if (f == nullptr) return memory.next.close(handle);
  *f = OpenMemoryFile{};
  return true;
}

bool MemRead(SystemHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  OpenMemoryFile* f = Find(handle);
  if (f == nullptr) return memory.next.read(handle, buffer, count, done);
  const size_t length = Length(*f);
  const uint8_t* bytes = f->written ? f->written->data() : f->data;
  size_t n = 0;
  // At or past the end the read succeeds with 0 bytes. The test also keeps the subtraction from
  // wrapping. With length 10, position 8 and count 5, n becomes 2 and the position 10.
  if (f->position < static_cast<int64_t>(length)) {
    n = length - static_cast<size_t>(f->position);
    if (n > count) n = count;
    std::memcpy(buffer, bytes + f->position, n);
  }
  f->position += static_cast<int64_t>(n);
  *done = static_cast<uint32_t>(n);
  return true;
}

bool MemWrite(SystemHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  OpenMemoryFile* f = Find(handle);
  if (f == nullptr) return memory.next.write(handle, buffer, count, done);
  *done = 0;
  if (f->written == nullptr) {
    SetLastSystemError(kAccessDenied);
    return false;
  }
  const size_t end = static_cast<size_t>(f->position) + count;
  // Grows the contents but never shortens them. With 4 bytes, position 6 and count 3 the new size
  // is 9, and the skipped bytes 4 and 5 are zero.
  if (f->written->size() < end) f->written->resize(end);
  std::memcpy(f->written->data() + f->position, buffer, count);
  f->position = static_cast<int64_t>(end);
  *done = count;
  return true;
}

bool MemSeek(SystemHandle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  OpenMemoryFile* f = Find(handle);
  if (f == nullptr) return memory.next.seek(handle, offset, origin, position);
  int64_t base = origin == SeekBegin     ? 0
                 : origin == SeekCurrent ? f->position
                                         : static_cast<int64_t>(Length(*f));
  // Positions beyond what a file system holds fail, as they do on disk.
  constexpr int64_t kLimit = int64_t{1} << 44;
  // The offset is bounded before it is added, so the sum cannot overflow. A refused seek leaves
  // both the handle's position and the caller's variable as they were.
  if (offset > kLimit || offset < -kLimit || base + offset < 0 || base + offset > kLimit) {
    SetLastSystemError(kBadSeek);
    return false;
  }
  f->position = base + offset;
  *position = f->position;
  return true;
}

// Cuts a created file at the current position, which itself does not move: 10 bytes with position
// 4 become 4, while with position 20 they stay 10.
bool MemSetEnd(SystemHandle handle) {
  OpenMemoryFile* f = Find(handle);
  if (f == nullptr) return memory.next.setEnd(handle);
  if (f->written == nullptr) return false;
  // A length set ahead of the data is not given memory here: only what is
  // written counts.
  if (static_cast<size_t>(f->position) < f->written->size())
    f->written->resize(static_cast<size_t>(f->position));
  return true;
}

SystemFileType MemFileType(SystemHandle handle) {
  if (Find(handle) == nullptr) return memory.next.fileType(handle);
  return FileTypeDisk;
}

bool MemSetTimes(SystemHandle handle, const SystemFileTime* c, const SystemFileTime* a,
                 const SystemFileTime* m) {
  if (Find(handle) == nullptr) return memory.next.setTimes(handle, c, a, m);
  // Times are accepted and dropped, since nothing in the memory files keeps them.
  return true;
}

}  // namespace

MemoryFiles::MemoryFiles() : saved(ActiveFileOps()) {
  memory.owner = this;
  // With an injection already installed, next leads into it, and only calls passed on from here
  // are counted. An injection installed after this object sees the calls on memory files as well.
  memory.next = saved;
  FileOps& ops = ActiveFileOps();
  ops.open = MemOpen;
  ops.create = MemCreate;
  ops.createNew = MemCreateNew;
  ops.close = MemClose;
  ops.read = MemRead;
  ops.write = MemWrite;
  ops.seek = MemSeek;
  ops.setEnd = MemSetEnd;
  ops.fileType = MemFileType;
  ops.setTimes = MemSetTimes;
}

MemoryFiles::~MemoryFiles() {
  ActiveFileOps() = saved;
  // Frees the created contents and the handle slots, so pointers got from created and handles
  // still open end here.
  memory = MemoryState{};
}

void MemoryFiles::add(const std::string& name, const uint8_t* data, size_t size) {
  for (MemoryFile& file : memory.files) {
    if (file.name == name) {
      // Adding a known name replaces its contents for later opens; handles already open keep the
      // earlier pointer and size, copied when they were opened.
      file.data = data;
      file.size = size;
      return;
    }
  }
  memory.files.push_back(MemoryFile{name, data, size});
}

// Close the handles of created files first: their slots are not reset here and would point to
// freed contents.
void MemoryFiles::clear() {
  memory.files.clear();
  memory.createdFiles.clear();
  createdNames.clear();
}

const std::vector<uint8_t>* MemoryFiles::created(const std::string& name) const {
  for (const auto& [createdName, contents] : memory.createdFiles) {
    // The result is the live vector: later writes show in it, and it lasts until clear or the
    // destructor. A file created but not written gives an empty vector, not null.
    if (createdName == name) return contents.get();
  }
  return nullptr;
}

}  // namespace voksfx::faults

// new (std::nothrow) is how the decoders and the data channel ask for their
// buffers: it fails like the heap calls while an injection is armed. The
// blocks come from the ordinary operator new of the same form, so they are
// released (and checked by the sanitizers) as usual. The win32 build has no
// exceptions to take that form's failure with: there the form is left as
// the runtime has it, and only the heap calls fail.
#ifdef __cpp_exceptions
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  // Uses the same count and minimum size as the heap functions, so one numbering runs over both.
  if (voksfx::faults::AllocationDue(bytes)) return nullptr;
  try {
    return ::operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (voksfx::faults::AllocationDue(bytes)) return nullptr;
  try {
    // The array form is called so that the block matches the delete[] that releases it.
    return ::operator new[](bytes);
  } catch (...) {
    return nullptr;
  }
}
#endif
