#pragma once
// The packer's choice of filters: finds stretches of a file that a filter
// makes more compressible (x86 code, interleaved audio samples, 24-bit
// images, multi-channel tables), replaces them by their forward transform
// and writes the filter records that turn them back. One planner follows one
// packed stream, so that solid files reuse the filters defined before them.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/filters/FilterPrograms.hpp"
#include "tools/filters/FilterRecordWriter.hpp"

namespace voksfx {

// Which filters the planner may use: --filters auto (all), none, or a list
// such as "e8e9,audio". The set of names is "e8", "e8e9", "delta", "rgb",
// "audio".
struct FilterChoice {
  bool e8 = true, e8e9 = true, delta = true, rgb = true, audio = true;

  static FilterChoice None() { return FilterChoice{false, false, false, false, false}; }
  bool any() const { return e8 || e8e9 || delta || rgb || audio; }
  // Parses the option's value; false (with a message) for an unknown name.
  static bool Parse(const std::string& text, FilterChoice& out, std::string& error);
};

// One filtered block of a file.
struct PlannedFilter {
  uint64_t blockStart = 0;    // offset in the file
  FilterRecordFields fields;  // the record, start to be filled in by the writer
};

class FilterPlanner {
 public:
  explicit FilterPlanner(FilterChoice choice = {}) : choice(choice) {}

  // Plans one file: data is replaced by the forward-filtered form, records
  // receives the records in block order. solid continues the filters of the
  // previous file; otherwise the stream starts without filters.
  void plan(std::vector<uint8_t>& data, bool solid, std::vector<PlannedFilter>& records);

  // The same for a file read piece by piece. Its plan is made from its first
  // kHeadSize bytes (or all of it) and its size.
  static constexpr size_t kHeadSize = size_t(1) << 20;
  void begin(const uint8_t* head, size_t headSize, uint64_t size, bool solid);
  // The offset up to which the file must be read before its bytes up to at
  // can be filtered: the end of the last block that starts before at.
  uint64_t readUpTo(uint64_t at) const;
  // Filters the planned blocks that lie wholly inside data, the file's bytes
  // from offset on, appending their records; blocks are taken in order, each
  // once, so the calls must cover the file from its start.
  void apply(uint8_t* data, size_t n, uint64_t offset, std::vector<PlannedFilter>& records);

  const FilterChoice& filters() const { return choice; }

 private:
  struct Block {
    uint64_t start;
    uint32_t length;
    FilterKind kind;
    uint32_t r0, r1;
  };
  void findBlocks(const uint8_t* head, size_t headSize, uint64_t size,
                  std::vector<Block>& blocks) const;
  FilterRecordFields recordFor(const Block& b);

  FilterChoice choice;
  // What the decoder knows of this stream: the program of each filter
  // number, the last number used and each number's last block length.
  std::vector<FilterKind> defined;
  std::vector<uint32_t> lengths;
  int last = -1;
  // The blocks of the current file, and the first one not yet filtered.
  std::vector<Block> blocks;
  size_t nextBlock = 0;
};

}  // namespace voksfx
