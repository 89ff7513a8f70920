#pragma once
// The SHA-1 compression on the processor's SHA extensions (x86), used by
// Sha1.cpp when the processor has them. Same contract as the portable one:
// the 64-byte work area is read as big-endian words and left holding
// W(64)..W(79) as native words.

#include <cstdint>

namespace voksfx::sha1ext {

// True when this build has the code and the processor runs it.
bool Available();
void Compress(uint32_t state[5], uint8_t* work);

}  // namespace voksfx::sha1ext
