#pragma once
// The limits and switches that differ between builds, all in this one place.
//
// The fuzz build (CMake option VOKSFX_FUZZ, which defines VOKSFX_FUZZ_LIMITS)
// runs the product's code over millions of small, damaged inputs in one
// process. Work that only a real archive needs is cut there to what a fuzz
// input can stand for, buffers are kept from one input to the next, and a few
// checks stand in for the sanitizer where it is switched off. The fuzz build
// is never shipped: every other build has the product's values below, and
// the code that uses a switch is compiled out where it is off.

#include <cstdint>

namespace voksfx::build {

#ifdef VOKSFX_FUZZ_LIMITS
inline constexpr bool kFuzzLimits = true;
#else
inline constexpr bool kFuzzLimits = false;
#endif

// Rounds of the key derivation (crypt/ArchiveCipher). A fuzz input never
// holds a header encrypted with the right key, so the full count would only
// make every encrypted input slow; fewer rounds run the same steps.
inline constexpr uint32_t kKeyDerivationRounds = kFuzzLimits ? 0x40 * 16 : 0x40000;

// The LZ window (unpack/LzTables): how far back matches reach and where
// filter blocks wrap. Fuzz inputs unpack to far less than a full window, and
// a smaller one is cheaper to set up per input and wraps more often.
inline constexpr uint32_t kLzWindowSize = kFuzzLimits ? 0x100000 : 0x400000;

// The LZ decoder flushes its output once at most this many bytes of the
// window are free (unpack/LzDecoder); the target size is only looked at then.
// Fuzz builds flush every 16 KiB as well, so that the target size (cut to
// kEntryOutputLimit) ends a damaged stream's run in time instead of after a
// whole window of output.
inline constexpr uint32_t kLzFlushWhenFree = kFuzzLimits ? kLzWindowSize - 0x4000 : 260;

// Commands a filter program may run on one block (unpack/FilterMachine).
// The fuzz budget still lets real filter loops over a fuzz input's blocks
// finish, without one endless program taking seconds.
inline constexpr int32_t kFilterCommandBudget = kFuzzLimits ? 250000 : 25000000;
// Commands all filter runs of one decoder together may spend: four runs'
// worth. The programs of real streams (the known ones and the packer's own)
// run built in at one command a block; only other programs are interpreted.
inline constexpr int64_t kFilterStreamBudget = int64_t{4} * kFilterCommandBudget;

// Bytes one entry is unpacked to at most (extract/Extractor). A header may
// claim any size, and a few bytes of PPM data can unpack to much: fuzz builds
// stop after what a fuzz input can sensibly stand for (the CRC then fails as
// for any cut file). No limit otherwise.
inline constexpr int64_t kEntryOutputLimit = kFuzzLimits ? int64_t{1} << 18 : INT64_MAX;

// The PPM arena's size in MiB is this mask of the stream's value, plus one
// (unpack/PpmDecoder). Fuzz builds take 1 or 2 MiB, which holds the model of
// any fuzz input until it fills up and restarts, a path worth reaching too.
inline constexpr int kPpmArenaMegabytesMask = kFuzzLimits ? 1 : 0xFF;

// Fuzz entries make their extractor, decoder and filter machine anew for
// every input: the LZ window, the PPM arena's block and the filter memory of
// the last one to go are kept for the next instead of being freed and taken
// again (a fresh block costs its page faults and sanitizer bookkeeping each
// time). The LZ decoder then tells how much of its window was written, so
// that only that part is cleared for the next input.
inline constexpr bool kKeepBuffersAcrossRuns = kFuzzLimits;

// The PPM sources are compiled without the address sanitizer in fuzz builds
// (it knows nothing of the arena's mapped block, and its checks cost half the
// time per symbol): every arena access is checked against the arena's end
// instead.
inline constexpr bool kCheckPpmArenaAccesses = kFuzzLimits;

}  // namespace voksfx::build
