#pragma once
// Running filter programs over small blocks in the tests.

#include <cstring>
#include <vector>

#include "tools/filters/FilterAssembler.hpp"
#include "unpack/FilterMachine.hpp"

namespace voksfx::test {

// One machine and one program; run() copies a block to address 0, fills the
// global area as a filter record would and executes. regs gives R0..R6;
// R3 and R4 are always the global area and the block length.
struct FilterRun {
  FilterMachine machine;
  FilterProgram program;

  void load(const std::vector<uint8_t>& code, bool builtins = true) {
    machine.prepare(code.data(), code.size(), program, builtins);
  }
  void load(const FilterAssembler& a) { load(a.finish()); }

  bool run(const std::vector<uint8_t>& block, std::vector<uint32_t> regs = {}) {
    machine.ensureMemory();
    machine.setMemory(0, block.data(), block.size());
    uint32_t* r = program.initialRegisters;
    for (int k = 0; k < 7; k++) r[k] = k < int(regs.size()) ? regs[k] : 0;
    r[3] = kFilterGlobalAddress;  // as every record sets them
    r[4] = uint32_t(block.size());
    program.globalData.assign(kFilterFixedGlobalSize, 0);
    for (int k = 0; k < 7; k++) FilterStore32(program.globalData.data(), 4 * k, r[k]);
    FilterStore32(program.globalData.data(), kFilterGlobalBlockLength, r[4]);
    return machine.execute(program);
  }

  std::vector<uint8_t> result() {
    const uint8_t* p = machine.memoryBytes() + program.resultAddress;
    return std::vector<uint8_t>(p, p + program.resultSize);
  }
  uint8_t* memory() { return machine.memoryBytes(); }
};

}  // namespace voksfx::test
