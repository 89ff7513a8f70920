#include <windows.h>

#include "platform/Memory.hpp"

namespace voksfx {
namespace {

void* HeapAllocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void* HeapAllocateZeroed(size_t bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}
void* HeapReallocate(void* block, size_t bytes) {
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}

// Large pages need a privilege an installer does not hold; committed pages
// from the system are zero-filled.
void* CommitLarge(size_t bytes) {
  return VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

}  // namespace

const HeapOps& SystemHeapOps() {
  static const HeapOps ops = {HeapAllocate, HeapAllocateZeroed, HeapReallocate, CommitLarge};
  return ops;
}

void FreeBlock(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void FreeLarge(void* block, size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

int FormatTextV(char* destination, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  // The system formatter fills at most 1024 bytes, its terminator included;
  // the length is taken from the text, whatever the call returns at that limit.
  char text[1025];
  text[1024] = 0;
  if (wvsprintfA(text, format, args) < 0) text[0] = 0;
  int n = static_cast<int>(TextLength(text));
  if (n > 1023) n = 1023;
  if (static_cast<size_t>(n) >= size) n = static_cast<int>(size) - 1;
  CopyBytes(destination, text, static_cast<size_t>(n));
  destination[n] = 0;
  return n;
}

}  // namespace voksfx
