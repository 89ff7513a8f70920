#pragma once
// SHA-1 (FIPS 180-1), used by the key derivation of the archive cipher.
//
// keepInput true is SHA-1 as published and never writes the caller's data.
// keepInput false is the older variant the archives of version 35 and below
// need: the transform uses the 64 bytes it is given as its work area, so a
// block hashed straight from the caller's buffer is left holding the last 16
// message-schedule words W(64)..W(79) (word j at byte 4j, native order). The
// digest of that one call is the same; data hashed again differs.

#include <cstddef>
#include <cstdint>

namespace voksfx {

// Plain data: a byte copy takes an intermediate digest.
struct Sha1Context {
  uint32_t state[5];      // H0..H4
  uint32_t bitCountLow;   // number of message bits hashed, low half
  uint32_t bitCountHigh;  // high half
  uint8_t buffer[64];     // the part of the message not yet transformed
};

void Sha1Init(Sha1Context& context);
// Adds length bytes. With keepInput false every complete 64-byte block taken
// straight from data is changed in place (see above).
void Sha1Update(Sha1Context& context, uint8_t* data, size_t length, bool keepInput);
// The published form for data that must stay untouched.
void Sha1Update(Sha1Context& context, const uint8_t* data, size_t length);
// Pads, writes H0..H4 as numbers (the published digest is each word most
// significant byte first) and wipes the context.
void Sha1Final(Sha1Context& context, uint32_t digest[5], bool keepInput);
// One compression of a 64-byte block into context.state.
void Sha1Transform(Sha1Context& context, uint8_t block[64], bool keepInput);

// The transform runs on the processor's SHA instructions when it has them;
// both forms give identical results, including what keepInput false leaves
// in the caller's data. Turning them off selects the portable form (tests
// compare the two; benchmarks show both).
bool Sha1UsesShaInstructions();
void Sha1AllowShaInstructions(bool allow);

}  // namespace voksfx
