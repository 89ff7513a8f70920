#pragma once
// Forward transforms of the packer: each turns plain data into the bytes that
// the matching filter turns back into the plain data.

#include <cstdint>

namespace voksfx {

// x86 call (and jump) operands to absolute form, in place. position is where
// the block starts in the output. False when an operand has no stored form
// (the block is then left as it was).
bool ForwardX86(uint8_t* data, uint32_t size, uint32_t position, bool jumpsToo);

// Per channel byte differences, channel after channel, into out (size bytes).
void ForwardDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

// Image rows of rowWidth bytes (at least 3), pixel triples with red at
// position red (0..2): green taken from red and blue, then each colour coded
// against its predicted value, colour after colour, into out.
void ForwardRgb(const uint8_t* in, uint32_t size, uint32_t rowWidth, uint32_t red, uint8_t* out);

// Interleaved audio samples coded against the adaptive predictor, channel
// after channel, into out.
void ForwardAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

}  // namespace voksfx
