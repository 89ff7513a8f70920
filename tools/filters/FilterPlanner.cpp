/*
 * Picks stretches of a file to filter, transforms them in place and makes the records that let the
 * decoder undo it. begin recognises the format from the file's head and fills the block list;
 * apply then walks that list through nextBlock, running the forward transform of a block and then
 * recordFor. defined, lengths and last mirror what the decoder remembers of the stream, so records
 * must be made in stream order and only for blocks that were really transformed.
 */
#include "tools/filters/FilterPlanner.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/filters/ForwardFilters.hpp"
#include "unpack/FilterBuiltins.hpp"

namespace voksfx {

namespace {

// Block sizes the planner uses, below the filters' limits.
constexpr uint32_t kX86Block = 0x3B000;
// The data filters' programs write their result after the input and give up from 0x1E000 bytes on,
// half the 0x3C000 limit of the x86 ones.
constexpr uint32_t kDataBlock = 0x1C000;

// The start of a file (its plan is made from it) and the file's size.
struct Head {
  const uint8_t* bytes;
  // Bytes readable here; size may be far larger, so reads are checked against count and planned
  // ranges against size.
  size_t count;
  uint64_t size;
};

// Little-endian; a field outside the head reads as 0, which lets callers probe headers without
// checking each offset.
uint32_t Get16(const Head& d, uint64_t at) {
  return at + 2 <= d.count ? uint32_t(d.bytes[at] | d.bytes[at + 1] << 8) : 0;
}
uint32_t Get32(const Head& d, uint64_t at) {
  return at + 4 <= d.count ? Get16(d, at) | Get16(d, at + 2) << 16 : 0;
}
// strlen stops at a zero byte, so the two zeros of the PE signature have to be tested separately.
bool Starts(const Head& d, uint64_t at, const char* text) {
  size_t n = std::strlen(text);
  return at + n <= d.count && std::memcmp(d.bytes + at, text, n) == 0;
}

uint64_t Get64(const Head& d, uint64_t at) {
  return uint64_t(Get32(d, at)) | uint64_t(Get32(d, at + 4)) << 32;
}

struct Span {
  uint64_t start, length;
};

// The code sections of a PE or ELF image (file ranges), in file order. Data
// sections stay unfiltered: translating stray 0xE8 bytes there only adds noise.
std::vector<Span> CodeSections(const Head& d) {
  std::vector<Span> code;
  auto add = [&](uint64_t offset, uint64_t size) {
    // Cuts the range to the file: offset 0x400 with size 0x1000 in a file of 0x1000 bytes leaves
    // 0xC00.
    if (offset < d.size && size > 0) code.push_back({offset, std::min(size, d.size - offset)});
  };
  if (Starts(d, 0, "MZ")) {
    uint32_t pe = Get32(d, 0x3C);
    if (!Starts(d, pe, "PE") || Get16(d, pe + 2) != 0 || pe + 4 > d.count) return code;
    uint32_t sections = Get16(d, pe + 6);
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header, whose size is at pe + 20.
    size_t table = size_t(pe) + 24 + Get16(d, pe + 20);
    for (uint32_t i = 0; i < sections && i < 96; i++) {
      size_t at = table + 40 * size_t(i);
      uint32_t flags = Get32(d, at + 36);
      if (flags & 0x20000020u) add(Get32(d, at + 20), Get32(d, at + 16));
    }
  } else if (Starts(d, 0,
                    "\x7F"
                    "ELF") &&
             d.count > 0x40) {
    const bool wide = d.bytes[4] == 2;
    uint64_t table = wide ? Get64(d, 0x28) : Get32(d, 0x20);
    uint32_t entry = Get16(d, wide ? 0x3A : 0x2E), count = Get16(d, wide ? 0x3C : 0x30);
    // An entry of at least 0x28 bytes contains every field read below, in the 64-bit layout too.
    for (uint32_t i = 0; i < count && i < 4096 && entry >= 0x28; i++) {
      uint64_t at = table + uint64_t(i) * entry;
      // A table beyond the head yields no sections, and findBlocks then covers the whole file.
      if (at + entry > d.count) break;
      uint64_t flags = wide ? Get64(d, at + 8) : Get32(d, at + 8);
      if (Get32(d, at + 4) == 8 || !(flags & 4)) continue;  // no file bytes, or not code
      add(wide ? Get64(d, at + 0x18) : Get32(d, at + 0x10),
          wide ? Get64(d, at + 0x20) : Get32(d, at + 0x14));
    }
  }
  std::sort(code.begin(), code.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;  // without overlaps
  for (const Span& s : code) {
    // Starts after what is already covered, so no byte is filtered twice: 0x100..0x200 and
    // 0x180..0x280 leave 0x200..0x280 for the second span, and a span wholly inside an earlier one
    // vanishes.
    uint64_t start =
        merged.empty() ? s.start : std::max(s.start, merged.back().start + merged.back().length);
    if (start < s.start + s.length) merged.push_back({start, s.start + s.length - start});
  }
  return merged;
}

// Order-0 entropy in bits per byte.
double Entropy(const uint8_t* p, size_t n) {
  if (n == 0) return 8;
  uint32_t count[256] = {};
  for (size_t i = 0; i < n; i++) count[p[i]]++;
  double bits = 0;
  for (uint32_t c : count)
    if (c) bits -= double(c) * std::log2(double(c) / double(n));
  return bits / double(n);
}

// WAV: the sample data and the bytes per frame.
bool FindWave(const Head& d, Span& samples, uint32_t& frame) {
  if (!Starts(d, 0, "RIFF") || !Starts(d, 8, "WAVE")) return false;
  frame = 0;
  for (uint64_t at = 12; at + 8 <= d.count;) {
    uint32_t size = Get32(d, at + 4);
    if (Starts(d, at, "fmt ") && size >= 16) frame = Get16(d, at + 8 + 12);
    if (Starts(d, at, "data")) {
      samples = {at + 8, std::min<uint64_t>(size, d.size - (at + 8))};
      // A data chunk met before the format chunk leaves frame at 0 and is refused.
      return frame >= 1 && frame <= 64;
    }
    // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8 + uint64_t(size) + (size & 1);
  }
  return false;
}

// BMP with 24-bit pixels in rows without padding: pixel data and row bytes.
bool FindImage(const Head& d, Span& pixels, uint32_t& row) {
  if (!Starts(d, 0, "BM") || Get32(d, 14) < 40 || Get16(d, 28) != 24 || Get32(d, 30) != 0)
    return false;
  uint32_t width = Get32(d, 18), offset = Get32(d, 10);
  if (width == 0 || width > 0x8000 || offset >= d.size) return false;
  row = width * 3;
  // BMP rows are padded to multiples of 4, so width 100 (300 bytes) passes and 101 (303) does not.
  // A block must also hold two rows, or no pixel would have one above it.
  if (row % 4 != 0 || row * 2 > kDataBlock) return false;
  pixels = {offset, d.size - offset};
  return true;
}

// Channel count (1..8) whose byte differences look clearly more
// compressible than the bytes themselves, or 0.
uint32_t DeltaChannels(const Head& d) {
  const size_t n = std::min<size_t>(d.count, 0x40000);
  if (n < 4096) return 0;
  // A delta must bring the entropy below three quarters of the plain value, 4.5 bits for 6; after
  // that a higher channel count wins only by beating the best so far.
  double plain = Entropy(d.bytes, n), best = plain * 0.75;
  uint32_t channels = 0;
  std::vector<uint8_t> t(n);
  for (uint32_t c : {1u, 2u, 3u, 4u, 8u}) {
    ForwardDelta(d.bytes, uint32_t(n), c, t.data());
    double e = Entropy(t.data(), n);
    if (e < best) best = e, channels = c;
  }
  return channels;
}

}  // namespace

bool FilterChoice::Parse(const std::string& text, FilterChoice& out, std::string& error) {
  if (text == "auto") {
    out = FilterChoice{};
    return true;
  }
  out = None();
  if (text == "none") return true;
  size_t at = 0;
  // The <= lets an empty last item be seen, so "e8," is refused as an unknown name.
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    if (name == "e8")
      out.e8 = true;
    else if (name == "e8e9")
      out.e8e9 = true;
    else if (name == "delta")
      out.delta = true;
    else if (name == "rgb")
      out.rgb = true;
    else if (name == "audio")
      out.audio = true;
    else {
      error = "unknown filter \"" + name +
              "\"; use auto, none or a list of e8, e8e9, delta, rgb, audio";
      return false;
    }
    at = end + 1;
  }
  return true;
}

void FilterPlanner::findBlocks(const uint8_t* head, size_t headSize, uint64_t size,
                               std::vector<Block>& blocks) const {
  const Head d{head, headSize, size};
  // Cuts a range into blocks of step bytes; a tail under 64 bytes stays unfiltered.
  auto cover = [&](uint64_t start, uint64_t length, uint32_t step, FilterKind kind, uint32_t r0,
                   uint32_t r1) {
    for (uint64_t at = start; at < start + length;) {
      uint32_t n = uint32_t(std::min<uint64_t>(step, start + length - at));
      if (n >= 64) blocks.push_back({at, n, kind, r0, r1});
      at += n;
    }
  };
  const bool executable = Starts(d, 0, "MZ") || Starts(d, 0,
                                                       "\x7F"
                                                       "ELF");
  if (executable && (choice.e8 || choice.e8e9)) {
    // E8E9 handles both opcodes, so it wins when both are allowed.
    const FilterKind kind = choice.e8e9 ? FilterKind::E8E9 : FilterKind::E8;
    std::vector<Span> code = CodeSections(d);
    if (code.empty()) code.push_back({0, d.size});
    for (const Span& s : code) cover(s.start, s.length, kX86Block, kind, 0, 0);
    return;
  }
  Span span;
  uint32_t unit;
  if (FindWave(d, span, unit) && (choice.audio || choice.delta)) {
    // Rounding the step down to whole frames keeps every block starting on channel 0: 6-byte
    // frames give 114684 instead of 114688.
    cover(span.start, span.length, kDataBlock / unit * unit,
          choice.audio ? FilterKind::Audio : FilterKind::Delta, unit, 0);
    return;
  }
  if (FindImage(d, span, unit) && choice.rgb) {
    // The image program subtracts 3 from its first register to get the row width, hence unit + 3;
    // apply takes the 3 off again.
    cover(span.start, span.length, kDataBlock / unit * unit, FilterKind::Rgb, unit + 3, 2);
    return;
  }
  if (choice.delta && !executable) {
    if (uint32_t channels = DeltaChannels(d))
      cover(0, d.size, kDataBlock / channels * channels, FilterKind::Delta, channels, 0);
  }
}

// Changes the mirrored decoder state, so call it once per record. For Delta blocks of 0x1C000,
// 0x1C000 and 0x500 bytes in a new stream, the first record carries bytecode, number 0 and the
// length, the second has number -1 and no length, the third number -1 and the new length.
FilterRecordFields FilterPlanner::recordFor(const Block& b) {
  FilterRecordFields s;
  int number = -1;
  for (size_t i = 0; i < defined.size(); i++)
    if (defined[i] == b.kind) number = int(i);
  if (number < 0) {
    number = int(defined.size());
    defined.push_back(b.kind);
    // No block has length 0, so a filter's first record always states its length.
    lengths.push_back(0);
    s.bytecode = FilterProgramCode(b.kind);
    s.number = number;
  } else {
    s.number = number == last ? -1 : number;
  }
  last = number;
  s.hasLength = lengths[size_t(number)] != b.length;
  s.length = b.length;
  lengths[size_t(number)] = b.length;
  if (b.kind == FilterKind::Delta || b.kind == FilterKind::Audio) {
    s.registerMask = 1;
    s.registers[0] = b.r0;
  } else if (b.kind == FilterKind::Rgb) {
    s.registerMask = 3;
    s.registers[0] = b.r0;
    s.registers[1] = b.r1;
  }
  return s;
}

void FilterPlanner::begin(const uint8_t* head, size_t headSize, uint64_t size, bool solid) {
  blocks.clear();
  nextBlock = 0;
  if (!solid) {
    defined.clear();
    lengths.clear();
    last = -1;
  }
  // Clamping the head gives plan, which passes the whole file, the same blocks as reading piece by
  // piece.
  if (choice.any()) findBlocks(head, std::min(headSize, kHeadSize), size, blocks);
}

uint64_t FilterPlanner::readUpTo(uint64_t at) const {
  uint64_t end = at;
  // Blocks ascend by start, so the scan can stop at the first one at or after at.
  for (size_t i = nextBlock; i < blocks.size() && blocks[i].start < at; i++)
    end = std::max<uint64_t>(end, blocks[i].start + blocks[i].length);
  return end;
}

void FilterPlanner::apply(uint8_t* data, size_t n, uint64_t offset,
                          std::vector<PlannedFilter>& records) {
  std::vector<uint8_t> coded;
  for (; nextBlock < blocks.size(); nextBlock++) {
    const Block& b = blocks[nextBlock];
    // Leaves nextBlock on this block, so a later call with more data resumes here.
    if (b.start < offset || b.start + b.length > offset + n) break;
    uint8_t* p = data + (b.start - offset);
    switch (b.kind) {
      case FilterKind::E8:
      case FilterKind::E8E9:
        // The decoder gives the block's output position; each file's output
        // starts at 0. Blocks it cannot code stay unfiltered.
        if (!ForwardX86(p, b.length, uint32_t(b.start), b.kind == FilterKind::E8E9)) continue;
        break;
      case FilterKind::Delta:
        // The transform reads p while writing its result, so it goes through a separate buffer and
        // is copied back.
        coded.resize(b.length);
        ForwardDelta(p, b.length, b.r0, coded.data());
        std::memcpy(p, coded.data(), b.length);
        break;
      case FilterKind::Audio:
        coded.resize(b.length);
        ForwardAudio(p, b.length, b.r0, coded.data());
        std::memcpy(p, coded.data(), b.length);
        break;
      case FilterKind::Rgb:
        coded.resize(b.length);
        ForwardRgb(p, b.length, b.r0 - 3, b.r1, coded.data());
        std::memcpy(p, coded.data(), b.length);
        break;
    }
    // Reached only after a transform; a refused x86 block skips it and leaves the filter numbers
    // and lengths untouched.
    records.push_back({b.start, recordFor(b)});
  }
}

void FilterPlanner::plan(std::vector<uint8_t>& data, bool solid,
                         std::vector<PlannedFilter>& records) {
  records.clear();
  begin(data.data(), data.size(), data.size(), solid);
  // With the whole file at offset 0 every block fits, so one call handles them all.
  apply(data.data(), data.size(), 0, records);
}

}  // namespace voksfx
