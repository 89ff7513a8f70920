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
  uint64_t blockStart = 0;  // offset in the file
  FilterRecordFields fields;    // the record, start to be filled in by the writer
};

class FilterPlanner {
 public:
  explicit FilterPlanner(FilterChoice choice = {}) : choice(choice) {}

  // Plans one file: data is replaced by the forward-filtered form, records
  // receives the records in block order. solid continues the filters of the
  // previous file; otherwise the stream starts without filters.
  void plan(std::vector<uint8_t>& data, bool solid, std::vector<PlannedFilter>& records);

  const FilterChoice& filters() const { return choice; }

 private:
  struct Block {
    uint64_t start;
    uint32_t length;
    FilterKind kind;
    uint32_t r0, r1;
  };
  void findBlocks(const std::vector<uint8_t>& data, std::vector<Block>& blocks) const;
  FilterRecordFields recordFor(const Block& b);

  FilterChoice choice;
  // What the decoder knows of this stream: the program of each filter
  // number, the last number used and each number's last block length.
  std::vector<FilterKind> defined;
  std::vector<uint32_t> lengths;
  int last = -1;
};

}  // namespace voksfx
