/*
 * Decodes filter bytecode into command lists and interprets them on a private memory block with
 * eight registers and a flags word. prepare checks and decodes a program once; setMemory places
 * the data block; execute loads registers and the global area, runs the commands and reads back
 * where the result lies. Programs whose length and CRC are known become one command that calls
 * native code. The memory keeps its contents between runs of one machine, and a command budget
 * bounds how long a program can loop.
 */
#include "unpack/FilterMachine.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "crypt/Crc32.hpp"
#include "platform/BuildLimits.hpp"
#include "platform/Memory.hpp"
#include "unpack/FilterBuiltins.hpp"

namespace voksfx {

namespace {

// Operand count and byte-mode flag of the bytecode opcodes 0..39.
constexpr uint8_t kOperandCounts[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
// A 1 means that one bit follows the opcode and chooses between byte and 32-bit operands. prepare
// reads that bit before the operands, because it also changes how an immediate is coded.
constexpr uint8_t kByteModes[40] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};

// Identifies a known program by the length and CRC of its whole code, checksum byte included;
// number is the value RunBuiltinFilter switches on.
struct BuiltinSignature {
  uint32_t length;
  uint32_t crc;
  int number;
};
constexpr BuiltinSignature kBuiltins[] = {
    {53, 0xAD576887u, kBuiltinE8},
    {57, 0x3CD7E57Eu, kBuiltinE8E9},
    {120, 0x3769893Fu, kBuiltinItanium},
    {29, 0x0E06077Du, kBuiltinDelta},
    {149, 0x1C2C5DC8u, kBuiltinRgb},
    {216, 0xBC85E701u, kBuiltinAudio},
    {40, 0x46B9C560u, kBuiltinTextCase},
    // The packer's own delta and audio programs (tools/filters), longer than
    // the ones above, compute what these built-ins compute: run built in, the
    // streams it writes never spend the interpreter's budget.
    {48, 0x1D7A116Au, kBuiltinDelta},
    {286, 0x9E39EA35u, kBuiltinAudio},
};

// The sign flag is taken straight out of the result, so kFlagSign has to be the result's own sign
// bit. This form leaves carry cleared; inc, dec and the logical commands use it.
inline uint32_t FlagsOf(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }
// A zero result yields the zero flag alone, even if a carry came with it: 0xFFFFFFFF + 1 gives 0
// and no carry flag.
inline uint32_t FlagsOf(uint32_t r, bool carry) {
  return r == 0 ? kFlagZero : ((r & kFlagSign) | (carry ? kFlagCarry : 0u));
}

// The leading bits select the kind: 1 is a register, 00 an immediate, 01 a memory operand. Bits
// must be skipped before getNumber is called, as it reads from the current position.
void DecodeOperand(FilterBitInput& in, bool byteMode, FilterOperand& op) {
  uint32_t v = in.peek16();
  if (v & 0x8000) {
    op.kind = FilterOperandKind::Register;
    op.value = (v >> 12) & 7;
    in.skipBits(4);
  } else if ((v & 0xC000) == 0) {
    op.kind = FilterOperandKind::Immediate;
    if (byteMode) {
      // Two tag bits and eight value bits make the ten consumed here; a byte immediate does not
      // use the variable-length number coding.
      op.value = (v >> 6) & 0xFF;
      in.skipBits(10);
    } else {
      in.skipBits(2);
      op.value = in.getNumber();
    }
  } else {
    op.kind = FilterOperandKind::Memory;
    if ((v & 0x2000) == 0) {  // 010rrr
      op.hasRegister = true;
      op.value = (v >> 10) & 7;
      op.base = 0;
      in.skipBits(6);
    } else if ((v & 0x1000) == 0) {  // 0110rrr + base
      op.hasRegister = true;
      op.value = (v >> 9) & 7;
      in.skipBits(7);
      op.base = in.getNumber();
    } else {  // 0111 + base
      op.hasRegister = false;
      op.value = 0;
      in.skipBits(4);
      op.base = in.getNumber();
    }
  }
}

// Relative forms of an immediate jump target: small values reach nearby
// commands forward and backward, values from 256 name a command directly.
uint32_t JumpTarget(uint32_t value, uint32_t current) {
  // With current = 20, the value 256 names command 0, 3 gives 23, 20 gives 32, 10 gives 14 and 136
  // gives 148 - 256 = -108 in wrapped arithmetic. A target before the first command thus becomes a
  // huge index, which run treats as the end of the program.
  if (value >= 256) return value - 256;
  if (value >= 136)
    value -= 264;
  else if (value >= 16)
    value -= 8;
  else if (value >= 8)
    value -= 16;
  return value + current;
}

}  // namespace

// Opcodes outside the tables count as having no operands, which keeps the lookup inside the array.
int FilterOperandCount(uint32_t opcode) { return opcode < 40 ? kOperandCounts[opcode] : 0; }
bool FilterHasByteMode(uint32_t opcode) { return opcode < 40 && kByteModes[opcode]; }
// prepare uses this to decide which immediates are jump targets that must be turned into command
// indexes.
bool FilterIsJump(uint32_t opcode) {
  return opcode == kOpJz || opcode == kOpJnz || opcode == kOpJmp ||
         (opcode >= kOpJs && opcode <= kOpJae) || opcode == kOpCall;
}

// Returns 0 when nothing matches, so 0 can never be used as the number of a built-in.
int FindBuiltinFilter(size_t length, uint32_t crc) {
  for (const BuiltinSignature& b : kBuiltins)
    if (b.length == length && b.crc == crc) return b.number;
  return 0;
}

void FilterBitInput::assign(const uint8_t* data, size_t count) {
  length = count;
  // The zero padding lets peek16 read three bytes even when it starts at the last byte of data.
  bytes.assign(count + 8, 0);
  if (count) std::memcpy(bytes.data(), data, count);
  bytePos = 0;
  bitPos = 0;
}

uint32_t FilterBitInput::peek16() const {
  if (bytePos >= length) return 0;  // the padding would give zeros as well
  const uint8_t* p = bytes.data() + bytePos;
  // Three bytes are enough because 16 bits starting at bit 7 end within the third. With bitPos 3
  // the shift is 5, which drops the low bits not asked for.
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v >> (8 - bitPos)) & 0xFFFF;
}

