#pragma once
// The filters of one packed stream: the filters defined so far (addressed by
// number), the blocks of the window waiting to be filtered, and the walk that
// runs them when the decoder flushes its window. The LZ decoder owns one and
// feeds it filter records read from LZ or PPM blocks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "unpack/FilterMachine.hpp"
#include "unpack/LzTables.hpp"

namespace voksfx {

constexpr uint32_t kFilterWindowMask = lz::kWindowMask;
// The longest filter block a record may ask for: the window less the 260
// bytes the decoder keeps free ahead of the output it has not written yet.
constexpr uint32_t kMaxFilterBlock = kFilterWindowMask + 1 - 261;

struct FilterRecord {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  // In the defined list: earlier uses of the filter; in a pending record: the
  // filter's count when the record was read.
  uint32_t useCount = 0;
  bool skipOnce = false;
  FilterProgram program;
};

// Where a flush sends the window and the filter results. writeWindowArea
// writes window[from..to) (wrapping at the window end) within the caller's
// target size and counts the whole area as produced; writeFilterResult writes
// a whole result and counts it.
class FilterOutput {
 public:
  virtual void writeWindowArea(uint32_t from, uint32_t to) = 0;
  virtual void writeFilterResult(const uint8_t* data, uint32_t size) = 0;
  virtual int64_t producedSize() const = 0;

 protected:
  ~FilterOutput() = default;
};

class FilterQueue {
 public:
  FilterMachine machine;
  std::vector<std::unique_ptr<FilterRecord>> filters;
  // In stream order. Records are added at the end and a flush removes the
  // ones it ran: no count is set, and a record costs the same whatever waits
  // before it (the bytes it carries, the fixed part, a reference to its
  // filter's commands and static data).
  std::vector<std::unique_ptr<FilterRecord>> pendingFilters;
  std::vector<uint32_t> filterLengths;
  uint32_t lastFilter = 0;

  // Forgets every filter and pending block (a non-solid start).
  void clear();

  // Adds a filter from a record's flag byte and bytes; windowPos and flushPos
  // place the block. False for a bad record, which is then dropped.
  bool addFilter(uint8_t flags, const uint8_t* bytes, size_t count, uint32_t windowPos,
                 uint32_t flushPos);

  // Reads a record through next(isData, isLast), which returns the next byte
  // (0..255) or -1, and adds it. The same form serves LZ and PPM blocks:
  // the flag byte, an optional length (one byte plus 7, or two bytes most
  // significant first), then the record bytes.
  template <class NextByte>
  bool readRecord(NextByte&& next, uint32_t windowPos, uint32_t flushPos) {
    int f = next(false, false);
    if (f < 0) return false;
    size_t count = size_t(f & 7) + 1;
    if (count == 7) {
      int n = next(false, false);
      if (n < 0) return false;
      count = size_t(n) + 7;
    } else if (count == 8) {
      int high = next(false, false);
      if (high < 0) return false;
      int low = next(false, false);
      if (low < 0) return false;
      count = size_t(high) << 8 | size_t(low);
    }
    recordBytes.resize(count);
    for (size_t i = 0; i < count; i++) {
      int b = next(true, i + 1 == count);
      if (b < 0) return false;
      recordBytes[i] = uint8_t(b);
    }
    return addFilter(uint8_t(f), recordBytes.data(), count, windowPos, flushPos);
  }

  // Runs every pending filter whose block lies complete in window[flushPos,
  // windowPos), writes the window around them, and returns the new flush
  // position: windowPos, or the start of a block not yet complete.
  uint32_t flush(const uint8_t* window, uint32_t flushPos, uint32_t windowPos, FilterOutput& out);

 private:
  void runRecord(FilterRecord& record, int64_t produced);
  // Removes the entries of the records a flush ran, keeping the order.
  void dropRunRecords();

  std::vector<uint8_t> recordBytes;
};

}  // namespace voksfx
