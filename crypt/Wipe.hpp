#pragma once
// Wiping of secrets (passwords, keys, hash states) that the compiler may not
// drop as a dead store, even when the memory is never read again.

#include <cstddef>

namespace voksfx {

// Sets length bytes at data to zero. Null data or a length of 0 does nothing.
void WipeMemory(void* data, size_t length);

// Wipes a whole object or array of plain data.
template <typename T>
inline void WipeObject(T& object) {
  WipeMemory(&object, sizeof(object));
}

}  // namespace voksfx
