#pragma once
// Writes filter records as the decoder's filter queue reads them: a flag
// byte, an optional length, then the record bytes.

#include <cstdint>
#include <vector>

namespace voksfx {

struct FilterRecordFields {
  // Filter number to name explicitly (bit 0x80), or -1 to reuse the number
  // of the previous record. Naming number == count of defined filters
  // defines a new filter from bytecode.
  int number = -1;
  bool clearFilters = false;  // number 0 on the wire: forget all filters first
  uint32_t start = 0;         // block start, relative to the window position
  bool hasLength = true;      // else the filter's last length is used
  uint32_t length = 0;
  uint8_t registerMask = 0;  // registers R0..R6 to set
  uint32_t registers[7] = {};
  std::vector<uint8_t> bytecode;    // for a new filter
  std::vector<uint8_t> globalData;  // extra global data (bit 0x08)
};

// The record in the byte form shared by LZ and PPM blocks: flag byte, length
// field when needed, record bytes.
std::vector<uint8_t> EncodeFilterRecord(const FilterRecordFields& fields);
// Only the record bytes; flags receives the flag bits (0x08..0x80) without
// the byte count, for writers that encode the count themselves.
std::vector<uint8_t> EncodeFilterRecordBody(const FilterRecordFields& fields, uint8_t& flags);

}  // namespace voksfx
