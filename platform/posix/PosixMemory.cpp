#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/Memory.hpp"

namespace voksfx {
namespace {

void* HeapAllocate(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void* HeapAllocateZeroed(size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
void* HeapReallocate(void* block, size_t bytes) {
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

// Large pages are 2 MiB here; only whole aligned 2 MiB stretches can use them.
constexpr size_t kLargePage = size_t{2} << 20;

void* MapLarge(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - kLargePage) return nullptr;
  // Maps a stretch one large page longer and trims it to an aligned start.
  const size_t mapped = bytes + kLargePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  const size_t head = aligned - start;
  if (head > 0) munmap(raw, head);
  const size_t tail = mapped - head - bytes;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

const HeapOps& SystemHeapOps() {
  static const HeapOps ops = {HeapAllocate, HeapAllocateZeroed, HeapReallocate, MapLarge};
  return ops;
}

void FreeBlock(void* block) { std::free(block); }

void FreeLarge(void* block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}

// Formats as the module's formatter does: the same conversions, at most
// 1023 characters.
int FormatTextV(char* destination, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  char text[1024];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) n = 0;
  if (n > 1023) n = 1023;
  if (static_cast<size_t>(n) >= size) n = static_cast<int>(size) - 1;
  CopyBytes(destination, text, static_cast<size_t>(n));
  destination[n] = 0;
  return n;
}

}  // namespace voksfx
