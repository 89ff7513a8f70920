#include "crypt/Wipe.hpp"

namespace voksfx {

void WipeMemory(void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  // Stores through a volatile pointer are observable behaviour, so none of
  // them may be removed.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (length-- != 0) *p++ = 0;
  // And no later code may be moved before them or assume the old contents.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace voksfx
