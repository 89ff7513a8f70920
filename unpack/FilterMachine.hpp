#pragma once
// The filter machine: prepares filter bytecode carried in the packed stream
// into commands and runs them over a block copied into its own memory. Programs
// that match a known filter by length and CRC-32 run a built-in equivalent.
//
// Every address a program uses is taken modulo the machine's addressable size,
// and the memory carries four spare bytes so that a 32-bit access at the last
// address stays inside. Bytecode is read through a bounded reader, so no input
// makes preparation or execution touch anything outside the machine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/BuildLimits.hpp"
#include "platform/SharedRef.hpp"

namespace voksfx {

constexpr uint32_t kFilterMemorySize = 0x40000;
constexpr uint32_t kFilterMemoryMask = 0x3FFFF;
constexpr uint32_t kFilterGlobalAddress = 0x3C000;
constexpr uint32_t kFilterGlobalSize = 0x2000;
constexpr uint32_t kFilterFixedGlobalSize = 0x40;
constexpr int32_t kFilterCommandBudget = build::kFilterCommandBudget;
constexpr int64_t kFilterStreamBudget = build::kFilterStreamBudget;

// Offsets inside the global area.
constexpr uint32_t kFilterGlobalBlockLength = 0x1C;  // in: block length, out: result size
constexpr uint32_t kFilterGlobalResultAddress = 0x20;
constexpr uint32_t kFilterGlobalProducedLow = 0x24;
constexpr uint32_t kFilterGlobalProducedHigh = 0x28;
constexpr uint32_t kFilterGlobalUseCount = 0x2C;

enum FilterOpcode : uint32_t {
  kOpMov = 0,
  kOpCmp,
  kOpAdd,
  kOpSub,
  kOpJz,
  kOpJnz,
  kOpInc,
  kOpDec,
  kOpJmp,
  kOpXor,
  kOpAnd,
  kOpOr,
  kOpTest,
  kOpJs,
  kOpJns,
  kOpJb,
  kOpJbe,
  kOpJa,
  kOpJae,
  kOpPush,
  kOpPop,
  kOpCall,
  kOpRet,
  kOpNot,
  kOpShl,
  kOpShr,
  kOpSar,
  kOpNeg,
  kOpPusha,
  kOpPopa,
  kOpPushf,
  kOpPopf,
  kOpMovzx,
  kOpMovsx,
  kOpXchg,
  kOpMul,
  kOpDiv,
  kOpAdc,
  kOpSbb,
  kOpPrint,
  kOpBuiltin = 40,
};

// Operand count of each bytecode opcode (0..39) and whether it has a byte mode.
int FilterOperandCount(uint32_t opcode);
bool FilterHasByteMode(uint32_t opcode);
// One-operand commands that move control: jumps and call.
bool FilterIsJump(uint32_t opcode);

constexpr uint32_t kFlagCarry = 1, kFlagZero = 2, kFlagSign = 0x80000000u;

enum class FilterOperandKind : uint8_t { None, Register, Immediate, Memory };

// The fields are ordered so that a command takes 32 bytes: a program holds up
// to two commands per byte of its code.
struct FilterOperand {
  // Register number (Register, and Memory with hasRegister), or the stored
  // value of an immediate; a program may write to an immediate and the new
  // value persists in the command.
  uint32_t value = 0;
  uint32_t base = 0;  // offset of a memory operand
  FilterOperandKind kind = FilterOperandKind::None;
  bool hasRegister = false;  // memory operand addressed through a register
};

struct FilterCommand {
  FilterOperand first;
  FilterOperand second;
  uint32_t opcode = kOpRet;
  bool byteMode = false;
};
static_assert(sizeof(FilterCommand) <= 32);

using FilterCommandList = std::vector<FilterCommand>;

struct FilterProgram {
  // Commands of a defined filter; pending runs share their filter's list.
  SharedRef<FilterCommandList> commands;
  int32_t commandCount = 0;
  std::vector<uint8_t> globalData;
  // Zero bytes that follow globalData: what a record claims beyond the bytes
  // it carries costs no memory.
  uint32_t globalZeros = 0;
  std::vector<uint8_t> staticData;
  // When set, these static data are used instead (pending runs share their
  // filter's).
  const std::vector<uint8_t>* sharedStaticData = nullptr;
  uint32_t initialRegisters[7] = {};
  uint32_t resultAddress = 0;  // offset into the machine's memory
  uint32_t resultSize = 0;
};

// Bit cursor over a private copy of some bytes, most significant bit first.
// Reads past the end yield zero bits, so hostile records cannot reach
// outside the copy; callers compare position() with size() to stop.
class FilterBitInput {
 public:
  FilterBitInput() = default;
  FilterBitInput(const uint8_t* data, size_t length) { assign(data, length); }
  void assign(const uint8_t* data, size_t length);

  uint32_t peek16() const;
  void skipBits(uint32_t n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  uint32_t getBits(uint32_t n) {  // 1..16 bits
    uint32_t v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  // The variable-length number form of filter records and bytecode.
  uint32_t getNumber();

  size_t position() const { return bytePos; }
  size_t size() const { return length; }
  bool pastEnd() const { return bytePos >= length; }

 private:
  std::vector<uint8_t> bytes;  // the data plus zero padding
  size_t length = 0;
  size_t bytePos = 0;
  uint32_t bitPos = 0;
};

class FilterMachine {
 public:
  FilterMachine() = default;
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  // Allocates the memory on first use; failure ends the run as out of memory.
  void ensureMemory();
  bool hasMemory() const { return memory != nullptr; }
  uint8_t* memoryBytes() { return memory.get(); }

  // Copies min(count, memory size - address) bytes to address (overlap allowed).
  void setMemory(uint32_t address, const uint8_t* data, size_t count);

  // Prepares bytecode into program's commands and static data. With
  // recogniseBuiltins false, known programs are interpreted as well (tests
  // compare both paths).
  void prepare(const uint8_t* code, size_t length, FilterProgram& program,
               bool recogniseBuiltins = true);

  // Runs the program over the memory and sets its result. Returns false when
  // the run failed (budget spent); its commands then start with a return.
  bool execute(FilterProgram& program);

  uint32_t registers[8] = {};
  uint32_t flags = 0;
  // Commands a run may spend; only tests and fuzzing lower it.
  int32_t commandBudget = kFilterCommandBudget;
  // Commands all runs of this machine together may still spend (the LZ
  // decoder owns one machine for all files of a job): the whole stream's work
  // is bounded, not one run's alone. Only tests and fuzzing change it.
  int64_t commandAllowance = kFilterStreamBudget;
  // Commands the last run spent.
  int32_t lastRunCommands = 0;

 private:
  bool run(FilterCommandList& commands, int32_t count, int32_t budget);

  struct MemoryFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], MemoryFree> memory;
};

// Number of the built-in filter whose bytecode has this length and CRC-32, or 0.
int FindBuiltinFilter(size_t length, uint32_t crc);

// Little-endian access to the machine's memory; the address is masked.
inline uint32_t FilterLoad32(const uint8_t* memory, uint32_t address) {
  const uint8_t* p = memory + (address & kFilterMemoryMask);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void FilterStore32(uint8_t* memory, uint32_t address, uint32_t value) {
  uint8_t* p = memory + (address & kFilterMemoryMask);
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}

}  // namespace voksfx
