#pragma once
// A small assembler for the filter machine's instruction set. Commands are
// collected with symbolic labels and encoded when the program is finished, so
// jumps take the shortest operand form that reaches their target.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/FilterMachine.hpp"

namespace voksfx {

// Most significant bit first, as the machine reads bytecode.
class FilterBitWriter {
 public:
  void put(uint32_t value, int count);  // count 1..32
  void putNumber(uint32_t value);       // the variable-length number form
  size_t bitCount() const { return bits; }
  std::vector<uint8_t>& bytes() { return data; }

 private:
  std::vector<uint8_t> data;
  size_t bits = 0;
};

struct AsmOperand {
  FilterOperandKind kind = FilterOperandKind::None;
  uint32_t reg = 0;
  uint32_t value = 0;  // immediate, or the base of a memory operand
  bool hasRegister = false;
};

inline AsmOperand Reg(uint32_t r) { return {FilterOperandKind::Register, r, 0, true}; }
inline AsmOperand Imm(uint32_t v) { return {FilterOperandKind::Immediate, 0, v, false}; }
inline AsmOperand Mem(uint32_t r, uint32_t base = 0) {
  return {FilterOperandKind::Memory, r, base, true};
}
inline AsmOperand MemAt(uint32_t address) { return {FilterOperandKind::Memory, 0, address, false}; }

class FilterAssembler {
 public:
  using Label = int;

  Label label();       // a new, unbound label
  void bind(Label l);  // binds it to the next command

  // A command of zero, one or two operands; byteMode only where the opcode has one.
  void emit(uint32_t opcode, AsmOperand a = {}, AsmOperand b = {}, bool byteMode = false);
  void emitByte(uint32_t opcode, AsmOperand a, AsmOperand b = {}) { emit(opcode, a, b, true); }
  // A jump or call to a label.
  void jump(uint32_t opcode, Label target);
  // A jump or call whose operand is the raw immediate (tests of the target forms).
  void jumpRaw(uint32_t opcode, uint32_t operandValue);
  void setStaticData(std::vector<uint8_t> data) { staticData = std::move(data); }

  size_t commandCount() const { return commands.size(); }

  // The bytecode: check byte, static data, commands.
  std::vector<uint8_t> finish() const;
  // The bytecode padded after its commands to exactly length bytes whose
  // CRC-32 is crc, with a valid check byte. False when the program does not
  // leave enough spare bits. The spare bytes follow the program's last
  // command, which must end every run (a return).
  bool finishAs(size_t length, uint32_t crc, std::vector<uint8_t>& out) const;

 private:
  struct Command {
    uint32_t opcode;
    bool byteMode;
    AsmOperand a, b;
    int target;  // label of a jump, or -1
  };
  void encode(FilterBitWriter& w) const;

  std::vector<Command> commands;
  std::vector<int> labels;  // command number of each label, -1 unbound
  std::vector<uint8_t> staticData;
};

// Sets the check byte (byte 0) of bytecode to the XOR of the other bytes.
void SetFilterCheckByte(std::vector<uint8_t>& code);

}  // namespace voksfx
