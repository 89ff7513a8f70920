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

}  // namespace voksfx
