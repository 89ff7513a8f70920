// Arbitrary bytes as filter records and bytecode: the first byte picks the
// path. Records go through the filter queue (parse, prepare, flush over a
// small window); raw bytecode is prepared with and without the built-in
// recognition and run over a block taken from the input. Runs are cut to a
// small command budget so that endless programs end quickly.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/FilterQueue.hpp"

namespace {

struct NullOutput : voksfx::FilterOutput {
  int64_t produced = 0;
  void writeWindowArea(uint32_t from, uint32_t to) override {
    produced += (to - from) & voksfx::kFilterWindowMask;
  }
  void writeFilterResult(const uint8_t*, uint32_t size) override { produced += size; }
  int64_t producedSize() const override { return produced; }
};

// The machine's memory (256 KiB) is taken once per process and cleared for
// each input, with the registers and flags a new machine starts with: a new
// allocation per input was most of the time of a run.
void ResetMachine(voksfx::FilterMachine& machine) {
  machine.ensureMemory();
  std::memset(machine.memoryBytes(), 0, voksfx::kFilterMemorySize + 4);
  std::memset(machine.registers, 0, sizeof(machine.registers));
  machine.flags = 0;
  machine.commandBudget = 20000;
  machine.commandAllowance = voksfx::kFilterStreamBudget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace voksfx;
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  data++;
  size--;
  if (mode & 1) {
    static std::vector<uint8_t> window(kFilterWindowMask + 1, 0x5A);
    static FilterQueue queue;
    queue.clear();
    ResetMachine(queue.machine);
    NullOutput out;
    size_t at = 0;
    uint32_t windowPos = 0, flushPos = 0;
    for (int round = 0; round < 4 && at < size; round++) {
      auto next = [&](bool, bool) { return at < size ? int(data[at++]) : -1; };
      queue.readRecord(next, windowPos, flushPos);
      windowPos = (windowPos + 4096 * (mode >> 1 & 7)) & kFilterWindowMask;
      flushPos = queue.flush(window.data(), flushPos, windowPos, out);
    }
    return 0;
  }
  static FilterMachine machine;
  ResetMachine(machine);
  FilterProgram program;
  size_t codeLength = size / 2;
  machine.prepare(data, codeLength, program, (mode & 2) != 0);
  machine.ensureMemory();
  machine.setMemory(0, data + codeLength, size - codeLength);
  for (int k = 0; k < 7; k++)
    program.initialRegisters[k] = k < int(size) ? uint32_t(data[k]) * 0x01010101u : 0;
  program.initialRegisters[4] = uint32_t(size - codeLength);
  program.globalData.assign(kFilterFixedGlobalSize, 0);
  FilterStore32(program.globalData.data(), kFilterGlobalBlockLength, uint32_t(size - codeLength));
  machine.execute(program);
  machine.execute(program);  // again, with what the first run left in its commands
  // Every built-in over the same memory with the same registers.
  for (int f = 1; f <= 7; f++) {
    FilterCommand c;
    c.opcode = kOpBuiltin;
    c.first.value = uint32_t(f);
    program.commands = SharedRef<FilterCommandList>::make(1, c);
    program.commands->push_back(FilterCommand{});
    program.commandCount = 2;
    machine.execute(program);
  }
  return 0;
}
