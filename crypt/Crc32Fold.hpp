#pragma once
// CRC-32 by carry-less multiplication (x86 PCLMULQDQ), used by Crc32.cpp for
// long buffers when the processor has the instruction. It gives exactly the
// register value of the table form.

#include <cstddef>
#include <cstdint>

namespace voksfx::crc32fold {

// True when this build has the code and the processor runs it.
bool Available();
// Below this length the table form is used: the folding needs four groups.
constexpr size_t kMinLength = 64;
// The register update over length bytes.
uint32_t Update(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace voksfx::crc32fold
