#include <gtest/gtest.h>

#include <random>

#include "unpack/tests/FilterTestSupport.hpp"

namespace voksfx {
namespace {

using test::FilterRun;
constexpr uint32_t C = kFlagCarry, Z = kFlagZero, S = kFlagSign;

TEST(FilterNumbers, ReadsEveryFormAndConsumesItsBits) {
  struct Case {
    uint32_t bits;
    int count;
    uint32_t value;
  } cases[] = {
      {0b000101, 6, 5},
      {0b0110100101, 10, 0xA5},
      {0b01000011111111, 14, 0xFFFFFFFF},  // 01 0000 then 0xFF
      {0b01000000000000, 14, 0xFFFFFF00},
      {(0b10u << 16) | 0x1234, 18, 0x1234},
  };
  for (const Case& c : cases) {
    FilterBitWriter w;
    w.put(c.bits, c.count);
    w.put(0xB, 4);  // marker behind the number
    FilterBitInput in(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(in.getNumber(), c.value) << c.count;
    EXPECT_EQ(in.getBits(4), 0xBu) << c.count;
  }
  // The writer picks the shortest form; every value reads back.
  for (uint32_t v : {0u, 15u, 16u, 255u, 256u, 0xFFFFu, 0x10000u, 0xFFFFFEFFu, 0xFFFFFF00u,
                     0xFFFFFFFFu, 0x12345678u}) {
    FilterBitWriter w;
    w.putNumber(v);
    w.put(0xB, 4);
    FilterBitInput in(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(in.getNumber(), v);
    EXPECT_EQ(in.getBits(4), 0xBu) << v;
  }
  FilterBitWriter w;
  w.put(3, 2);
  w.put(0x1234, 16);
  w.put(0x5678, 16);
  FilterBitInput in(w.bytes().data(), w.bytes().size());
  EXPECT_EQ(in.getNumber(), 0x12345678u);
}

TEST(FilterPrepare, DecodesHandWrittenBytecode) {
  // mov r1, #5 in bits: static-data flag 0, opcode 0000, byte mode 0,
  // register 1 001, immediate 00 with the number 00 0101.
  std::vector<uint8_t> code = {0x03, 0x02, 0x41, 0x40};
  FilterRun f;
  f.load(code);
  // The zero bits left in the last byte read as one more (harmless) mov.
  ASSERT_EQ(f.program.commandCount, 3);
  const FilterCommand& c = f.program.commands->at(0);
  EXPECT_EQ(c.opcode, kOpMov);
  EXPECT_EQ(c.first.kind, FilterOperandKind::Register);
  EXPECT_EQ(c.first.value, 1u);
  EXPECT_EQ(c.second.kind, FilterOperandKind::Immediate);
  EXPECT_EQ(c.second.value, 5u);
  EXPECT_EQ(f.program.commands->at(2).opcode, kOpRet);
  EXPECT_TRUE(f.run({}));
  EXPECT_EQ(f.machine.registers[1], 5u);
}

TEST(FilterPrepare, OperandFormsAndStaticData) {
  FilterAssembler a;
  a.setStaticData({1, 2, 3});
  a.emit(kOpMov, Mem(2, 0x1234), Imm(0x12345678));
  a.emit(kOpMov, MemAt(0x3C040), Mem(5));
  a.emitByte(kOpAdd, Reg(6), Imm(0xAB));
  FilterRun f;
  f.load(a);
  ASSERT_GE(f.program.commandCount, 4);  // zero bits in the last byte may add one
  EXPECT_EQ(f.program.staticData, (std::vector<uint8_t>{1, 2, 3}));
  const auto& c = *f.program.commands;
  EXPECT_EQ(c[0].first.kind, FilterOperandKind::Memory);
  EXPECT_TRUE(c[0].first.hasRegister);
  EXPECT_EQ(c[0].first.value, 2u);
  EXPECT_EQ(c[0].first.base, 0x1234u);
  EXPECT_EQ(c[0].second.value, 0x12345678u);
  EXPECT_FALSE(c[1].first.hasRegister);
  EXPECT_EQ(c[1].first.base, 0x3C040u);
  EXPECT_EQ(c[1].second.value, 5u);
  EXPECT_EQ(c[1].second.base, 0u);
  EXPECT_TRUE(c[2].byteMode);
  EXPECT_EQ(c[2].second.value, 0xABu);
}

TEST(FilterPrepare, JumpOperandsBecomeCommandNumbers) {
  struct Case {
    uint32_t operand, target;
  } cases[] = {{3, 103}, {8, 92}, {20, 112}, {200, 36}, {300, 44}, {15, 99}, {136, uint32_t(-28)}};
  for (const Case& c : cases) {
    FilterAssembler a;
    for (int i = 0; i < 100; i++) a.emit(kOpMov, Reg(0), Reg(0));
    a.jumpRaw(kOpJmp, c.operand);
    FilterRun f;
    f.load(a);
    EXPECT_EQ(f.program.commands->at(100).first.value, c.target) << c.operand;
  }
  FilterAssembler a;
  a.emit(kOpMov, Reg(0), Imm(3));
  a.emit(kOpJmp, Reg(0));  // register operands are not converted
  FilterRun f;
  f.load(a);
  EXPECT_EQ(f.program.commands->at(0).second.value, 3u);
  EXPECT_EQ(f.program.commands->at(1).first.kind, FilterOperandKind::Register);
}

TEST(FilterPrepare, SingleZeroByteAndBadCheckByte) {
  FilterRun f;
  f.load(std::vector<uint8_t>{0});
  ASSERT_EQ(f.program.commandCount, 1);
  EXPECT_EQ(f.program.commands->at(0).opcode, kOpRet);

  // A program that changes the block and its result, with a wrong check
  // byte: no commands but the final return, so the block passes through.
  FilterAssembler a;
  a.emitByte(kOpMov, Mem(0), Imm(0));
  a.emit(kOpMov, MemAt(0x3C020), Imm(1));
  a.emit(kOpMov, MemAt(0x3C01C), Imm(3));
  std::vector<uint8_t> code = a.finish();
  code[0] ^= 1;
  f.load(code);
  EXPECT_EQ(f.program.commandCount, 1);
  std::vector<uint8_t> block = {9, 8, 7, 6, 5};
  EXPECT_TRUE(f.run(block));
  EXPECT_EQ(f.program.resultAddress, 0u);
  EXPECT_EQ(f.result(), block);

  code[0] ^= 1;  // with the right check byte the program runs
  f.load(code);
  EXPECT_TRUE(f.run(block));
  EXPECT_EQ(f.result(), (std::vector<uint8_t>{8, 7, 6}));
}

struct FlagCase {
  uint32_t opcode;
  bool byteMode;
  uint32_t a, b, preset;
  uint32_t wantA, wantFlags;
  uint32_t wantB;
};

TEST(FilterExecute, FlagResultsOfEveryOpcode) {
  const uint32_t K = ~0u;  // b unchanged
  const FlagCase cases[] = {
      {kOpCmp, false, 5, 3, 0, 5, 0, K},
      {kOpCmp, false, 3, 5, 0, 3, S | C, K},
      {kOpCmp, false, 5, 5, C, 5, Z, K},
      {kOpCmp, false, 0x80000000, 1, 0, 0x80000000, 0, K},
      {kOpAdd, false, 0xFFFFFFFF, 1, 0, 0, Z, K},  // a zero result drops the carry
      {kOpAdd, false, 0xFFFFFFFF, 2, 0, 1, C, K},
      {kOpAdd, false, 0x7FFFFFFF, 1, 0, 0x80000000, S, K},
      {kOpAdd, true, 0x12345FF, 1, 0, 0x1234500, 0, K},  // flags of the 32-bit 0x100
      {kOpSub, false, 3, 5, 0, 0xFFFFFFFE, S | C, K},
      {kOpSub, true, 0x1200, 1, 0, 0x12FF, S | C, K},
      {kOpInc, false, 0xFFFFFFFF, 0, C, 0, Z, K},
      {kOpInc, true, 0xFF, 0, 0, 0, 0, K},  // stores 0, zero flag clear
      {kOpDec, false, 0, 0, C, 0xFFFFFFFF, S, K},
      {kOpXor, false, 5, 5, S, 0, Z, K},
      {kOpAnd, false, 0xF0, 0x0F, 0, 0, Z, K},
      {kOpOr, false, 0x80000000, 1, 0, 0x80000001, S, K},
      {kOpTest, false, 6, 3, 0, 6, 0, K},
      {kOpTest, false, 6, 1, C, 6, Z, K},
      {kOpShl, false, 0x80000001, 1, 0, 2, C, K},
      {kOpShl, false, 1, 0, 0, 1, C, K},  // carry from bit 31 of a << 31
      {kOpShl, false, 0x80000000, 1, 0, 0, Z, K},
      {kOpShr, false, 3, 1, 0, 1, C, K},
      {kOpShr, false, 0x80000000, 31, 0, 1, 0, K},
      {kOpSar, false, 0x80000000, 4, 0, 0xF8000000, S, K},
      {kOpSar, false, 0x80000008, 4, 0, 0xF8000000, S | C, K},
      {kOpNeg, false, 1, 0, 0, 0xFFFFFFFF, S | C, K},
      {kOpNeg, false, 0, 0, C, 0, Z, K},
      {kOpAdc, false, 1, 2, C, 4, 0, K},
      {kOpAdc, false, 0xFFFFFFFF, 0, C, 0, Z, K},
      {kOpAdc, false, 5, 0xFFFFFFFF, C, 5, C, K},  // r = a with the carry in
      {kOpAdc, false, 0xFFFFFFFF, 1, 0, 0, Z, K},
      {kOpSbb, false, 5, 3, C, 1, 0, K},
      {kOpSbb, false, 0, 0, C, 0xFFFFFFFF, S | C, K},
      {kOpSbb, false, 5, 0xFFFFFFFF, C, 5, C, K},
      {kOpMul, false, 0x10001, 0x10001, S | C, 0x20001, S | C, K},
      {kOpDiv, false, 7, 2, Z, 3, Z, K},
      {kOpDiv, false, 7, 0, 0, 7, 0, K},
      {kOpNot, true, 0x1234, 0, C, 0x12CB, C, K},
      {kOpMov, true, 0x1234, 0xABCD, 0, 0x12CD, 0, K},
      {kOpMovzx, false, 0xFFFFFFFF, 0x1F0, 0, 0xF0, 0, K},
      {kOpMovsx, false, 0, 0x1F0, 0, 0xFFFFFFF0, 0, K},
      {kOpXchg, false, 1, 2, 0, 2, 0, 1},
      {kOpXchg, true, 0x101, 0x202, 0, 0x102, 0, 0x201},
      {kOpPrint, false, 1, 2, S, 1, S, K},
  };
  for (const FlagCase& c : cases) {
    FilterAssembler a;
    a.emit(kOpPush, Imm(c.preset));
    a.emit(kOpPopf);
    a.emit(kOpMov, Reg(0), Imm(c.a));
    a.emit(kOpMov, Reg(1), Imm(c.b));
    a.emit(c.opcode, Reg(0), Reg(1), c.byteMode);
    a.emit(kOpRet);
    FilterRun f;
    f.load(a);
    ASSERT_TRUE(f.run({}));
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " a " << c.a << " b " << c.b);
    EXPECT_EQ(f.machine.registers[0], c.wantA);
    EXPECT_EQ(f.machine.flags, c.wantFlags);
    EXPECT_EQ(f.machine.registers[1], c.wantB == K ? c.b : c.wantB);
  }
}

TEST(FilterExecute, ConditionalJumps) {
  struct Case {
    uint32_t opcode, flags;
    bool taken;
  } cases[] = {
      {kOpJz, Z, true},   {kOpJz, 0, false}, {kOpJnz, Z, false}, {kOpJnz, C, true},
      {kOpJs, S, true},   {kOpJs, C, false}, {kOpJns, S, false}, {kOpJns, Z, true},
      {kOpJb, C, true},   {kOpJb, Z, false}, {kOpJbe, C, true},  {kOpJbe, Z, true},
      {kOpJbe, S, false}, {kOpJa, 0, true},  {kOpJa, C, false},  {kOpJa, Z, false},
      {kOpJae, 0, true},  {kOpJae, Z, true}, {kOpJae, C, false}, {kOpJmp, C, true},
  };
  for (const Case& c : cases) {
    FilterAssembler a;
    auto target = a.label();
    a.emit(kOpPush, Imm(c.flags));
    a.emit(kOpPopf);
    a.jump(c.opcode, target);
    a.emit(kOpMov, Reg(0), Imm(1));
    a.emit(kOpRet);
    a.bind(target);
    a.emit(kOpMov, Reg(0), Imm(2));
    a.emit(kOpRet);
    FilterRun f;
    f.load(a);
    ASSERT_TRUE(f.run({}));
    EXPECT_EQ(f.machine.registers[0], c.taken ? 2u : 1u) << c.opcode << " " << c.flags;
  }
}

TEST(FilterExecute, CallsAndStackAtItsLimits) {
  {
    FilterAssembler a;
    auto sub = a.label();
    a.jump(kOpCall, sub);
    a.emit(kOpMov, Reg(1), Imm(7));
    a.emit(kOpRet);
    a.bind(sub);
    a.emit(kOpMov, Reg(0), Imm(5));
    a.emit(kOpRet);
    FilterRun f;
    f.load(a);
    ASSERT_TRUE(f.run({}));
    EXPECT_EQ(f.machine.registers[0], 5u);
    EXPECT_EQ(f.machine.registers[1], 7u);
    EXPECT_EQ(f.machine.registers[7], kFilterMemorySize);
  }
  {  // push and pop at the top of the stack
    FilterAssembler a;
    a.emit(kOpPush, Imm(0x11223344));
    a.emit(kOpPop, Reg(2));
    a.emit(kOpRet);
    FilterRun f;
    f.load(a);
    ASSERT_TRUE(f.run({}));
    EXPECT_EQ(f.machine.registers[2], 0x11223344u);
    EXPECT_EQ(FilterLoad32(f.memory(), 0x3FFFC), 0x11223344u);
    EXPECT_EQ(f.machine.registers[7], kFilterMemorySize);
  }
  {  // a push below address 0 wraps to the top of memory
    FilterAssembler a;
    a.emit(kOpMov, Reg(7), Imm(0));
    a.emit(kOpPush, Imm(0xA1B2C3D4));
    a.emit(kOpRet);  // R7 = 0xFFFFFFFC is at or above 0x40000: the run ends
    FilterRun f;
    f.load(a);
    ASSERT_TRUE(f.run({}));
    EXPECT_EQ(f.machine.registers[7], 0xFFFFFFFCu);
    EXPECT_EQ(FilterLoad32(f.memory(), 0x3FFFC), 0xA1B2C3D4u);
  }
  {  // pusha and popa across address 0; the return then reads 0xFFFFFFFF at 8
    FilterAssembler a;
    a.emit(kOpMov, Reg(7), Imm(8));
    a.emit(kOpMov, Reg(0), Imm(0x55));
    a.emit(kOpMov, Reg(6), Imm(0x66));
    a.emit(kOpPusha);
    a.emit(kOpMov, Reg(0), Imm(0));
    a.emit(kOpMov, Reg(6), Imm(0));
    a.emit(kOpPopa);
    a.emit(kOpRet);
    FilterRun f;
    f.load(a);
    std::vector<uint8_t> block(16, 0xFF);
    ASSERT_TRUE(f.run(block));
    EXPECT_EQ(FilterLoad32(f.memory(), 4), 0x55u);        // R0 highest, at R7 - 4
    EXPECT_EQ(FilterLoad32(f.memory(), 0x3FFEC), 0x66u);  // R6 at R7 - 28, wrapped
    EXPECT_EQ(FilterLoad32(f.memory(), 0x3FFE8), 8u);     // R7 itself at R7 - 32
    EXPECT_EQ(f.machine.registers[0], 0x55u);
    EXPECT_EQ(f.machine.registers[6], 0x66u);
    EXPECT_EQ(f.machine.registers[7], 12u);
  }
}

TEST(FilterExecute, AccessesStayInsideMemory) {
  FilterAssembler a;
  a.emit(kOpMov, MemAt(0x3FFFF), Imm(0xAABBCCDD));  // the last address: spare bytes
  a.emit(kOpMov, Reg(0), MemAt(0x3FFFF));
  a.emit(kOpMov, Reg(1), Imm(0xFFFFFFF0));
  a.emitByte(kOpMov, Mem(1, 0x20), Imm(0x99));  // register + base wraps
  a.emit(kOpMov, Reg(2), MemAt(0xFFFFFFFF));    // address taken modulo the memory
  a.emit(kOpRet);
  FilterRun f;
  f.load(a);
  ASSERT_TRUE(f.run(std::vector<uint8_t>(32, 0)));
  EXPECT_EQ(f.machine.registers[0], 0xAABBCCDDu);
  EXPECT_EQ(f.memory()[0x3FFFF], 0xDD);
  EXPECT_EQ(f.memory()[0x10], 0x99);
  EXPECT_EQ(f.machine.registers[2] & 0xFF, 0xDDu);
}

TEST(FilterExecute, EndsAtJumpsBeyondTheCommandsAndAtTheStackTop) {
  FilterAssembler a;
  a.jumpRaw(kOpJmp, 100);  // command 92: past the end
  a.emit(kOpMov, Reg(0), Imm(1));
  FilterRun f;
  f.load(a);
  EXPECT_TRUE(f.run({}));
  EXPECT_EQ(f.machine.registers[0], 0u);

  FilterAssembler b;
  b.emit(kOpRet);  // R7 = 0x40000
  b.emit(kOpMov, Reg(0), Imm(1));
  f.load(b);
  EXPECT_TRUE(f.run({}));
  EXPECT_EQ(f.machine.registers[0], 0u);
}

// n rounds of "dec r0; jnz": each round spends two commands and the taken
// jump checks the budget.
std::vector<uint8_t> CountdownProgram(uint32_t n) {
  FilterAssembler a;
  auto loop = a.label();
  a.emit(kOpMov, Reg(0), Imm(n));
  a.bind(loop);
  a.emit(kOpDec, Reg(0));
  a.jump(kOpJnz, loop);
  a.emit(kOpMov, Reg(1), Imm(1));
  a.emit(kOpRet);
  return a.finish();
}

TEST(FilterExecute, BudgetOfCommands) {
  FilterRun f;
  f.load(CountdownProgram(12500000));
  EXPECT_TRUE(f.run({}));
  EXPECT_EQ(f.machine.registers[1], 1u);

  f.load(CountdownProgram(12500001));
  EXPECT_FALSE(f.run({}));
  EXPECT_EQ(f.machine.registers[1], 0u);
  // The failed program now starts with a return: later uses do nothing.
  EXPECT_EQ(f.program.commands->at(0).opcode, kOpRet);
  EXPECT_TRUE(f.run({}));
  EXPECT_EQ(f.machine.registers[0], 0u);

  FilterAssembler forever;
  auto loop = forever.label();
  forever.bind(loop);
  forever.jump(kOpJmp, loop);
  f.load(forever);
  EXPECT_FALSE(f.run({1, 2, 3}));
  EXPECT_EQ(f.result(), (std::vector<uint8_t>{1, 2, 3}));  // memory as it stands
}

// All runs of a machine together spend no more than its allowance (the
// whole stream's): once it is spent, a run fails before its first command
// and its block passes unchanged, however small each run's own share was.
TEST(FilterExecute, TheStreamsAllowanceBoundsAllRunsTogether) {
  FilterRun f;
  f.machine.commandBudget = 300000;
  f.machine.commandAllowance = 1000000;
  FilterAssembler forever;
  auto loop = forever.label();
  forever.bind(loop);
  forever.jump(kOpJmp, loop);
  int64_t spent = 0;
  for (int run = 0; run < 10; run++) {
    f.load(forever);  // a filter of its own each time: its first run is not a return yet
    EXPECT_FALSE(f.run({4, 5, 6}));
    EXPECT_EQ(f.result(), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_LE(f.machine.lastRunCommands, 300000);
    spent += f.machine.lastRunCommands;
  }
  EXPECT_EQ(spent, 1000000);
  EXPECT_EQ(f.machine.commandAllowance, 0);
  EXPECT_EQ(f.machine.lastRunCommands, 0);

  // The real figures: four runs' budget for the whole stream.
  FilterMachine fresh;
  EXPECT_EQ(fresh.commandAllowance, int64_t{4} * fresh.commandBudget);
}

TEST(FilterExecute, GlobalZerosAndStaticDataFillTheGlobalArea) {
  FilterRun f;
  FilterAssembler a;
  a.emit(kOpRet);
  a.setStaticData({1, 2, 3});
  f.load(a);
  f.machine.ensureMemory();
  std::memset(f.memory() + kFilterGlobalAddress, 0xEE, kFilterGlobalSize);
  f.program.globalData.assign(kFilterFixedGlobalSize, 0);
  f.program.globalData.push_back(9);
  f.program.globalZeros = 100;
  EXPECT_TRUE(f.machine.execute(f.program));
  const uint8_t* area = f.memory() + kFilterGlobalAddress;
  EXPECT_EQ(area[64], 9);
  for (int i = 65; i < 165; i++) EXPECT_EQ(area[i], 0) << i;
  EXPECT_EQ(area[165], 1);
  EXPECT_EQ(area[167], 3);
  EXPECT_EQ(area[168], 0xEE);

  // Zeros that reach the end of the area leave no room for static data.
  std::memset(f.memory() + kFilterGlobalAddress, 0xEE, kFilterGlobalSize + 4);
  f.program.globalZeros = 60000;
  EXPECT_TRUE(f.machine.execute(f.program));
  EXPECT_EQ(area[kFilterGlobalSize - 1], 0);
  EXPECT_EQ(area[kFilterGlobalSize], 0xEE);
}

TEST(FilterExecute, ResultRuleAndPersistentImmediates) {
  FilterAssembler a;
  a.emit(kOpMov, MemAt(0x3C020), Reg(0));
  a.emit(kOpMov, MemAt(0x3C01C), Reg(1));
  a.emit(kOpRet);
  FilterRun f;
  f.load(a);
  ASSERT_TRUE(f.run({}, {0x10, 0x20}));
  EXPECT_EQ(f.program.resultAddress, 0x10u);
  EXPECT_EQ(f.program.resultSize, 0x20u);
  ASSERT_TRUE(f.run({}, {0x3FFF0, 0x10}));  // would reach the end: nothing
  EXPECT_EQ(f.program.resultAddress, 0u);
  EXPECT_EQ(f.program.resultSize, 0u);
  ASSERT_TRUE(f.run({}, {0x80000010, 0xFFF00008}));  // both taken modulo the memory
  EXPECT_EQ(f.program.resultAddress, 0x10u);
  EXPECT_EQ(f.program.resultSize, 8u);

  FilterAssembler b;
  b.emit(kOpXchg, Reg(0), Imm(7));  // R0 <-> the immediate stored in the command
  b.emit(kOpRet);
  f.load(b);
  ASSERT_TRUE(f.run({}, {0}));
  EXPECT_EQ(f.machine.registers[0], 7u);
  ASSERT_TRUE(f.run({}, {0}));
  EXPECT_EQ(f.machine.registers[0], 0u);  // the first run left 0 in the command
}

TEST(FilterExecute, HostileBytecodeStaysInsideTheMachine) {
  std::mt19937 rng(12345);
  FilterRun f;
  f.machine.commandBudget = 100000;  // endless loops end early here
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> code(1 + rng() % 200);
    for (uint8_t& b : code) b = uint8_t(rng());
    SetFilterCheckByte(code);
    f.load(code);
    std::vector<uint8_t> block(rng() % 64);
    for (uint8_t& b : block) b = uint8_t(rng());
    f.run(block, {uint32_t(rng()), uint32_t(rng()), uint32_t(rng())});
    EXPECT_LT(f.program.resultAddress + f.program.resultSize, kFilterMemorySize);
  }
}

}  // namespace
}  // namespace voksfx