// Two tag bits choose the length: 00 has 4 value bits, 01 has 8, 10 has 16 and 11 has 32, the high
// half first.
uint32_t FilterBitInput::getNumber() {
  uint32_t v = peek16();
  switch (v & 0xC000) {
    case 0:
      skipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      // Eight-bit values below 16 would fit the shorter form, so four zero bits after the tag mark
      // small negative numbers instead: a low byte of 0xFE yields 0xFFFFFFFE, or -2.
      if ((v & 0x3C00) == 0) {
        skipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      skipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      skipBits(2);
      return getBits(16);
    default: {
      skipBits(2);
      // The high half is read in its own statement, as the order of two getBits calls within one
      // expression is not fixed.
      uint32_t high = getBits(16);
      return high << 16 | getBits(16);
    }
  }
}

namespace {
// With kKeepBuffersAcrossRuns: the memory of the last machine to go is kept
// here for the next one's first use instead of being freed.
uint8_t* processSpareMemory = nullptr;
}  // namespace

// One block at most is kept as the spare; when the slot is taken, the block is freed.
void FilterMachine::MemoryFree::operator()(uint8_t* p) const {
  if constexpr (build::kKeepBuffersAcrossRuns) {
    if (processSpareMemory == nullptr) {
      processSpareMemory = p;
      return;
    }
  }
  delete[] p;
}

void FilterMachine::ensureMemory() {
  if (memory) return;
  if constexpr (build::kKeepBuffersAcrossRuns) {
    if (processSpareMemory != nullptr) {
      // Ownership moves to the machine, so the slot must be emptied or two machines would share
      // the block.
      memory.reset(processSpareMemory);
      processSpareMemory = nullptr;
    }
  }
  if (!memory) memory.reset(new (std::nothrow) uint8_t[kFilterMemorySize + 4]);
  if (!memory) ReportOutOfMemory();
  // A reused block still holds the data of its last owner, so clearing is needed whichever way the
  // memory was obtained. The four extra bytes take the tail of a 32-bit access at the last
  // address.
  std::memset(memory.get(), 0, kFilterMemorySize + 4);
}

// Data that reaches past the end of the memory is cut off, and an address outside it copies
// nothing.
void FilterMachine::setMemory(uint32_t address, const uint8_t* data, size_t count) {
  ensureMemory();
  if (address >= kFilterMemorySize || count == 0) return;
  uint8_t* to = memory.get() + address;
  if (to == data) return;
  // The source may lie in this same memory, for instance the result of an earlier filter, so the
  // ranges can overlap.
  std::memmove(to, data, std::min<size_t>(count, kFilterMemorySize - address));
}

void FilterMachine::prepare(const uint8_t* code, size_t length, FilterProgram& program,
                            bool recogniseBuiltins) {
  auto commands = SharedRef<FilterCommandList>::make();
  program.staticData.clear();

  // The first byte must equal the XOR of the others. Code that is empty or fails this check gets a
  // list holding just the final return, and so leaves the block as it is.
  uint8_t sum = 0;
  for (size_t i = 1; i < length; i++) sum ^= code[i];
  if (length > 0 && sum == code[0]) {
    int builtin = recogniseBuiltins ? FindBuiltinFilter(length, Crc32(code, length)) : 0;
    if (builtin) {
      FilterCommand c;
      c.opcode = kOpBuiltin;
      c.first.value = uint32_t(builtin);
      commands->push_back(c);
    } else {
      FilterBitInput in(code, length);
      // Most commands take a byte or more of code: one list of that many
      // spares the copies of a growing one.
      commands->reserve(length + 1);
      // Skips the checksum byte; the next bit tells whether static data precedes the commands.
      in.skipBits(8);
      if (in.getBits(1)) {
        // The count is widened before adding 1, as 0xFFFFFFFF would otherwise wrap to 0. The
        // pastEnd test stops a count larger than the code can supply.
        uint64_t count = uint64_t(in.getNumber()) + 1;
        for (uint64_t i = 0; i < count && !in.pastEnd(); i++)
          program.staticData.push_back(uint8_t(in.getBits(8)));
      }
      while (!in.pastEnd()) {
        FilterCommand c;
        uint32_t v = in.peek16();
        if (v & 0x8000) {
          // Long opcodes take six bits with the top one set, so v >> 10 is 32..63 and the opcode
          // 8..39. Short ones take four bits and give 0..7.
          c.opcode = (v >> 10) - 24;
          in.skipBits(6);
        } else {
          c.opcode = v >> 12;
          in.skipBits(4);
        }
        if (FilterHasByteMode(c.opcode)) c.byteMode = in.getBits(1) != 0;
        int operands = FilterOperandCount(c.opcode);
        if (operands > 0) DecodeOperand(in, c.byteMode, c.first);
        if (operands > 1) DecodeOperand(in, c.byteMode, c.second);
        // The command is not in the list yet, so the list's size is its own index. Targets held in
        // registers or memory are not converted; run uses them as absolute indexes.
        if (operands == 1 && FilterIsJump(c.opcode) && c.first.kind == FilterOperandKind::Immediate)
          c.first.value = JumpTarget(c.first.value, uint32_t(commands->size()));
        commands->push_back(c);
      }
    }
  }
  commands->push_back(FilterCommand{});  // the final return
  program.commandCount = int32_t(commands->size());
  program.commands = std::move(commands);
}

// Returns false when the budget runs out. The result address and size are set in either case.
bool FilterMachine::execute(FilterProgram& program) {
  ensureMemory();
  uint8_t* mem = memory.get();
  for (int i = 0; i < 7; i++) registers[i] = program.initialRegisters[i];
  // R7 is the stack pointer and starts just past the memory, which is also how a return recognises
  // an empty stack.
  registers[7] = kFilterMemorySize;
  flags = 0;

  // The global data, the zeros a record claimed beyond the bytes it carried,
  // then the static data, within the global area.
  size_t global = std::min<size_t>(program.globalData.size(), kFilterGlobalSize);
  if (global) std::memcpy(mem + kFilterGlobalAddress, program.globalData.data(), global);
  // Zeros have to be written because the memory may still hold global data of an earlier run. Each
  // of the three parts gets just the room the ones before it left.
  const size_t zeros = std::min<size_t>(program.globalZeros, kFilterGlobalSize - global);
  if (zeros) std::memset(mem + kFilterGlobalAddress + global, 0, zeros);
  global += zeros;
  const std::vector<uint8_t>& staticData =
      program.sharedStaticData != nullptr ? *program.sharedStaticData : program.staticData;
  size_t stat = std::min<size_t>(staticData.size(), kFilterGlobalSize - global);
  if (stat) std::memcpy(mem + kFilterGlobalAddress + global, staticData.data(), stat);

  bool ok = true;
  lastRunCommands = 0;
  if (program.commands && !program.commands->empty()) {
    FilterCommandList& commands = *program.commands;
    int32_t count = std::min<int32_t>(program.commandCount, int32_t(commands.size()));
    if (count > 0) {
      // A run may spend the budget of one run, and no more than the stream
      // has left: with nothing left it fails before its first command.
      const int32_t budget = int32_t(std::min<int64_t>(commandBudget, commandAllowance));
      ok = budget > 0 && run(commands, count, budget);
      commandAllowance -= lastRunCommands;
      // Putting a return at the front makes later runs of this list end at once, so a program that
      // failed does not spend the budget again.
      if (!ok) commands[0] = FilterCommand{};
    }
  }

  uint32_t address =
      FilterLoad32(mem, kFilterGlobalAddress + kFilterGlobalResultAddress) & kFilterMemoryMask;
  uint32_t size =
      FilterLoad32(mem, kFilterGlobalAddress + kFilterGlobalBlockLength) & kFilterMemoryMask;
  // Both values are masked, so their sum cannot overflow. A block that would reach the end of the
  // memory is replaced by an empty one at address 0.
  if (address + size >= kFilterMemorySize) address = size = 0;
  program.resultAddress = address;
  program.resultSize = size;
  return ok;
}

bool FilterMachine::run(FilterCommandList& list, int32_t commandCount, int32_t budget) {
  uint8_t* const mem = memory.get();
  uint32_t* const r = registers;
  FilterCommand* const commands = list.data();
  const uint32_t count = uint32_t(commandCount);
  const int32_t granted = budget;
  uint32_t ip = 0;
  // Every way out says what the run spent.
#define FILTER_END(result)              \
  do {                                  \
    lastRunCommands = granted - budget; \
    return (result);                    \
  } while (0)

  // The sum of register and base wraps around the memory size, so a negative base or a huge
  // register value still lands inside.
  auto address = [&](const FilterOperand& op) {
    return ((op.hasRegister ? r[op.value] : 0) + op.base) & kFilterMemoryMask;
  };
  auto get = [&](const FilterOperand& op, bool byteMode) -> uint32_t {
    switch (op.kind) {
      case FilterOperandKind::Register:
        return byteMode ? (r[op.value] & 0xFF) : r[op.value];
      case FilterOperandKind::Memory: {
        uint32_t a = address(op);
        return byteMode ? mem[a] : FilterLoad32(mem, a);
      }
      default:
        return byteMode ? (op.value & 0xFF) : op.value;
    }
  };
  auto put = [&](FilterOperand& op, bool byteMode, uint32_t v) {
    switch (op.kind) {
      case FilterOperandKind::Register:
        // A byte write replaces the low eight bits and keeps the upper 24 of the register.
        r[op.value] = byteMode ? ((r[op.value] & ~0xFFu) | (v & 0xFF)) : v;
        break;
      case FilterOperandKind::Memory: {
        uint32_t a = address(op);
        if (byteMode)
          mem[a] = uint8_t(v);
        else
          FilterStore32(mem, a, v);
        break;
      }
      default:
        // Writing to an immediate changes the operand in the command list itself, so the new value
        // is seen when the command is reached again, also in a later run.
        op.value = byteMode ? ((op.value & ~0xFFu) | (v & 0xFF)) : v;
        break;
    }
  };

// Moves control to command t: past the last command the run is over, and
// every transfer spends budget so that loops end.
#define FILTER_TRANSFER(target)           \
  do {                                    \
    uint32_t t_ = (target);               \
    if (t_ >= count) FILTER_END(true);    \
    if (--budget <= 0) FILTER_END(false); \
    ip = t_;                              \
    goto next_command;                    \
  } while (0)
// When the condition fails, control drops to the break and continues with the next command.
#define FILTER_JUMP_IF(condition)                        \
  do {                                                   \
    if (condition) FILTER_TRANSFER(get(c.first, false)); \
  } while (0)

  for (;;) {
    // Running off the end of the list counts as a normal finish, like a transfer past it.
    if (ip >= count) FILTER_END(true);
    {
      FilterCommand& c = commands[ip];
      const bool bm = c.byteMode;
      switch (c.opcode) {
        case kOpMov:
          put(c.first, bm, get(c.second, bm));
          break;
        case kOpCmp: {
          uint32_t a = get(c.first, bm), res = a - get(c.second, bm);
          // A difference larger than the minuend shows a borrow: 3 - 5 wraps to 0xFFFFFFFE, which
          // is above 3.
          flags = FlagsOf(res, res > a);
          break;
        }
        case kOpAdd: {
          uint32_t a = get(c.first, bm), res = a + get(c.second, bm);
          flags = FlagsOf(res, res < a);
          put(c.first, bm, res);
          break;
        }
        case kOpSub: {
          uint32_t a = get(c.first, bm), res = a - get(c.second, bm);
          flags = FlagsOf(res, res > a);
          put(c.first, bm, res);
          break;
        }
        case kOpJz:
          FILTER_JUMP_IF(flags & kFlagZero);
          break;
        case kOpJnz:
          FILTER_JUMP_IF(!(flags & kFlagZero));
          break;
        case kOpInc: {
          uint32_t res = get(c.first, bm) + 1;
          flags = FlagsOf(res);
          put(c.first, bm, res);
          break;
        }
        case kOpDec: {
          uint32_t res = get(c.first, bm) - 1;
          flags = FlagsOf(res);
          put(c.first, bm, res);
          break;
        }
        case kOpJmp:
          FILTER_TRANSFER(get(c.first, false));
        case kOpXor: {
          uint32_t res = get(c.first, bm) ^ get(c.second, bm);
          flags = FlagsOf(res);
          put(c.first, bm, res);
          break;
        }
        case kOpAnd: {
          uint32_t res = get(c.first, bm) & get(c.second, bm);
          flags = FlagsOf(res);
          put(c.first, bm, res);
          break;
        }
        case kOpOr: {
          uint32_t res = get(c.first, bm) | get(c.second, bm);
          flags = FlagsOf(res);
          put(c.first, bm, res);
          break;
        }
        case kOpTest:
          flags = FlagsOf(get(c.first, bm) & get(c.second, bm));
          break;
        case kOpJs:
          FILTER_JUMP_IF(flags & kFlagSign);
          break;
        case kOpJns:
          FILTER_JUMP_IF(!(flags & kFlagSign));
          break;
        case kOpJb:
          FILTER_JUMP_IF(flags & kFlagCarry);
          break;
        case kOpJbe:
          FILTER_JUMP_IF(flags & (kFlagCarry | kFlagZero));
          break;
        case kOpJa:
          FILTER_JUMP_IF(!(flags & (kFlagCarry | kFlagZero)));
          break;
        case kOpJae:
          FILTER_JUMP_IF(!(flags & kFlagCarry));
          break;
        case kOpPush:
          r[7] -= 4;
          FilterStore32(mem, r[7], get(c.first, false));
          break;
        case kOpPop: {
          uint32_t v = FilterLoad32(mem, r[7]);
          // The value is stored before R7 moves, so popping into R7 leaves the popped value plus
          // 4.
          put(c.first, false, v);
          r[7] += 4;
          break;
        }
        case kOpCall:
          r[7] -= 4;
          // The return address is a command index, not a byte address.
          FilterStore32(mem, r[7], ip + 1);
          FILTER_TRANSFER(get(c.first, false));
        case kOpRet: {
          // With nothing on the stack, a return ends the program successfully.
          if (r[7] >= kFilterMemorySize) FILTER_END(true);
          uint32_t target = FilterLoad32(mem, r[7]);
          r[7] += 4;
          FILTER_TRANSFER(target);
        }
        case kOpNot:
          put(c.first, bm, ~get(c.first, bm));
          break;
        case kOpShl: {
          uint32_t a = get(c.first, bm), b = get(c.second, bm);
          // The count is masked to 0..31, as a C++ shift by 32 or more is undefined. The carry is
          // the last bit shifted out: 0xC0000000 shifted left by 1 gives 0x80000000 with carry.
          uint32_t res = a << (b & 31);
          flags = FlagsOf(res, ((a << ((b - 1) & 31)) & 0x80000000u) != 0);
          put(c.first, bm, res);
          break;
        }
        case kOpShr: {
          uint32_t a = get(c.first, bm), b = get(c.second, bm);
          uint32_t res = a >> (b & 31);
          flags = FlagsOf(res, ((a >> ((b - 1) & 31)) & 1) != 0);
          put(c.first, bm, res);
          break;
        }
        case kOpSar: {
          uint32_t a = get(c.first, bm), b = get(c.second, bm);
          uint32_t res = uint32_t(int32_t(a) >> (b & 31));
          flags = FlagsOf(res, ((a >> ((b - 1) & 31)) & 1) != 0);
          put(c.first, bm, res);
          break;
        }
        case kOpNeg: {
          uint32_t res = 0u - get(c.first, bm);
          flags = FlagsOf(res, res != 0);
          put(c.first, bm, res);
          break;
        }
        case kOpPusha:
          // R7 itself is stored with its old value, so it must not be lowered until the loop is
          // done.
          for (uint32_t i = 0; i < 8; i++) FilterStore32(mem, r[7] - 4 * (i + 1), r[i]);
          r[7] -= 32;
          break;
        case kOpPopa: {
          // The base is saved first because the loop's first load overwrites R7. The stored R7 is
          // the one from before pusha, so no further adjustment is needed.
          uint32_t base = r[7];
          for (uint32_t i = 0; i < 8; i++) r[7 - i] = FilterLoad32(mem, base + 4 * i);
          break;
        }
        case kOpPushf:
          r[7] -= 4;
          FilterStore32(mem, r[7], flags);
          break;
        case kOpPopf:
          flags = FilterLoad32(mem, r[7]);
          r[7] += 4;
          break;
        case kOpMovzx:
          put(c.first, false, get(c.second, true));
          break;
        case kOpMovsx:
          put(c.first, false, uint32_t(int32_t(int8_t(get(c.second, true)))));
          break;
        case kOpXchg: {
          // Both operands are read before either is written, or the second would get back its own
          // value.
          uint32_t a = get(c.first, bm), b = get(c.second, bm);
          put(c.first, bm, b);
          put(c.second, bm, a);
          break;
        }
        case kOpMul:
          put(c.first, bm, get(c.first, bm) * get(c.second, bm));
          break;
        case kOpDiv: {
          uint32_t b = get(c.second, bm);
          // Division by zero leaves the destination unchanged, and the program goes on.
          if (b != 0) put(c.first, bm, get(c.first, bm) / b);
          break;
        }
        case kOpAdc: {
          // The masked flag is also the number added, which relies on kFlagCarry being 1.
          uint32_t carry = flags & kFlagCarry;
          uint32_t a = get(c.first, bm), res = a + get(c.second, bm) + carry;
          // Equality counts as a carry too: 5 + 0xFFFFFFFF + 1 comes back to 5 although the sum
          // overflowed.
          flags = FlagsOf(res, res < a || (res == a && carry));
          put(c.first, bm, res);
          break;
        }
        case kOpSbb: {
          uint32_t carry = flags & kFlagCarry;
          uint32_t a = get(c.first, bm), res = a - get(c.second, bm) - carry;
          // The borrow mirrors this: 5 - 0xFFFFFFFF - 1 is 5 again, so an equal result with carry
          // set means a borrow.
          flags = FlagsOf(res, res > a || (res == a && carry));
          put(c.first, bm, res);
          break;
        }
        case kOpBuiltin:
          RunBuiltinFilter(int(c.first.value), mem, r);
          break;
        default:  // print and unknown opcodes do nothing
          break;
      }
      // Transfers jump past this line, having paid their own unit. Straight runs of commands do
      // not test the budget, so it may go below zero, but by no more than the list's length.
      --budget;
      ++ip;
    }
  next_command:;
  }
#undef FILTER_JUMP_IF
#undef FILTER_TRANSFER
#undef FILTER_END
}

}  // namespace voksfx
