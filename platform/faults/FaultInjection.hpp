#pragma once
// Test and fuzz builds only (library voksfx_faults; the module and the
// headless program never link it): makes the n-th system call of a kind fail
// the way the system would, so that a whole run can be driven through each of
// its failure paths, and serves files from memory so that fuzz inputs need no
// temporary files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileOps.hpp"
#include "platform/Memory.hpp"

namespace voksfx::faults {

enum class FaultKind : int {
  Allocation,  // heap blocks, large blocks and new (std::nothrow)
  Open,        // opening an existing file
  Create,      // creating or truncating a file
  Read,
  Write,     // the write fails with an I/O error and writes nothing
  DiskFull,  // the write stores part of its bytes, then finds the disk full
  Seek,      // moving or telling the position
  Close,     // the handle is released, the call reports failure
  Replace,   // a finished file cannot take the place of the one it replaces
  Count
};
constexpr int FaultKindCount = static_cast<int>(FaultKind::Count);
const char* FaultKindName(FaultKind kind);

// While it exists, the file and heap calls go through counting wrappers
// (around whatever was active when it was made). Only one at a time.
class FaultInjection {
 public:
  FaultInjection();
  ~FaultInjection();
  FaultInjection(const FaultInjection&) = delete;
  FaultInjection& operator=(const FaultInjection&) = delete;

  // The n-th call of kind from now on fails (1 is the next one; 0 never),
  // and so do the `repeats` calls of that kind after it (for DiskFull: the
  // disk stays full for that many further writes; for Create: a folder that
  // refuses new files for that many further tries); then calls go through.
  void failAt(FaultKind kind, int n, int repeats = 0);
  // Calls of kind counted since the injection was made (or last armed).
  int calls(FaultKind kind) const;
  // Whether the armed fault of kind was hit.
  bool fired(FaultKind kind) const;
  // Allocations counted are only those of at least this many bytes (0 all).
  void setMinimumAllocation(size_t bytes);

 private:
  FileOps savedFiles;
  HeapOps savedHeap;
};

// Files held in memory, served through the file-call table. Names are
// compared byte for byte with the narrow name given to Open (or the 16-bit
// name converted). While `createInMemory` is set, every Create makes a
// memory file too (its name kept in createdNames). Other names go to the
// calls that were active when the object was made.
class MemoryFiles {
 public:
  MemoryFiles();
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Serves data (not copied: it must outlive the reads) under name.
  void add(const std::string& name, const uint8_t* data, size_t size);
  void clear();
  // Bytes written to a memory file made by Create; null when none has that name.
  const std::vector<uint8_t>* created(const std::string& name) const;

  bool createInMemory = false;
  std::vector<std::string> createdNames;

 private:
  FileOps saved;
};

}  // namespace voksfx::faults
