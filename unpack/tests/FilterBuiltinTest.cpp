#include <gtest/gtest.h>

#include <random>

#include "unpack/FilterBuiltins.hpp"
#include "unpack/FilterMachine.hpp"

namespace voksfx {
namespace {

// The machine's memory with a block at 0 and the global area as a record
// leaves it; Run calls a built-in filter and returns its result.
struct BuiltinRun {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kFilterMemorySize + 4, 0);
  uint32_t regs[8] = {};

  std::vector<uint8_t> run(int number, const std::vector<uint8_t>& block,
                           std::vector<uint32_t> r = {}) {
    std::copy(block.begin(), block.end(), memory.begin());
    for (int k = 0; k < 8; k++) regs[k] = 0;
    for (size_t k = 0; k < r.size(); k++) regs[k] = r[k];
    regs[3] = kFilterGlobalAddress;
    regs[4] = uint32_t(block.size());
    regs[7] = kFilterMemorySize;
    FilterStore32(memory.data(), kFilterGlobalAddress + kFilterGlobalBlockLength, regs[4]);
    FilterStore32(memory.data(), kFilterGlobalAddress + kFilterGlobalResultAddress, 0);
    RunBuiltinFilter(number, memory.data(), regs);
    uint32_t a = FilterLoad32(memory.data(), kFilterGlobalAddress + kFilterGlobalResultAddress);
    uint32_t s = FilterLoad32(memory.data(), kFilterGlobalAddress + kFilterGlobalBlockLength);
    return std::vector<uint8_t>(memory.begin() + a, memory.begin() + a + s);
  }
};

using Bytes = std::vector<uint8_t>;

TEST(BuiltinFilters, WorkedExamples) {
  struct Case {
    int filter;
    Bytes in;
    uint32_t position;  // R6
    uint32_t r0;
    Bytes out;
  } cases[] = {
      // a call at the very start: a + offset = -4 < 0, nothing is stored
      {kBuiltinE8, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 0, 0, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}},
      // the same bytes at file position 4: a + 0x1000000
      {kBuiltinE8, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 4, 0, {0xE8, 0xFB, 0xFF, 0xFF, 0x00}},
      // absolute 0x10 at operand position 1 becomes relative 0x0F
      {kBuiltinE8, {0xE8, 0x10, 0, 0, 0, 0x90}, 0, 0, {0xE8, 0x0F, 0, 0, 0, 0x90}},
      // an E8 among the last four bytes stays, and so does a block of 4 bytes
      {kBuiltinE8, {0x90, 0x90, 0xE8, 0x10, 0, 0}, 0, 0, {0x90, 0x90, 0xE8, 0x10, 0, 0}},
      {kBuiltinE8, {0xE8, 0x10, 0, 0}, 0, 0, {0xE8, 0x10, 0, 0}},
      // jumps only with filter 2; values from 0x1000000 stay
      {kBuiltinE8, {0xE9, 0x10, 0, 0, 0, 0}, 0, 0, {0xE9, 0x10, 0, 0, 0, 0}},
      {kBuiltinE8E9, {0xE9, 0x10, 0, 0, 0, 0}, 0, 0, {0xE9, 0x0F, 0, 0, 0, 0}},
      {kBuiltinE8E9, {0xE8, 0, 0, 0, 1, 0}, 0, 0, {0xE8, 0, 0, 0, 1, 0}},
      {kBuiltinTextCase, {0x02, 0x61, 0x02, 0x02, 0x7A}, 0, 0, {0x41, 0x02, 0x7A}},
      {kBuiltinDelta, {1, 1, 1}, 0, 1, {0xFF, 0xFE, 0xFD}},
      // two channels: bytes of channel 0 first, interleaved in the output
      {kBuiltinDelta, {1, 1, 2, 2}, 0, 2, {0xFF, 0xFE, 0xFE, 0xFC}},
      {kBuiltinDelta, {}, 0, 1, {}},
  };
  BuiltinRun b;
  for (const Case& c : cases) {
    std::vector<uint32_t> r = {c.r0, 0, 0, 0, 0, 0, c.position};
    EXPECT_EQ(b.run(c.filter, c.in, r), c.out) << c.filter;
  }
}

TEST(BuiltinFilters, ResultsOfDataFiltersFollowTheInput) {
  BuiltinRun b;
  Bytes block(300);
  for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 7);
  for (int f : {kBuiltinDelta, kBuiltinRgb, kBuiltinAudio, kBuiltinTextCase}) {
    b.run(f, block, {3 + 30, 0});
    EXPECT_EQ(FilterLoad32(b.memory.data(), kFilterGlobalAddress + 0x20), 300u) << f;
  }
}

