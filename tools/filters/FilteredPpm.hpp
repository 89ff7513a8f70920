#pragma once
// PPM blocks with filters: the planner's forward-filtered data coded by a
// PpmWriter, each filter record (escape 3) placed where its block starts.
// Header-only, for users that link the PPM encoder.

#include <cstdint>
#include <vector>

#include "tools/filters/FilterPlanner.hpp"
#include "tools/filters/FilterRecordWriter.hpp"
#include "tools/ppm/PpmWriter.hpp"

namespace voksfx {

// Codes data into the writer's current block. solid as for the stream's file.
inline bool PpmCompressFiltered(PpmWriter& writer, FilterPlanner& planner, const uint8_t* data,
                                size_t size, bool solid) {
  std::vector<uint8_t> filtered(data, data + size);
  std::vector<PlannedFilter> planned;
  planner.plan(filtered, solid, planned);
  size_t at = 0;
  for (PlannedFilter& p : planned) {
    if (p.blockStart < at || p.blockStart > size) return false;
    if (p.blockStart > at && !writer.compress(filtered.data() + at, p.blockStart - at))
      return false;
    at = size_t(p.blockStart);
    p.fields.start = 0;
    uint8_t flags;
    std::vector<uint8_t> body = EncodeFilterRecordBody(p.fields, flags);
    if (!writer.filterRecord(flags, body.data(), body.size())) return false;
  }
  return at == size || writer.compress(filtered.data() + at, size - at);
}

}  // namespace voksfx
