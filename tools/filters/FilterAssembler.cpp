/*
 * Turns a list of commands into the bit stream of a filter program. Commands and labels are only
 * collected at first; encode writes them out once all positions are known, which lets a jump name
 * a label bound later. finish then fills in the check byte, while finishAs also pads the code to a
 * given length and picks the padding bits so that the whole has a wanted CRC.
 */
#include "tools/filters/FilterAssembler.hpp"

#include "crypt/Crc32.hpp"

namespace voksfx {

// Bits go in highest first and fill each byte from its top: put(5, 3) on an empty writer gives the
// byte 0xA0.
void FilterBitWriter::put(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; i--) {
    if (bits % 8 == 0) data.push_back(0);
    if ((value >> i) & 1) data.back() |= uint8_t(0x80 >> (bits % 8));
    bits++;
  }
}

void FilterBitWriter::putNumber(uint32_t v) {
  if (v < 16) {
    put(0, 2);
    put(v, 4);
  } else if (v < 256) {
    put(1, 2);
    put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    // The 8-bit form above holds at least 16, so its upper four bits are not all zero. Four zero
    // bits after the same prefix can therefore mark a small negative number: 0xFFFFFFFE takes 14
    // bits instead of 34.
    put(1, 2);
    put(0, 4);
    put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    put(2, 2);
    put(v, 16);
  } else {
    put(3, 2);
    put(v >> 16, 16);
    put(v & 0xFFFF, 16);
  }
}

namespace {

// The leading bits tell the kinds apart: 1 register, 00 immediate, 010 memory at a register, 0110
// register plus offset, 0111 plain address. No prefix begins another, so the stream needs no
// separators.
void PutOperand(FilterBitWriter& w, const AsmOperand& op, bool byteMode) {
  switch (op.kind) {
    case FilterOperandKind::Register:
      w.put(8 | (op.reg & 7), 4);
      break;
    case FilterOperandKind::Immediate:
      w.put(0, 2);
      if (byteMode)
        w.put(op.value & 0xFF, 8);
      else
        w.putNumber(op.value);
      break;
    case FilterOperandKind::Memory:
      if (!op.hasRegister) {
        w.put(7, 4);
        w.putNumber(op.value);
      } else if (op.value == 0) {
        w.put(2, 3);
        w.put(op.reg & 7, 3);
      } else {
        w.put(6, 4);
        w.put(op.reg & 7, 3);
        w.putNumber(op.value);
      }
      break;
    case FilterOperandKind::None:
      w.put(0, 2);  // an immediate 0 keeps the stream well formed
      w.putNumber(0);
      break;
  }
}

// Operand value that makes command `from` reach command `to`, in the
// shortest form: relative within -128..127, absolute otherwise.
uint32_t JumpOperand(int from, int to) {
  // Distances count commands from the jump itself. The relative forms fill 0 to 255 without
  // overlap and absolute ones start at 256: from 10 to 7 gives 13, from 10 to 30 gives 28, from 0
  // to 200 gives 456.
  int rel = to - from;
  if (rel >= 0 && rel <= 7) return uint32_t(rel);
  if (rel >= -8 && rel <= -1) return uint32_t(rel + 16);
  if (rel >= 8 && rel <= 127) return uint32_t(rel + 8);
  if (rel >= -128 && rel <= -9) return uint32_t(rel + 264);
  return uint32_t(to) + 256;
}

void SetBit(std::vector<uint8_t>& bytes, size_t pos) {
  // Toggles the bit, so a second call undoes the first.
  bytes[pos / 8] ^= uint8_t(0x80 >> (pos % 8));
}

}  // namespace

// Makes the XOR over the whole code zero. It must run after the last change to the other bytes.
void SetFilterCheckByte(std::vector<uint8_t>& code) {
  if (code.empty()) return;
  uint8_t sum = 0;
  for (size_t i = 1; i < code.size(); i++) sum ^= code[i];
  code[0] = sum;
}

FilterAssembler::Label FilterAssembler::label() {
  labels.push_back(-1);
  return Label(labels.size() - 1);
}

// The label stands for the next command to be added. Bind it before finish or finishAs, where
// encode reads its position.
void FilterAssembler::bind(Label l) { labels[size_t(l)] = int(commands.size()); }

void FilterAssembler::emit(uint32_t opcode, AsmOperand a, AsmOperand b, bool byteMode) {
  commands.push_back({opcode, byteMode && FilterHasByteMode(opcode), a, b, -1});
}

void FilterAssembler::jump(uint32_t opcode, Label target) {
  commands.push_back({opcode, false, Imm(0), {}, target});
}

void FilterAssembler::jumpRaw(uint32_t opcode, uint32_t operandValue) {
  commands.push_back({opcode, false, Imm(operandValue), {}, -1});
}

