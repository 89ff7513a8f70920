#include <cstdlib>

#include "platform/Memory.hpp"

namespace voksfx {

void* Allocate(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void FreeBlock(void* block) { std::free(block); }
void* Reallocate(void* block, size_t bytes) {
  if (block == nullptr) return Allocate(bytes);
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

}  // namespace voksfx
