#pragma once

#include <cstddef>
#include <cstdint>

namespace voksfx {

// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) register update with no
// inversion of its own: start with 0xFFFFFFFF, invert the result for the CRC.
// Long buffers go through carry-less multiplication when the processor has it.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// The same update by table lookups only (the form every processor runs).
uint32_t Crc32TableUpdate(uint32_t crc, const void* data, size_t length);

// Finished CRC-32 of one buffer (start 0xFFFFFFFF, inverted result).
inline uint32_t Crc32(const void* data, size_t length) {
  return Crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

}  // namespace voksfx
