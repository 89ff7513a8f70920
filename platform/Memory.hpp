#pragma once
// Memory from the process heap, the memory and string primitives, one
// growable array and one list of names.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/Platform.hpp"

namespace voksfx {

// Heap blocks; null when the heap cannot satisfy the request (no message).
void* Allocate(size_t bytes);
// Allocate with every byte 0.
void* AllocateZeroed(size_t bytes);
void FreeBlock(void* block);
// Reallocate a block (Allocate for null); null on failure, the old block then stays valid.
void* Reallocate(void* block, size_t bytes);
// Large zero-filled blocks for data read at random places (the PPM model's
// arena): taken from the system's page allocator and, where the system offers
// it without privileges, backed by large pages, which keeps address
// translation cheap. Null on failure (no message). FreeLarge takes the size
// that was asked for.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block, size_t bytes);

// The system calls behind the allocations above, as a table of functions:
// each backend provides SystemHeapOps(); the allocations call through
// ActiveHeapOps(), which tests may point at wrappers to make them fail.
// Releasing is not in the table: it cannot fail.
struct HeapOps {
  void* (*allocate)(size_t bytes);
  void* (*allocateZeroed)(size_t bytes);
  void* (*reallocate)(void* block, size_t bytes);
  void* (*allocateLarge)(size_t bytes);
};
const HeapOps& SystemHeapOps();
HeapOps& ActiveHeapOps();

// Primitives whose comparisons only tell equal (0) from different.
void FillBytes(void* destination, int value, size_t n);
void CopyBytes(void* destination, const void* source, size_t n);
void MoveBytes(void* destination, const void* source, size_t n);
int CompareBytes(const void* a, const void* b, size_t n);
int CompareText(const char* a, const char* b);
int CompareTextN(const char* a, const char* b, size_t n);
size_t TextLength(const char* s);
const char* FindByte(const char* s, int c);
const char* FindLastByte(const char* s, int c);
const char* FindAnyByte(const char* s, const char* set);
// Copies including the terminator; returns the position of the copied terminator.
char* CopyText(char* destination, const char* source);
// Copies at most n characters, stopping after the terminator; no padding and
// no terminator added when n is reached.
char* CopyTextN(char* destination, const char* source, size_t n);
char* AppendText(char* destination, const char* source);
// Copies at most size - 1 bytes of source and always terminates (size above
// 0); returns destination.
char* CopyTextFit(char* destination, const char* source, size_t size);
int DecimalValue(const char* s);
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// printf-style formatting into a destination of size bytes (the result is
// cut to fit and always terminated); returns the length of the result. The
// system's formatter does the work: the conversions c, d, i, u, x, X and s
// with the flags "-", "0" and "#", widths, precisions and the size prefixes
// h and l; no floating point, no "*", no 64-bit values. Results are at most
// 1023 characters long (the system formatter fills at most 1024 bytes).
int FormatText(char* destination, size_t size, const char* format, ...);
int FormatTextV(char* destination, size_t size, const char* format, va_list args);

// Calls the error reporter's memoryError (ends the run with exit code 8).
[[noreturn]] void ReportOutOfMemory();

template <typename T>
class GrowableArray {
 public:
  GrowableArray() = default;
  ~GrowableArray() { FreeBlock(items); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  // Adds n elements (not initialised); growth by a quarter plus 32. Memory
  // exhaustion ends the run.
  void Grow(int n) {
    const int64_t wanted = static_cast<int64_t>(size) + n;
    if (wanted > INT32_MAX) ReportOutOfMemory();
    size = static_cast<int32_t>(wanted);
    if (capacity >= size) return;
    int64_t newCapacity = static_cast<int64_t>(capacity) + capacity / 4 + 32;
    if (newCapacity < size) newCapacity = size;
    if (newCapacity > INT32_MAX) newCapacity = INT32_MAX;
    void* block = Reallocate(items, static_cast<size_t>(newCapacity) * sizeof(T));
    if (block == nullptr) ReportOutOfMemory();
    items = static_cast<T*>(block);
    capacity = static_cast<int32_t>(newCapacity);
  }
  void Append(const T& value) {
    Grow(1);
    items[size - 1] = value;
  }
  void EmptyArray() {
    FreeBlock(items);
    items = nullptr;
    size = 0;
    capacity = 0;
  }
  T& operator[](int i) { return items[i]; }
  const T& operator[](int i) const { return items[i]; }

  T* items = nullptr;
  int32_t size = 0;
  int32_t capacity = 0;
};

// Names kept back to back in one block, each optionally with a 16-bit form.
class NameList {
 public:
  // Returns the offset of the name in text.
  uint32_t AddName(const char* narrow, const WideChar* wide);
  bool NextName(const char*& narrow, const WideChar*& wide);
  const char* NextNarrowName();
  bool CopyNextName(WideChar* wide, char* narrow, size_t size);
  void RestartReading();
  void ClearAll();

  GrowableArray<char> text;
  uint32_t readOffset = 0;
  GrowableArray<WideChar> wideText;
  uint32_t wideReadOffset = 0;
  GrowableArray<uint32_t> wideIndex;
  uint32_t wideIndexPos = 0;
  int32_t count = 0;
};

}  // namespace voksfx
