#include <windows.h>

#include "platform/Memory.hpp"

namespace voksfx {

void* Allocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void FreeBlock(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void* Reallocate(void* block, size_t bytes) {
  if (block == nullptr) return Allocate(bytes);
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}

// Large pages need a privilege an installer does not hold; committed pages
// from the system are zero-filled.
void* AllocateLarge(size_t bytes) {
  return VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLarge(void* block, size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace voksfx
