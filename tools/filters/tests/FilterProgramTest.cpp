/*
 * Checks the filter programs and the forward transforms against the built-in filters. A block is
 * run once through a machine whose command is patched to the built-in filter and once through the
 * program's own bytecode, and both results must agree. Another group applies a forward transform
 * and expects the built-in filter to give the input back. Random data comes from generators with
 * fixed seeds, so a failing case can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "crypt/Crc32.hpp"
#include "tools/filters/FilterPrograms.hpp"
#include "tools/filters/ForwardFilters.hpp"
#include "unpack/FilterBuiltins.hpp"
#include "unpack/tests/FilterTestSupport.hpp"

namespace voksfx {
namespace {

using Bytes = std::vector<uint8_t>;
using test::FilterRun;

int BuiltinOf(FilterKind kind) {
  switch (kind) {
    case FilterKind::E8:
      return kBuiltinE8;
    case FilterKind::E8E9:
      return kBuiltinE8E9;
    case FilterKind::Delta:
      return kBuiltinDelta;
    case FilterKind::Rgb:
      return kBuiltinRgb;
    case FilterKind::Audio:
      return kBuiltinAudio;
  }
  return 0;
}

// The result of the built-in path on a block, through the machine.
Bytes ViaBuiltin(FilterKind kind, const Bytes& block, std::vector<uint32_t> regs) {
  std::vector<uint8_t> code = {0};  // a single command 40 with the filter number
  FilterRun f;
  f.load(code);
  // The loaded byte only provides a command to overwrite; opcode and operand are replaced before
  // the run, so no real program or signature is involved.
  f.program.commands->front().opcode = kOpBuiltin;
  f.program.commands->front().first.value = uint32_t(BuiltinOf(kind));
  f.run(block, regs);
  return f.result();
}

Bytes ViaInterpreter(FilterKind kind, const Bytes& block, std::vector<uint32_t> regs,
                     bool* finished = nullptr) {
  FilterRun f;
  f.load(FilterProgramCode(kind), false);
  bool ok = f.run(block, regs);
  // Passes on what run returned, for callers that must know whether the program reached its end
  // and not only what it left behind.
  if (finished) *finished = ok;
  return f.result();
}

Bytes X86Data(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    // Of 16 draws, 3 give E8, 2 give E9, 2 give FF, 1 gives 00 and 8 a random byte. Opcodes are
    // thus frequent, and many operands get a top byte of 00 or FF, as short forward and backward
    // jumps have.
    uint32_t r = rng() % 16;
    b[i] = r < 3 ? 0xE8 : r < 5 ? 0xE9 : r < 8 ? uint8_t(0xFF * (r & 1)) : uint8_t(rng());
  }
  return b;
}

TEST(FilterPrograms, ProgramsThatFitCarryTheBuiltinSignature) {
  struct Case {
    FilterKind kind;
    size_t length;
    int builtin;
  } cases[] = {{FilterKind::E8, 53, kBuiltinE8},
               {FilterKind::E8E9, 57, kBuiltinE8E9},
               {FilterKind::Rgb, 149, kBuiltinRgb}};
  for (const Case& c : cases) {
    const Bytes& code = FilterProgramCode(c.kind);
    ASSERT_EQ(code.size(), c.length);
    EXPECT_EQ(FindBuiltinFilter(code.size(), Crc32(code.data(), code.size())), c.builtin);
    FilterRun f;
    f.load(code);
    // Two commands in place of the whole program show that the signature was recognised on
    // loading. This is asserted first because the next lines read command 0.
    ASSERT_EQ(f.program.commandCount, 2);
    EXPECT_EQ(f.program.commands->at(0).opcode, kOpBuiltin);
    EXPECT_EQ(f.program.commands->at(0).first.value, uint32_t(c.builtin));
  }
}

// Every program the packer writes is one the decoder runs built in: the
// streams it makes never spend the interpreter's budget. (Changing a
// program means giving the decoder its new length and CRC-32.)
TEST(FilterPrograms, TheDecoderRunsEveryPackerProgramBuiltIn) {
  const struct {
    FilterKind kind;
    int builtin;
  } cases[] = {{FilterKind::E8, kBuiltinE8},
               {FilterKind::E8E9, kBuiltinE8E9},
               {FilterKind::Delta, kBuiltinDelta},
               {FilterKind::Rgb, kBuiltinRgb},
               {FilterKind::Audio, kBuiltinAudio}};
  for (const auto& c : cases) {
    // The lookup sees only length and CRC-32, so a change of a single byte in a program, padding
    // included, makes this fail.
    const Bytes& code = FilterProgramCode(c.kind);
    EXPECT_EQ(FindBuiltinFilter(code.size(), Crc32(code.data(), code.size())), c.builtin)
        << int(c.kind);
  }
}

TEST(FilterPrograms, InterpreterMatchesBuiltinOnX86Code) {
  std::mt19937 rng(99);
  for (FilterKind kind : {FilterKind::E8, FilterKind::E8E9})
    for (size_t n : {0, 1, 4, 5, 6, 9, 300, 4000}) {
      // The last three positions lie 16 bytes before 16 MiB, 2 GiB and 4 GiB, so longer blocks
      // cross those limits while they are converted.
      for (uint32_t pos : {0u, 4u, 1000u, 0x00FFFFF0u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
        Bytes block = X86Data(rng, n);
        // The block position goes in R6; the other registers given here stay 0.
        std::vector<uint32_t> regs = {0, 0, 0, 0, 0, 0, pos};
        Bytes builtin = ViaBuiltin(kind, block, regs);
        ASSERT_EQ(builtin.size(), n);
        EXPECT_EQ(ViaInterpreter(kind, block, regs), builtin)
            << int(kind) << " " << n << " " << pos;
        // Guards against both paths agreeing only because neither changed anything. Short blocks
        // may hold no operand to convert, so they are exempt.
        if (n > 100) {
          EXPECT_NE(builtin, block);
        }
      }
    }
}

TEST(FilterPrograms, InterpreterMatchesBuiltinOnData) {
  std::mt19937 rng(5);
  // For RGB, r0 is the row width plus 3: widths of 12 and 30 are whole pixels, 31 is not, and 3 is
  // a single pixel. The channel counts 5000 and 3000 exceed the largest block of 2500 bytes, so
  // channels there have one byte or none.
  struct Case {
    FilterKind kind;
    uint32_t r0, r1;
  } cases[] = {
      {FilterKind::Delta, 1, 0},    {FilterKind::Delta, 2, 0},    {FilterKind::Delta, 3, 0},
      {FilterKind::Delta, 7, 0},    {FilterKind::Delta, 5000, 0}, {FilterKind::Rgb, 3 + 12, 0},
      {FilterKind::Rgb, 3 + 30, 1}, {FilterKind::Rgb, 3 + 31, 2}, {FilterKind::Rgb, 3 + 3, 0},
      {FilterKind::Audio, 1, 0},    {FilterKind::Audio, 2, 0},    {FilterKind::Audio, 4, 0},
      {FilterKind::Audio, 3000, 0},
  };
  for (const Case& c : cases)
    for (size_t n : {0, 1, 2, 31, 33, 100, 1001, 2500}) {
      Bytes block(n);
      // About one byte in seven is random and the rest are 0 to 4, which mixes quiet stretches
      // with sudden jumps.
      for (uint8_t& v : block) v = uint8_t(rng() % 7 == 0 ? rng() : rng() % 5);
      std::vector<uint32_t> regs = {c.r0, c.r1};
      Bytes builtin = ViaBuiltin(c.kind, block, regs);
      ASSERT_EQ(builtin.size(), n);
      EXPECT_EQ(ViaInterpreter(c.kind, block, regs), builtin)
          << int(c.kind) << " r0 " << c.r0 << " r1 " << c.r1 << " n " << n;
    }
}

// Past 2 GiB some operands have no stored form; the block is then kept.
TEST(ForwardFilters, X86KeepsBlocksItCannotCode) {
  Bytes plain = {0xE8, 0xF0, 0xFF, 0xFF, 0x00, 0x90};  // 0xFFFFF0 at offset 0x80000010
  Bytes coded = plain;
  // The operand starts one byte into the block, at 0x80000010. The forms tried are 0x81000000,
  // 0xFFFFFFF0 and 0x00FFFFF0, and none may convert back to 0x00FFFFF0.
  EXPECT_FALSE(ForwardX86(coded.data(), uint32_t(coded.size()), 0x8000000Fu, false));
  EXPECT_EQ(coded, plain);
}

TEST(FilterPrograms, AudioProgramFitsTheBudgetOnAFullBlock) {
  // The largest block below the limit, as one channel of noise, makes the program do its longest
  // run. The finished flag is checked apart from the bytes, so running out of budget shows up as
  // such.
  Bytes block(kDataFilterLimit - 1);
  std::mt19937 rng(3);
  for (uint8_t& v : block) v = uint8_t(rng());
  bool finished = false;
  Bytes interpreted = ViaInterpreter(FilterKind::Audio, block, {1}, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(interpreted, ViaBuiltin(FilterKind::Audio, block, {1}));
}

// forward then the filter gives the data back
TEST(ForwardFilters, RoundTripThroughTheFilters) {
  std::mt19937 rng(11);
  for (size_t n : {0, 5, 100, 5000, 60000}) {
    for (bool e9 : {false, true})
      for (uint32_t pos : {0u, 77u, 0x00FFFFFAu, 0x7FF00000u, 0xFFFFFFFFu}) {
        Bytes plain = X86Data(rng, n);
        Bytes coded = plain;
        ASSERT_TRUE(ForwardX86(coded.data(), uint32_t(n), pos, e9));
        FilterKind kind = e9 ? FilterKind::E8E9 : FilterKind::E8;
        EXPECT_EQ(ViaBuiltin(kind, coded, {0, 0, 0, 0, 0, 0, pos}), plain) << n << " " << pos;
      }
    if (n > 0x1E000) continue;
    Bytes wave(n);
    for (size_t i = 0; i < n; i++)
      wave[i] = uint8_t(128 + 100 * std::sin(double(i / 4) / 9.0 + double(i % 4)) + rng() % 3);
    // Three channels do not match the data's layout of four: a wrong count may code worse but must
    // still be reversible.
    for (uint32_t channels : {1u, 2u, 4u, 3u}) {
      Bytes coded(n);
      ForwardDelta(wave.data(), uint32_t(n), channels, coded.data());
      EXPECT_EQ(ViaBuiltin(FilterKind::Delta, coded, {channels}), wave);
      ForwardAudio(wave.data(), uint32_t(n), channels, coded.data());
      EXPECT_EQ(ViaBuiltin(FilterKind::Audio, coded, {channels}), wave);
    }
    for (uint32_t width : {3u, 30u, 33u})
      for (uint32_t red : {0u, 1u, 2u}) {
        Bytes coded(n);
        ForwardRgb(wave.data(), uint32_t(n), width, red, coded.data());
        // The filter takes the row width plus 3 in R0, whereas ForwardRgb takes the plain width.
        EXPECT_EQ(ViaBuiltin(FilterKind::Rgb, coded, {width + 3, red}), wave) << width << red;
      }
  }
}

}  // namespace
}  // namespace voksfx
