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

}  // namespace voksfx
