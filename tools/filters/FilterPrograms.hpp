#pragma once
// Filter programs the packer sends in its streams, written for the filter
// machine with our assembler. The x86 programs carry exactly the length and
// CRC-32 of the matching built-in filter (spare bytes after their final
// return), so decoders take the built-in path; the interpreter computes the
// same result from the same bytecode. The RGB program fits as well; delta and
// audio are longer than their built-in counterparts and run interpreted.
//
// The programs read their parameters from the registers a filter record
// sets up: R4 block length, R6 block position in the output, R3 the global
// area (0x3C000), R0 the channel count (delta, audio) or row width plus 3
// (RGB), R1 the red position (RGB); R0 of the x86 programs and the other
// registers are taken as the records leave them (0).

#include <cstdint>
#include <vector>

namespace voksfx {

enum class FilterKind { E8, E8E9, Delta, Rgb, Audio };

// Bytecode of the program for kind (built once, then cached).
const std::vector<uint8_t>& FilterProgramCode(FilterKind kind);

// The same program without the padding that matches a built-in filter, for
// comparing the interpreter with the built-in path.
std::vector<uint8_t> FilterProgramPlainCode(FilterKind kind);

}  // namespace voksfx
