#include "unpack/FilterQueue.hpp"

#include <algorithm>

namespace voksfx {

namespace {

constexpr uint32_t kWindowSize = kFilterWindowMask + 1;

void Put32(std::vector<uint8_t>& data, size_t offset, uint32_t value) {
  FilterStore32(data.data(), uint32_t(offset), value);
}

}  // namespace

void FilterQueue::clear() {
  filters.clear();
  pendingFilters.clear();
  filterLengths.clear();
  lastFilter = 0;
}

bool FilterQueue::addFilter(uint8_t flags, const uint8_t* bytes, size_t count, uint32_t windowPos,
                            uint32_t flushPos) {
  FilterBitInput in(bytes, count);
  machine.ensureMemory();

  uint32_t number = lastFilter;
  if (flags & 0x80) {
    uint32_t n = in.getNumber();
    if (n == 0) {
      clear();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  if (number > filters.size() || number > filterLengths.size()) return false;
  lastFilter = number;

  const bool isNew = number == filters.size();
  if (isNew) {
    filters.push_back(std::make_unique<FilterRecord>());
    filterLengths.push_back(0);
  } else {
    filters[number]->useCount++;
  }
  FilterRecord& filter = *filters[number];

  // The record goes at the end of the pending list (a flush leaves no empty
  // entries behind, so that is the first free place after them).
  pendingFilters.push_back(std::make_unique<FilterRecord>());
  FilterRecord& record = *pendingFilters.back();
  auto fail = [&] {
    pendingFilters.pop_back();
    return false;
  };

  record.useCount = filter.useCount;
  uint32_t startValue = in.getNumber();
  if (flags & 0x40) startValue += 258;
  record.blockStart = (windowPos + startValue) & kFilterWindowMask;
  record.blockLength = (flags & 0x20) ? in.getNumber() : filterLengths[number];
  // The whole block must be in the window before it is filtered, and the
  // decoder keeps the last 260 bytes before the unwritten output free: a
  // longer block could never be complete and would hold the output back
  // for ever while the window wraps over it.
  if (record.blockLength > kMaxFilterBlock) return fail();
  record.skipOnce =
      windowPos != flushPos && startValue >= ((flushPos - windowPos) & kFilterWindowMask);
  filterLengths[number] = record.blockLength;

  uint32_t* regs = record.program.initialRegisters;
  regs[3] = kFilterGlobalAddress;
  regs[4] = record.blockLength;
  regs[5] = record.useCount;
  if (flags & 0x10) {
    uint32_t mask = in.getBits(7);
    for (int k = 0; k < 7; k++)
      if (mask & (1u << k)) regs[k] = in.getNumber();
  }

  if (isNew) {
    uint32_t length = in.getNumber();
    if (length == 0 || length >= 0x10000) return fail();
    // Past the record's end every byte reads as zero, which the vectors
    // already hold: a record that claims more bytes than it carries costs no
    // more than its own length.
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length && !in.pastEnd(); i++) code[i] = uint8_t(in.getBits(8));
    machine.prepare(code.data(), length, filter.program);
  }
  record.program.commands = filter.program.commands;
  record.program.commandCount = filter.program.commandCount;
  // The filter's static data, shared: a filter record lives as long as its
  // pending ones (clear() forgets both).
  size_t staticSize = filter.program.staticData.size();
  if (staticSize > 0 && staticSize < kFilterGlobalSize)
    record.program.sharedStaticData = &filter.program.staticData;

  std::vector<uint8_t>& global = record.program.globalData;
  global.assign(kFilterFixedGlobalSize, 0);
  for (int k = 0; k < 7; k++) Put32(global, 4 * size_t(k), regs[k]);
  Put32(global, kFilterGlobalBlockLength, record.blockLength);
  Put32(global, kFilterGlobalUseCount, record.useCount);
  if (flags & 0x08) {
    uint32_t size = in.getNumber();
    if (size >= 0x10000) return fail();
    // Only the bytes the record carries are kept; past its end every byte
    // reads as zero, and those are counted, not stored.
    uint32_t carried = 0;
    for (; carried < size && !in.pastEnd(); carried++) global.push_back(uint8_t(in.getBits(8)));
    record.program.globalZeros = size - carried;
  }
  return true;
}

void FilterQueue::runRecord(FilterRecord& record, int64_t produced) {
  std::vector<uint8_t>& global = record.program.globalData;
  if (global.size() < kFilterFixedGlobalSize) global.resize(kFilterFixedGlobalSize, 0);
  Put32(global, kFilterGlobalProducedLow, uint32_t(uint64_t(produced)));
  Put32(global, kFilterGlobalProducedHigh, uint32_t(uint64_t(produced) >> 32));
  record.program.initialRegisters[6] = uint32_t(uint64_t(produced));
  machine.execute(record.program);
}

uint32_t FilterQueue::flush(const uint8_t* window, uint32_t flushPos, uint32_t windowPos,
                            FilterOutput& out) {
  for (size_t i = 0; i < pendingFilters.size(); i++) {
    FilterRecord* record = pendingFilters[i].get();
    if (!record) continue;
    if (record->skipOnce) {
      record->skipOnce = false;
      continue;
    }
    const uint32_t start = record->blockStart;
    const uint32_t length = record->blockLength;
    if (((start - flushPos) & kFilterWindowMask) >= ((windowPos - flushPos) & kFilterWindowMask))
      continue;  // the block has not been decoded yet

    if (flushPos != start) {
      out.writeWindowArea(flushPos, start);
      flushPos = start;
    }
    if (length > ((windowPos - start) & kFilterWindowMask)) {
      for (size_t j = i; j < pendingFilters.size(); j++)
        if (pendingFilters[j]) pendingFilters[j]->skipOnce = false;
      dropRunRecords();
      return start;
    }

    machine.ensureMemory();
    if (start + length <= kWindowSize) {
      machine.setMemory(0, window + start, length);
    } else {
      uint32_t head = kWindowSize - start;
      machine.setMemory(0, window + start, head);
      machine.setMemory(head, window, length - head);
    }
    const int64_t produced = out.producedSize();
    runRecord(*record, produced);
    const uint8_t* result = machine.memoryBytes() + record->program.resultAddress;
    uint32_t resultSize = record->program.resultSize;
    pendingFilters[i].reset();

    while (i + 1 < pendingFilters.size()) {
      FilterRecord* next = pendingFilters[i + 1].get();
      if (!next || next->blockStart != start || next->blockLength != resultSize || next->skipOnce)
        break;
      machine.setMemory(0, result, resultSize);
      runRecord(*next, produced);
      result = machine.memoryBytes() + next->program.resultAddress;
      resultSize = next->program.resultSize;
      pendingFilters[++i].reset();
    }

    out.writeFilterResult(result, resultSize);
    flushPos = (start + length) & kFilterWindowMask;
  }
  dropRunRecords();
  out.writeWindowArea(flushPos, windowPos);
  return windowPos;
}

void FilterQueue::dropRunRecords() {
  pendingFilters.erase(std::remove(pendingFilters.begin(), pendingFilters.end(), nullptr),
                       pendingFilters.end());
}

}  // namespace voksfx
