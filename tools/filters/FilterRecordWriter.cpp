/*
 * Serialises one filter record. The body is built first, because the leading byte joins flag bits
 * gathered on the way with the body's byte count. Optional fields follow one another in a fixed
 * order that the reader must share, and the length form is chosen last.
 */
#include "tools/filters/FilterRecordWriter.hpp"

#include "tools/filters/FilterAssembler.hpp"

namespace voksfx {

std::vector<uint8_t> EncodeFilterRecordBody(const FilterRecordFields& fields, uint8_t& flags) {
  flags = 0;
  FilterBitWriter w;
  if (fields.clearFilters) {
    flags |= 0x80;
    w.putNumber(0);
  } else if (fields.number >= 0) {
    flags |= 0x80;
    w.putNumber(uint32_t(fields.number) + 1);
  }
  uint32_t start = fields.start;
  // A start of 258 or more is stored less 258 under bit 0x40: 300 is written as 42.
  if (start >= 258) {
    flags |= 0x40;
    start -= 258;
  }
  w.putNumber(start);
  if (fields.hasLength) {
    flags |= 0x20;
    w.putNumber(fields.length);
  }
  if (fields.registerMask) {
    flags |= 0x10;
    w.put(fields.registerMask & 0x7F, 7);
    for (int k = 0; k < 7; k++)
      if (fields.registerMask & (1u << k)) w.putNumber(fields.registers[k]);
  }
  // No flag bit marks bytecode; the reader has to know from the filter number that it follows.
  if (!fields.bytecode.empty()) {
    w.putNumber(uint32_t(fields.bytecode.size()));
    for (uint8_t b : fields.bytecode) w.put(b, 8);
  }
  if (!fields.globalData.empty()) {
    flags |= 0x08;
    w.putNumber(uint32_t(fields.globalData.size()));
    for (uint8_t b : fields.globalData) w.put(b, 8);
  }
  return std::move(w.bytes());
}

std::vector<uint8_t> EncodeFilterRecord(const FilterRecordFields& fields) {
  uint8_t flags;
  const std::vector<uint8_t> body = EncodeFilterRecordBody(fields, flags);
  const size_t count = body.size();
  std::vector<uint8_t> out;
  // The start is written in every record, so count is at least 1 and count - 1 cannot wrap. A body
  // of 6 bytes gives low bits 5; 7 bytes give 6, then 0; 263 bytes give 7, then 0x01 and 0x07.
  if (count <= 6) {
    out.push_back(uint8_t(flags | (count - 1)));
  } else if (count <= 262) {
    out.push_back(uint8_t(flags | 6));
    out.push_back(uint8_t(count - 7));
  } else {
    out.push_back(uint8_t(flags | 7));
    out.push_back(uint8_t(count >> 8));
    out.push_back(uint8_t(count));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace voksfx