void FilterAssembler::encode(FilterBitWriter& w) const {
  w.put(0, 8);  // check byte, set at the end
  if (staticData.empty()) {
    w.put(0, 1);
  } else {
    w.put(1, 1);
    // Stored less one, since this branch has at least one byte.
    w.putNumber(uint32_t(staticData.size() - 1));
    for (uint8_t b : staticData) w.put(b, 8);
  }
  for (size_t i = 0; i < commands.size(); i++) {
    const Command& c = commands[i];
    // A leading 0 bit marks the short form. Adding 24 turns opcodes 8 to 39 into 32 to 63, whose
    // six bits start with 1.
    if (c.opcode < 8)
      w.put(c.opcode, 4);
    else
      w.put(c.opcode + 24, 6);
    if (FilterHasByteMode(c.opcode)) w.put(c.byteMode ? 1 : 0, 1);
    int operands = FilterOperandCount(c.opcode);
    AsmOperand first = c.a;
    if (c.target >= 0) first = Imm(JumpOperand(int(i), labels[size_t(c.target)]));
    if (operands > 0) PutOperand(w, first, c.byteMode);
    if (operands > 1) PutOperand(w, c.b, c.byteMode);
  }
}

std::vector<uint8_t> FilterAssembler::finish() const {
  FilterBitWriter w;
  encode(w);
  std::vector<uint8_t> code = std::move(w.bytes());
  SetFilterCheckByte(code);
  return code;
}

bool FilterAssembler::finishAs(size_t length, uint32_t crc, std::vector<uint8_t>& out) const {
  FilterBitWriter w;
  encode(w);
  const size_t used = w.bitCount();
  // The CRC has 32 bits, so at least as many spare bits are asked for: 100 used bits need a length
  // of 17 bytes.
  if (used + 32 > length * 8) return false;
  std::vector<uint8_t> base = std::move(w.bytes());
  base.resize(length, 0);
  SetFilterCheckByte(base);

  // The CRC is affine in the message bits. Flipping a spare bit also flips the
  // same bit of the check byte; collect what each such flip does to the CRC
  // and solve for the flips that turn the CRC into the wanted one.
  const uint32_t baseCrc = Crc32(base.data(), base.size());
  std::vector<size_t> spare;
  std::vector<uint32_t> effect;
  for (size_t pos = used; pos < length * 8; pos++) {
    std::vector<uint8_t> m = base;
    SetBit(m, pos);
    // Flipping the same column in byte 0 keeps the check byte right without recomputing it. The
    // spare bits lie beyond byte 0, as encode writes at least nine bits.
    SetBit(m, pos % 8);
    spare.push_back(pos);
    effect.push_back(Crc32(m.data(), m.size()) ^ baseCrc);
  }
  // Gaussian elimination over GF(2): each row keeps the set of spare bits
  // (as a bit vector) whose combined effect it stands for.
  const size_t n = spare.size();
  std::vector<std::vector<bool>> combo(n, std::vector<bool>(n, false));
  for (size_t i = 0; i < n; i++) combo[i][i] = true;
  uint32_t want = baseCrc ^ crc;
  std::vector<bool> chosen(n, false);
  size_t row = 0;
  std::vector<std::pair<uint32_t, size_t>> pivots;  // (bit, row)
  for (int bit = 31; bit >= 0 && row < n; bit--) {
    size_t pick = n;
    for (size_t i = row; i < n; i++)
      if (effect[i] >> bit & 1) {
        pick = i;
        break;
      }
    // No remaining row can change this bit; if it is still wanted at the end, the search fails.
    if (pick == n) continue;
    std::swap(effect[row], effect[pick]);
    std::swap(combo[row], combo[pick]);
    // Rows above the pivot are cleared too, so a pivot bit stays set in its own row only, and
    // using one row later does not disturb another pivot bit.
    for (size_t i = 0; i < n; i++)
      if (i != row && (effect[i] >> bit & 1)) {
        effect[i] ^= effect[row];
        for (size_t k = 0; k < n; k++) combo[i][k] = combo[i][k] != combo[row][k];
      }
    pivots.push_back({uint32_t(bit), row});
    row++;
  }
  for (auto [bit, r] : pivots)
    if (want >> bit & 1) {
      want ^= effect[r];
      // XOR of the sets: a spare bit picked twice cancels out.
      for (size_t k = 0; k < n; k++) chosen[k] = chosen[k] != combo[r][k];
    }
  if (want != 0) return false;
  out = base;
  for (size_t k = 0; k < n; k++)
    if (chosen[k]) {
      SetBit(out, spare[k]);
      SetBit(out, spare[k] % 8);
    }
  return Crc32(out.data(), out.size()) == crc;
}

}  // namespace voksfx