// The x86 filters against the plain byte-by-byte scan, on blocks dense with
// opcode bytes (runs, pairs, neighbours of E8 and E9) of every length near the
// word steps, so that opcodes stand at each position of a word and at the
// block's end.
TEST(BuiltinFilters, X86FiltersMatchAByteScan) {
  auto reference = [](Bytes mem, uint32_t base, bool jumpsToo) {
    const uint32_t size = uint32_t(mem.size());
    for (uint32_t p = 0; p + 4 < size;) {
      uint8_t b = mem[p++];
      if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
      uint32_t v = FilterLoad32(mem.data(), p);
      FilterStore32(mem.data(), p, X86OperandBack(v, p + base));
      p += 4;
    }
    return mem;
  };
  std::mt19937 rng(11);
  const uint8_t alphabet[] = {0xE8, 0xE9, 0xEA, 0xE7, 0x68, 0x00, 0xFF, 0x01};
  BuiltinRun b;
  for (uint32_t size = 0; size < 80; size++) {
    for (int round = 0; round < 40; round++) {
      Bytes block(size);
      for (uint8_t& v : block) v = round % 2 ? alphabet[rng() % 8] : uint8_t(rng());
      const uint32_t base = uint32_t(rng());
      for (bool jumps : {false, true}) {
        std::vector<uint32_t> r = {0, 0, 0, 0, 0, 0, base};
        EXPECT_EQ(b.run(jumps ? kBuiltinE8E9 : kBuiltinE8, block, r), reference(block, base, jumps))
            << "size " << size << " round " << round << " jumps " << jumps;
      }
    }
  }
}

TEST(BuiltinFilters, SizeLimits) {
  BuiltinRun b;
  Bytes exe(kX86FilterLimit, 0x90);
  exe[100] = 0xE8;
  exe[101] = 0x10;
  exe[102] = exe[103] = exe[104] = 0;
  EXPECT_EQ(b.run(kBuiltinE8, exe), exe);
  exe.pop_back();
  EXPECT_NE(b.run(kBuiltinE8, exe), exe);

  Bytes data(kDataFilterLimit, 5);
  for (int f : {kBuiltinDelta, kBuiltinRgb, kBuiltinAudio}) {
    b.memory.assign(b.memory.size(), 0);
    b.run(f, data, {4, 0});
    // result address set, output area untouched
    EXPECT_EQ(FilterLoad32(b.memory.data(), kFilterGlobalAddress + 0x20), kDataFilterLimit);
    EXPECT_EQ(b.memory[kDataFilterLimit], 0) << f;
  }
  EXPECT_EQ(b.run(kBuiltinTextCase, data), data);  // left in place
}

TEST(BuiltinFilters, ItaniumBranchInSlotTwo) {
  // Template 0x10 translates slot 2 only; the slot holds opcode 5 at bit 124
  // and the 20-bit target at bit 100. Bundle number = position / 16.
  Bytes block(32, 0);
  auto setBits = [&](Bytes& b, uint32_t pos, uint32_t n, uint32_t v) {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t bit = pos + i;
      b[bit / 8] = uint8_t((b[bit / 8] & ~(1u << (bit % 8))) | (((v >> i) & 1) << (bit % 8)));
    }
  };
  block[0] = 0x10;
  setBits(block, 124, 4, 5);
  setBits(block, 100, 20, 0x12345);
  Bytes want = block;
  setBits(want, 100, 20, 0x12345 - 3);
  BuiltinRun b;
  EXPECT_EQ(b.run(kBuiltinItanium, block, {0, 0, 0, 0, 0, 0, 3 * 16}), want);
  block[0] = 0x14;  // template without branch slots
  EXPECT_EQ(b.run(kBuiltinItanium, block, {0, 0, 0, 0, 0, 0, 3 * 16}), block);
}

TEST(BuiltinFilters, HostileParametersStayInsideTheirArea) {
  // Row widths below 3 or huge, red positions negative as signed values and
  // channel counts beyond the block: each filter writes only its output area
  // (and the result fields) and ends at once.
  std::mt19937 rng(7);
  Bytes block(999);
  for (uint8_t& v : block) v = uint8_t(rng());
  const uint32_t widths[] = {0, 1, 2, 3, 4, 0x80000000u, 0xFFFFFFFFu, 0x40000u};
  const uint32_t reds[] = {0, 2, 998, 0xFFFFFFFFu, 0x80000000u};
  BuiltinRun b;
  auto check = [&](int f, uint32_t r0, uint32_t r1) {
    b.memory.assign(b.memory.size(), 0xAA);
    b.run(f, block, {r0, r1});
    for (size_t i = 2 * block.size(); i < kFilterGlobalAddress; i++)
      ASSERT_EQ(b.memory[i], 0xAA) << f << " " << r0 << " " << r1 << " at " << i;
  };
  for (uint32_t w : widths)
    for (uint32_t red : reds) check(kBuiltinRgb, w, red);
  for (uint32_t channels : {0u, 1u, 998u, 999u, 1000u, 0xFFFFFFFFu}) {
    check(kBuiltinDelta, channels, 0);
    check(kBuiltinAudio, channels, 0);
  }
  // More channels than bytes behaves as one byte per channel.
  Bytes many = b.run(kBuiltinAudio, block, {0xFFFFFFFFu});
  EXPECT_EQ(many, b.run(kBuiltinAudio, block, {999}));
  many = b.run(kBuiltinDelta, block, {0xFFFFFFFFu});
  EXPECT_EQ(many, b.run(kBuiltinDelta, block, {999}));
}

}  // namespace
}  // namespace voksfx
