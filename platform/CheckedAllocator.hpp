#pragma once
// An allocator for standard containers whose every allocation is checked the
// way GrowableArray checks its growth: memory comes from the process heap, and
// when the heap cannot satisfy a request, or a request is larger than 2 GiB,
// the run ends ("Not enough memory", exit code 8) instead of the container
// throwing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Memory.hpp"

namespace voksfx {

template <typename T>
struct CheckedAllocator {
  using value_type = T;

  CheckedAllocator() = default;
  template <typename U>
  CheckedAllocator(const CheckedAllocator<U>&) {}

  T* allocate(size_t n) {
    // As for GrowableArray, no block may exceed what a 32-bit process can hold.
    if (n > INT32_MAX / sizeof(T)) ReportOutOfMemory();
    void* block = Allocate(n * sizeof(T));
    if (block == nullptr) ReportOutOfMemory();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { FreeBlock(block); }

  template <typename U>
  bool operator==(const CheckedAllocator<U>&) const {
    return true;
  }
};

// Bytes whose amount comes from an archive (comments, sub-block data, the
// memory sink of the data channel).
using ByteBuffer = std::vector<uint8_t, CheckedAllocator<uint8_t>>;

}  // namespace voksfx
