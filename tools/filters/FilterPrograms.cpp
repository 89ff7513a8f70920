#include "tools/filters/FilterPrograms.hpp"

#include <cstdio>
#include <cstdlib>

#include "tools/filters/FilterAssembler.hpp"

namespace voksfx {

namespace {

constexpr uint32_t R0 = 0, R1 = 1, R2 = 2, R3 = 3, R4 = 4, R5 = 5, R6 = 6;

// x86 call (and jump) translation. p in R0 walks the block; after an opcode
// byte the 32-bit operand at p is turned back from an absolute address:
// a negative a with a + offset >= 0 gets 0x1000000 added (by raising its top
// byte), a below 0x1000000 loses the offset p + R6.
FilterAssembler X86Program(bool jumpsToo) {
  FilterAssembler a;
  auto loop = a.label(), negative = a.label(), next = a.label(), done = a.label();
  a.emit(kOpCmp, Reg(R4), Reg(R3));  // blocks of 0x3C000 and more stay as they are
  a.jump(kOpJae, done);
  a.emit(kOpSub, Reg(R4), Imm(4));  // R4 = last p that still has four bytes after it
  a.jump(kOpJbe, done);
  a.bind(loop);
  a.emit(kOpCmp, Reg(R0), Reg(R4));
  a.jump(kOpJae, done);
  a.emit(kOpMovzx, Reg(R1), Mem(R0));
  a.emit(kOpInc, Reg(R0));
  if (jumpsToo) {
    a.emit(kOpSub, Reg(R1), Imm(0xE8));
    a.emit(kOpCmp, Reg(R1), Imm(1));
    a.jump(kOpJa, loop);
  } else {
    a.emit(kOpCmp, Reg(R1), Imm(0xE8));
    a.jump(kOpJnz, loop);
  }
  a.emit(kOpMov, Reg(R3), Reg(R0));  // offset
  a.emit(kOpAdd, Reg(R3), Reg(R6));
  a.emit(kOpTest, Mem(R0), Mem(R0));
  a.jump(kOpJs, negative);
  a.emitByte(kOpCmp, Mem(R0, 3), Imm(0));  // 0 <= a < 0x1000000: top byte 0
  a.jump(kOpJnz, next);
  a.emit(kOpSub, Mem(R0), Reg(R3));
  a.jump(kOpJmp, next);
  a.bind(negative);
  a.emit(kOpAdd, Reg(R3), Mem(R0));
  a.jump(kOpJs, next);
  a.emitByte(kOpInc, Mem(R0, 3));  // a + 0x1000000
  a.bind(next);
  a.emit(kOpAdd, Reg(R0), Imm(4));
  a.jump(kOpJmp, loop);
  a.bind(done);
  a.emit(kOpRet);
  return a;
}

// Delta: the block holds each channel's byte differences in turn; the result
// is written interleaved after the input. R0 channels (at most the block
// length), R1 input position, R2 channel, R3 output position, R5 running byte.
FilterAssembler DeltaProgram() {
  FilterAssembler a;
  auto clamped = a.label(), channel = a.label(), byte = a.label(), nextChannel = a.label(),
       done = a.label();
  a.emit(kOpMov, Mem(R3, 0x20), Reg(R4));  // the result follows the input
  a.emit(kOpShr, Reg(R3), Imm(1));         // 0x1E000
  a.emit(kOpCmp, Reg(R4), Reg(R3));
  a.jump(kOpJae, done);
  a.emit(kOpMov, Reg(R6), Reg(R4));
  a.emit(kOpAdd, Reg(R6), Reg(R4));  // end of the output
  a.emit(kOpCmp, Reg(R0), Reg(R4));
  a.jump(kOpJbe, clamped);
  a.emit(kOpMov, Reg(R0), Reg(R4));
  a.bind(clamped);
  a.emit(kOpXor, Reg(R1), Reg(R1));
  a.emit(kOpXor, Reg(R2), Reg(R2));
  a.bind(channel);
  a.emit(kOpCmp, Reg(R2), Reg(R0));
  a.jump(kOpJae, done);
  a.emit(kOpMov, Reg(R3), Reg(R4));
  a.emit(kOpAdd, Reg(R3), Reg(R2));
  a.emit(kOpXor, Reg(R5), Reg(R5));
  a.bind(byte);
  a.emit(kOpCmp, Reg(R3), Reg(R6));
  a.jump(kOpJae, nextChannel);
  a.emitByte(kOpSub, Reg(R5), Mem(R1));
  a.emit(kOpInc, Reg(R1));
  a.emitByte(kOpMov, Mem(R3), Reg(R5));
  a.emit(kOpAdd, Reg(R3), Reg(R0));
  a.jump(kOpJmp, byte);
  a.bind(nextChannel);
  a.emit(kOpInc, Reg(R2));
  a.jump(kOpJmp, channel);
  a.bind(done);
  a.emit(kOpRet);
  return a;
}

// Replaces register r with its absolute value (signed).
void Absolute(FilterAssembler& a, uint32_t r) {
  auto positive = a.label();
  a.emit(kOpTest, Reg(r), Reg(r));
  a.jump(kOpJns, positive);
  a.emit(kOpNeg, Reg(r));
  a.bind(positive);
}

// RGB image: per colour, each byte is predicted from its left neighbour and
// the two above it (the one with the smallest distance to left + above -
// above-left), then green is added back to red and blue. Output after the
// input; R2 walks the output addresses, R5 the input, R6 holds the left byte.
FilterAssembler RgbProgram() {
  FilterAssembler a;
  auto colour = a.label(), pixel = a.label(), noAbove = a.label(), notLeft = a.label(),
       useUpperLeft = a.label(), predicted = a.label(), combine = a.label(), nextColour = a.label(),
       green = a.label(), done = a.label();
  a.emit(kOpMov, Mem(R3, 0x20), Reg(R4));
  a.emit(kOpShr, Reg(R3), Imm(1));
  a.emit(kOpCmp, Reg(R4), Reg(R3));
  a.jump(kOpJae, done);
  a.emit(kOpSub, Reg(R0), Imm(3));  // row width
  a.emit(kOpPush, Reg(R1));         // red position, for the last pass
  a.emit(kOpXor, Reg(R5), Reg(R5));
  a.emit(kOpXor, Reg(R1), Reg(R1));  // colour
  a.bind(colour);
  a.emit(kOpCmp, Reg(R1), Imm(3));
  a.jump(kOpJae, green);
  a.emit(kOpMov, Reg(R2), Reg(R1));
  a.emit(kOpAdd, Reg(R2), Reg(R4));
  a.emit(kOpXor, Reg(R6), Reg(R6));
  a.bind(pixel);
  a.emit(kOpMov, Reg(R3), Reg(R2));
  a.emit(kOpSub, Reg(R3), Reg(R4));  // i
  a.emit(kOpCmp, Reg(R3), Reg(R4));
  a.jump(kOpJae, nextColour);
  a.emit(kOpSub, Reg(R3), Reg(R0));
  a.emit(kOpSub, Reg(R3), Imm(3));  // i - width - 3
  a.jump(kOpJs, noAbove);
  a.emit(kOpAdd, Reg(R3), Reg(R4));  // address of the byte above-left
  a.emit(kOpPusha);
  a.emit(kOpMovzx, Reg(R0), Mem(R3, 3));  // above
  a.emit(kOpMovzx, Reg(R1), Mem(R3));     // above-left
  a.emit(kOpMov, Reg(R4), Reg(R0));
  a.emit(kOpSub, Reg(R4), Reg(R1));  // above - above-left: distance from left
  a.emit(kOpMov, Reg(R5), Reg(R6));
  a.emit(kOpSub, Reg(R5), Reg(R1));  // left - above-left: distance from above
  a.emit(kOpMov, Reg(R3), Reg(R4));
  a.emit(kOpAdd, Reg(R3), Reg(R5));  // distance from above-left
  Absolute(a, R4);
  Absolute(a, R5);
  Absolute(a, R3);
  a.emit(kOpCmp, Reg(R4), Reg(R5));
  a.jump(kOpJa, notLeft);
  a.emit(kOpCmp, Reg(R4), Reg(R3));
  a.jump(kOpJa, notLeft);
  a.emitByte(kOpMov, Mem(R2), Reg(R6));
  a.jump(kOpJmp, predicted);
  a.bind(notLeft);
  a.emit(kOpCmp, Reg(R5), Reg(R3));
  a.jump(kOpJa, useUpperLeft);
  a.emitByte(kOpMov, Mem(R2), Reg(R0));
  a.jump(kOpJmp, predicted);
  a.bind(useUpperLeft);
  a.emitByte(kOpMov, Mem(R2), Reg(R1));
  a.bind(predicted);
  a.emit(kOpPopa);
  a.emit(kOpMovzx, Reg(R6), Mem(R2));
  a.jump(kOpJmp, combine);
  a.bind(noAbove);
  a.bind(combine);
  a.emitByte(kOpSub, Reg(R6), Mem(R5));
  a.emit(kOpInc, Reg(R5));
  a.emitByte(kOpMov, Mem(R2), Reg(R6));
  a.emit(kOpAdd, Reg(R2), Imm(3));
  a.jump(kOpJmp, pixel);
  a.bind(nextColour);
  a.emit(kOpInc, Reg(R1));
  a.jump(kOpJmp, colour);
  a.bind(green);
  a.emit(kOpPop, Reg(R1));
  auto greenLoop = a.label();
  a.bind(greenLoop);
  a.emit(kOpCmp, Reg(R1), Reg(R4));  // red positions beyond the block do nothing
  a.jump(kOpJae, done);
  a.emit(kOpMov, Reg(R2), Reg(R1));
  a.emit(kOpAdd, Reg(R2), Imm(2));
  a.emit(kOpCmp, Reg(R2), Reg(R4));
  a.jump(kOpJae, done);
  a.emit(kOpMov, Reg(R3), Reg(R1));
  a.emit(kOpAdd, Reg(R3), Reg(R4));
  a.emit(kOpMovzx, Reg(R0), Mem(R3, 1));
  a.emitByte(kOpAdd, Mem(R3), Reg(R0));
  a.emitByte(kOpAdd, Mem(R3, 2), Reg(R0));
  a.emit(kOpAdd, Reg(R1), Imm(3));
  a.jump(kOpJmp, greenLoop);
  a.bind(done);
  a.emit(kOpRet);
  return a;
}

// Audio: per channel, each sample is predicted from the previous sample and
// three weighted differences; the weights follow whichever of seven error
// sums is smallest every 32 samples. The channel state lives in the global
// area after the fixed part (offsets from R3 = 0x3C000).
FilterAssembler AudioProgram() {
  enum : uint32_t {
    kChannel = 0x40,
    kPrevByte = 0x44,
    kPrevDelta = 0x48,
    kD1 = 0x4C,
    kD2 = 0x50,
    kD3 = 0x54,
    kK1 = 0x58,
    kK2 = 0x5C,
    kK3 = 0x60,
    kE0 = 0x64,
    kE1 = 0x68,
    kCount = 0x80,
    kStateEnd = 0x84,
  };
  FilterAssembler a;
  auto clamped = a.label(), channel = a.label(), zero = a.label(), sample = a.label(),
       errors = a.label(), minimum = a.label(), notLess = a.label(), clearErrors = a.label(),
       increase = a.label(), adapted = a.label(), nextChannel = a.label(), done = a.label();
  a.emit(kOpMov, Mem(R3, 0x20), Reg(R4));
  a.emit(kOpMov, Reg(R5), Reg(R3));
  a.emit(kOpShr, Reg(R5), Imm(1));
  a.emit(kOpCmp, Reg(R4), Reg(R5));
  a.jump(kOpJae, done);
  a.emit(kOpCmp, Reg(R0), Reg(R4));
  a.jump(kOpJbe, clamped);
  a.emit(kOpMov, Reg(R0), Reg(R4));
  a.bind(clamped);
  a.emit(kOpXor, Reg(R2), Reg(R2));  // input position
  a.emit(kOpMov, Mem(R3, kChannel), Imm(0));
  a.bind(channel);
  a.emit(kOpMov, Reg(R1), Mem(R3, kChannel));
  a.emit(kOpCmp, Reg(R1), Reg(R0));
  a.jump(kOpJae, done);
  a.emit(kOpAdd, Reg(R1), Reg(R4));  // output address
  a.emit(kOpMov, Reg(R5), Reg(R3));
  a.emit(kOpAdd, Reg(R5), Imm(kPrevByte));
  a.emit(kOpMov, Reg(R6), Reg(R3));
  a.emit(kOpAdd, Reg(R6), Imm(kStateEnd));
  a.bind(zero);
  a.emit(kOpMov, Mem(R5), Imm(0));
  a.emit(kOpAdd, Reg(R5), Imm(4));
  a.emit(kOpCmp, Reg(R5), Reg(R6));
  a.jump(kOpJb, zero);
  a.bind(sample);
  a.emit(kOpMov, Reg(R5), Reg(R1));
  a.emit(kOpSub, Reg(R5), Reg(R4));
  a.emit(kOpCmp, Reg(R5), Reg(R4));
  a.jump(kOpJae, nextChannel);
  a.emit(kOpMov, Reg(R5), Mem(R3, kD2));
  a.emit(kOpMov, Mem(R3, kD3), Reg(R5));
  a.emit(kOpMov, Reg(R5), Mem(R3, kPrevDelta));
  a.emit(kOpMov, Reg(R6), Reg(R5));
  a.emit(kOpSub, Reg(R5), Mem(R3, kD1));
  a.emit(kOpMov, Mem(R3, kD2), Reg(R5));
  a.emit(kOpMov, Mem(R3, kD1), Reg(R6));
  a.emit(kOpMov, Reg(R5), Mem(R3, kPrevByte));
  a.emit(kOpShl, Reg(R5), Imm(3));
  for (uint32_t k = 0; k < 3; k++) {
    a.emit(kOpMov, Reg(R6), Mem(R3, kK1 + 4 * k));
    a.emit(kOpMul, Reg(R6), Mem(R3, kD1 + 4 * k));
    a.emit(kOpAdd, Reg(R5), Reg(R6));
  }
  a.emit(kOpShr, Reg(R5), Imm(3));
  a.emit(kOpAnd, Reg(R5), Imm(0xFF));  // prediction
  a.emit(kOpMovzx, Reg(R6), Mem(R2));
  a.emit(kOpInc, Reg(R2));
  a.emit(kOpSub, Reg(R5), Reg(R6));  // the sample
  a.emitByte(kOpMov, Mem(R1), Reg(R5));
  a.emit(kOpMovsx, Reg(R6), Reg(R6));
  a.emit(kOpShl, Reg(R6), Imm(3));  // the input as a signed difference, times 8
  a.emit(kOpPush, Reg(R6));
  a.emit(kOpMov, Reg(R6), Reg(R5));
  a.emit(kOpSub, Reg(R6), Mem(R3, kPrevByte));
  a.emit(kOpMovsx, Reg(R6), Reg(R6));
  a.emit(kOpMov, Mem(R3, kPrevDelta), Reg(R6));
  a.emit(kOpMov, Mem(R3, kPrevByte), Reg(R5));
  a.emit(kOpPop, Reg(R6));
  a.emit(kOpPusha);
  a.emit(kOpMov, Reg(R5), Reg(R6));
  Absolute(a, R5);
  a.emit(kOpAdd, Mem(R3, kE0), Reg(R5));
  a.emit(kOpMov, Reg(R0), Reg(R3));
  a.emit(kOpAdd, Reg(R0), Imm(kD1));
  a.emit(kOpMov, Reg(R1), Reg(R3));
  a.emit(kOpAdd, Reg(R1), Imm(kE1));
  a.emit(kOpMov, Reg(R2), Imm(3));
  a.bind(errors);  // e(2k-1) += |D - dk|, e(2k) += |D + dk|
  a.emit(kOpMov, Reg(R5), Reg(R6));
  a.emit(kOpSub, Reg(R5), Mem(R0));
  Absolute(a, R5);
  a.emit(kOpAdd, Mem(R1), Reg(R5));
  a.emit(kOpMov, Reg(R5), Reg(R6));
  a.emit(kOpAdd, Reg(R5), Mem(R0));
  Absolute(a, R5);
  a.emit(kOpAdd, Mem(R1, 4), Reg(R5));
  a.emit(kOpAdd, Reg(R0), Imm(4));
  a.emit(kOpAdd, Reg(R1), Imm(8));
  a.emit(kOpDec, Reg(R2));
  a.jump(kOpJnz, errors);
  a.emit(kOpMov, Reg(R5), Mem(R3, kCount));
  a.emit(kOpInc, Mem(R3, kCount));
  a.emit(kOpAnd, Reg(R5), Imm(0x1F));
  a.jump(kOpJnz, adapted);
  a.emit(kOpMov, Reg(R0), Reg(R3));
  a.emit(kOpAdd, Reg(R0), Imm(kE0));
  a.emit(kOpMov, Reg(R1), Mem(R0));  // smallest sum so far
  a.emit(kOpXor, Reg(R2), Reg(R2));  // and its number
  a.emit(kOpMov, Reg(R4), Imm(1));
  a.bind(minimum);
  a.emit(kOpAdd, Reg(R0), Imm(4));
  a.emit(kOpCmp, Mem(R0), Reg(R1));
  a.jump(kOpJae, notLess);
  a.emit(kOpMov, Reg(R1), Mem(R0));
  a.emit(kOpMov, Reg(R2), Reg(R4));
  a.bind(notLess);
  a.emit(kOpInc, Reg(R4));
  a.emit(kOpCmp, Reg(R4), Imm(7));
  a.jump(kOpJb, minimum);
  a.emit(kOpMov, Reg(R0), Reg(R3));
  a.emit(kOpAdd, Reg(R0), Imm(kE0));
  a.emit(kOpMov, Reg(R4), Imm(7));
  a.bind(clearErrors);
  a.emit(kOpMov, Mem(R0), Imm(0));
  a.emit(kOpAdd, Reg(R0), Imm(4));
  a.emit(kOpDec, Reg(R4));
  a.jump(kOpJnz, clearErrors);
  a.emit(kOpTest, Reg(R2), Reg(R2));
  a.jump(kOpJz, adapted);
  a.emit(kOpMov, Reg(R0), Reg(R2));  // weight (number - 1) / 2; odd numbers lower it
  a.emit(kOpDec, Reg(R0));
  a.emit(kOpShr, Reg(R0), Imm(1));
  a.emit(kOpShl, Reg(R0), Imm(2));
  a.emit(kOpAdd, Reg(R0), Reg(R3));
  a.emit(kOpAdd, Reg(R0), Imm(kK1));
  a.emit(kOpTest, Reg(R2), Imm(1));
  a.jump(kOpJz, increase);
  a.emit(kOpMov, Reg(R1), Mem(R0));
  a.emit(kOpAdd, Reg(R1), Imm(16));
  a.jump(kOpJs, adapted);  // lowered only while it is at least -16
  a.emit(kOpDec, Mem(R0));
  a.jump(kOpJmp, adapted);
  a.bind(increase);
  a.emit(kOpMov, Reg(R1), Mem(R0));
  a.emit(kOpSub, Reg(R1), Imm(16));
  a.jump(kOpJns, adapted);  // raised only while it is below 16
  a.emit(kOpInc, Mem(R0));
  a.bind(adapted);
  a.emit(kOpPopa);
  a.emit(kOpAdd, Reg(R1), Reg(R0));
  a.jump(kOpJmp, sample);
  a.bind(nextChannel);
  a.emit(kOpInc, Mem(R3, kChannel));
  a.jump(kOpJmp, channel);
  a.bind(done);
  a.emit(kOpRet);
  return a;
}

struct BuiltinTarget {
  size_t length;
  uint32_t crc;
};

FilterAssembler Build(FilterKind kind) {
  switch (kind) {
    case FilterKind::E8:
      return X86Program(false);
    case FilterKind::E8E9:
      return X86Program(true);
    case FilterKind::Delta:
      return DeltaProgram();
    case FilterKind::Rgb:
      return RgbProgram();
    case FilterKind::Audio:
      break;
  }
  return AudioProgram();
}

// Length and CRC-32 of the built-in filter each program implements.
bool TargetOf(FilterKind kind, BuiltinTarget& t) {
  switch (kind) {
    case FilterKind::E8:
      t = {53, 0xAD576887u};
      return true;
    case FilterKind::E8E9:
      t = {57, 0x3CD7E57Eu};
      return true;
    case FilterKind::Delta:
      t = {29, 0x0E06077Du};
      return true;
    case FilterKind::Rgb:
      t = {149, 0x1C2C5DC8u};
      return true;
    case FilterKind::Audio:
      t = {216, 0xBC85E701u};
      return true;
  }
  return false;
}

std::vector<uint8_t> MakeCode(FilterKind kind) {
  FilterAssembler a = Build(kind);
  BuiltinTarget t;
  std::vector<uint8_t> code;
  if (TargetOf(kind, t) && a.finishAs(t.length, t.crc, code)) return code;
  return a.finish();
}

}  // namespace

const std::vector<uint8_t>& FilterProgramCode(FilterKind kind) {
  static std::vector<uint8_t> cache[5];
  std::vector<uint8_t>& code = cache[int(kind)];
  if (code.empty()) code = MakeCode(kind);
  return code;
}

std::vector<uint8_t> FilterProgramPlainCode(FilterKind kind) { return Build(kind).finish(); }

}  // namespace voksfx
