/*
 * Reads the headers of a 32-bit Windows program image, swaps the contents of its resource section
 * and keeps the header checksum in step. parse takes a copy of the image and records header
 * offsets, alignments and sections; the other PeImage methods work on that state, so a successful
 * parse has to come first. replaceResources edits the copy in place and ends by renewing its
 * checksum. PeChecksumSum adds up bytes chunk by chunk, which lets the same sum serve an image in
 * memory and a file on disk.
 */
#include "tools/pe/PeImage.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace voksfx::pe {

using fixture::Get16;
using fixture::Get32;
using fixture::Set32;

namespace {

// Fields of the optional header of a 32-bit image, from its start.
constexpr size_t kInitializedDataSize = 8;
constexpr size_t kSectionAlignment = 32;
constexpr size_t kFileAlignment = 36;
constexpr size_t kImageSize = 56;
constexpr size_t kChecksum = 64;
constexpr size_t kDirectoryCount = 92;
constexpr size_t kDirectories = 96;
// Directory entries are 8 bytes each, an address followed by a size, so the resource entry lies at
// 96 + 8 * 2 = 112 in the optional header.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kCertificateDirectory = 4;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kInitializedDataSection = 0x40;

// Rounds up to a multiple of alignment, which must not be 0: 1000 with alignment 512 gives 1024.
// The 64-bit value keeps the addition from wrapping before the result is cut to 32 bits.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return uint32_t((value + alignment - 1) / alignment * alignment);
}

// Where the checksum field of a program file lies, or 0 when it is none.
size_t ChecksumOffset(const Bytes& file) {
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return 0;
  const size_t pe = Get32(&file[0x3C]);
  // The 24 bytes are the 4-byte signature and the 20-byte file header. Comparing pe with the size
  // first keeps the subtraction from wrapping.
  if (pe > file.size() || file.size() - pe < 24 + kChecksum + 4) return 0;
  if (file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0) return 0;
  return pe + 24 + kChecksum;
}

}  // namespace

// The old state is replaced before anything is checked, so after a false return the object holds a
// partly read image and must not be used. An image without resources still parses; it just has no
// resource section.
bool PeImage::parse(const Bytes& image, std::string& error) {
  image_ = image;
  sections_.clear();
  resourceIndex_ = -1;
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z') {
    error = "it is not a Windows program image (no \"MZ\" header)";
    return false;
  }
  if (image.size() < 64) {
    error = "it is too short for a Windows program image";
    return false;
  }
  const size_t pe = Get32(&image[0x3C]);
  if (pe > image.size() || image.size() - pe < 24 ||
      std::string(image.begin() + long(pe), image.begin() + long(pe) + 4) !=
          std::string("PE\0\0", 4)) {
    error = "it is not a Windows program image (no \"PE\" header)";
    return false;
  }
  const uint16_t machine = Get16(&image[pe + 4]);
  const uint16_t sectionCount = Get16(&image[pe + 6]);
  const uint16_t optionalSize = Get16(&image[pe + 20]);
  optionalHeader_ = pe + 24;
  if (machine != 0x014C) {
    error = "it is not a 32-bit x86 program image (machine type 0x" + [&] {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04x", machine);
      return std::string(hex);
    }() + ")";
    return false;
  }
  if (optionalSize < kDirectories || image.size() - optionalHeader_ < optionalSize ||
      Get16(&image[optionalHeader_]) != 0x010B) {
    error = "its optional header is not the one of a 32-bit program image";
    return false;
  }
  const uint32_t directoryCount = Get32(&image[optionalHeader_ + kDirectoryCount]);
  // Both directory entries used later must exist, so at least 5 are needed. The entries must also
  // fit the optional header: 16 of them need 96 + 8 * 16 = 224 bytes.
  if (directoryCount <= kCertificateDirectory ||
      kDirectories + 8 * uint64_t(directoryCount) > optionalSize) {
    error = "its optional header lacks the resource and certificate directory entries";
    return false;
  }
  sectionAlignment_ = Get32(&image[optionalHeader_ + kSectionAlignment]);
  fileAlignment_ = Get32(&image[optionalHeader_ + kFileAlignment]);
  auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  // AlignUp divides by these values, so a zero must not get through.
  if (!powerOfTwo(fileAlignment_) || !powerOfTwo(sectionAlignment_) || fileAlignment_ > 65536 ||
      sectionAlignment_ < fileAlignment_) {
    error = "its section and file alignments are not valid";
    return false;
  }
  sectionTable_ = optionalHeader_ + optionalSize;
  if ((image.size() - sectionTable_) / kSectionHeaderSize < sectionCount) {
    error = "its section table is cut short";
    return false;
  }
  for (size_t i = 0; i < sectionCount; ++i) {
    const uint8_t* h = &image[sectionTable_ + i * kSectionHeaderSize];
    PeSection s;
    s.name.assign(reinterpret_cast<const char*>(h), 8);
    // A name of fewer than 8 characters is padded with NULs. One of exactly 8 has none, find gives
    // npos, and the minimum keeps all 8.
    s.name.resize(std::min(s.name.find('\0'), s.name.size()));
    s.virtualSize = Get32(h + 8);
    s.virtualAddress = Get32(h + 12);
    s.rawSize = Get32(h + 16);
    s.rawPointer = Get32(h + 20);
    s.characteristics = Get32(h + 36);
    // The sum is taken in 64 bits so that a large pointer and size cannot wrap past the check. A
    // section without file data may carry any pointer.
    if (s.rawSize != 0 && uint64_t(s.rawPointer) + s.rawSize > image.size()) {
      error = "its section " + s.name + " lies beyond the end of the file";
      return false;
    }
    sections_.push_back(s);
  }
  const size_t resources = optionalHeader_ + kDirectories + 8 * kResourceDirectory;
  const uint32_t resourceRva = Get32(&image[resources]);
  for (size_t i = 0; i < sections_.size() && resourceRva != 0; ++i) {
    const PeSection& s = sections_[i];
    if (resourceRva >= s.virtualAddress &&
        resourceRva - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
      resourceIndex_ = int(i);
  }
  return true;
}

// The pointer leads into sections_, so another parse invalidates it.
const PeSection* PeImage::resourceSection() const {
  return resourceIndex_ < 0 ? nullptr : &sections_[size_t(resourceIndex_)];
}

// Gives the section as it appears in memory: file padding beyond the virtual size is dropped, and
// a virtual size larger than the file data is filled up with zeros.
Bytes PeImage::resourceBytes() const {
  const PeSection* s = resourceSection();
  if (!s) return {};
  Bytes out(image_.begin() + s->rawPointer,
            image_.begin() + s->rawPointer + std::min(s->rawSize, s->virtualSize));
  out.resize(s->virtualSize, 0);
  return out;
}

bool PeImage::replaceResources(const Bytes& section, std::string& error) {
  if (resourceIndex_ < 0) {
    error = "it has no resource section";
    return false;
  }
  const size_t directories = optionalHeader_ + kDirectories;
  if (Get32(&image_[directories + 8 * kCertificateDirectory + 4]) != 0) {
    error =
        "it is signed, and its signature would not cover the new resources: give the unsigned "
        "module (and sign the installer with --sign)";
    return false;
  }
  PeSection& s = sections_[size_t(resourceIndex_)];
  // The new bytes overwrite the section from its first byte, so the directory must begin there
  // too.
  if (Get32(&image_[directories + 8 * kResourceDirectory]) != s.virtualAddress) {
    error = "its resource directory does not start its section";
    return false;
  }
  // The section is the image's last one when no section lies behind it in
  // memory or in the file, and the file ends with it (and its padding to
  // the file alignment).
  uint64_t fileEnd = 0;
  const uint64_t rawEnd = uint64_t(s.rawPointer) + s.rawSize;
  bool last =
      rawEnd <= image_.size() && image_.size() - rawEnd < fileAlignment_ &&
      std::all_of(image_.begin() + long(rawEnd), image_.end(), [](uint8_t b) { return b == 0; });
  for (const PeSection& other : sections_) {
    fileEnd = std::max<uint64_t>(fileEnd, uint64_t(other.rawPointer) + other.rawSize);
    if (&other == &s) continue;
    // A section without file data counts only by its address, as its file pointer says nothing
    // about order.
    if (other.virtualAddress > s.virtualAddress ||
        (other.rawSize && other.rawPointer > s.rawPointer))
      last = false;
  }
  const uint32_t newRaw = AlignUp(section.size(), fileAlignment_);
  uint32_t room = s.rawSize;
  // The largest value stands for no section behind this one in memory.
  uint64_t memoryRoom = ~uint64_t(0);
  for (const PeSection& other : sections_)
    if (other.virtualAddress > s.virtualAddress)
      memoryRoom = std::min<uint64_t>(memoryRoom, other.virtualAddress - s.virtualAddress);
  // Both limits count: the padded data must fit the file space, and the unpadded data must end
  // before the next section's address. With 1024 bytes of file space and alignment 512, 1025 bytes
  // round up to 1536 and are refused.
  if (!last && (newRaw > room || section.size() > memoryRoom)) {
    error = "its resource section is followed by other sections" +
            std::string(fileEnd < image_.size() ? " or appended data" : "") + " and has room for " +
            std::to_string(std::min<uint64_t>(room, memoryRoom)) +
            " bytes, but the new resources take " + std::to_string(section.size()) +
            " (a module linked with its resource section last can take any)";
    return false;
  }
  const uint32_t oldRaw = s.rawSize;
  // A section that is not last keeps its raw size, so whatever follows it in the file stays at its
  // offset.
  const uint32_t writtenRaw = last ? newRaw : oldRaw;
  if (last) image_.resize(s.rawPointer + writtenRaw);
  std::copy(section.begin(), section.end(), image_.begin() + s.rawPointer);
  // Clears what is left of the old resources behind shorter new ones, and the padding.
  std::fill(image_.begin() + s.rawPointer + long(section.size()),
            image_.begin() + s.rawPointer + writtenRaw, 0);

  s.virtualSize = uint32_t(section.size());
  s.rawSize = writtenRaw;
  const size_t header = sectionTable_ + size_t(resourceIndex_) * kSectionHeaderSize;
  Set32(image_, header + 8, s.virtualSize);
  Set32(image_, header + 16, s.rawSize);
  Set32(image_, directories + 8 * kResourceDirectory + 4, s.virtualSize);
  if (s.characteristics & kInitializedDataSection) {
    const uint32_t data = Get32(&image_[optionalHeader_ + kInitializedDataSize]);
    // Unsigned arithmetic wraps, so this also comes out right when the section shrinks.
    Set32(image_, optionalHeader_ + kInitializedDataSize, data - oldRaw + writtenRaw);
  }
  if (last) {
    // The last section sets the image size: address 0x5000, size 0x1234 and alignment 0x1000 give
    // 0x7000.
    const uint32_t end = s.virtualAddress + AlignUp(s.virtualSize, sectionAlignment_);
    Set32(image_, optionalHeader_ + kImageSize, end);
  }
  // This must come after every other change, as the checksum covers the headers as well.
  SetPeChecksum(image_);
  return true;
}

// The checksum field is looked up in the first non-empty chunk only, so that chunk must reach past
// the field. pending_ carries an odd byte over to the next call, so chunks may have any length.
void PeChecksumSum::add(const uint8_t* data, size_t n) {
  // 16-bit words with the carries folded back in, the checksum field read as 0.
  if (size_ == 0 && n > 0) field_ = ChecksumOffset(Bytes(data, data + n));
  for (size_t i = 0; i < n; i++, size_++) {
    const uint32_t byte = field_ != 0 && size_ >= field_ && size_ < field_ + 4 ? 0 : data[i];
    if (pending_ < 0) {
      pending_ = int(byte);
      continue;
    }
    sum_ += uint32_t(pending_) | byte << 8;
    // Folding keeps the sum within 16 bits: 0xFFFF + 0x0002 = 0x10001 becomes 0x0002.
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    pending_ = -1;
  }
}

// An odd last byte counts as a word with a zero high byte, and the length is added at the end:
// bytes 01 02 03 give 0x0201 + 0x0003 + 3 = 0x0207. The state is not changed.
uint32_t PeChecksumSum::sum() const {
  uint64_t s = sum_;
  if (pending_ >= 0) {
    s += uint32_t(pending_);
    s = (s & 0xFFFF) + (s >> 16);
  }
  s = (s & 0xFFFF) + (s >> 16);
  return uint32_t(s + size_);
}

uint32_t PeChecksum(const Bytes& file) {
  PeChecksumSum sum;
  sum.add(file.data(), file.size());
  return sum.sum();
}

bool SetPeChecksumOfFile(const std::filesystem::path& file, std::string& error) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  PeChecksumSum sum;
  std::vector<uint8_t> chunk(size_t(1) << 20);
  // The last, shorter chunk makes read fail but still delivers bytes, which gcount shows.
  while (io.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size())) ||
         io.gcount() > 0) {
    sum.add(chunk.data(), size_t(io.gcount()));
    if (!io) break;
  }
  // A file that could not be opened also ends here, as no chunk was added and the field stayed 0.
  if (io.bad() || sum.field() == 0) {
    error = io.bad() ? "a read failed" : "no program image header";
    return false;
  }
  // Reaching the end of the file set the fail bit, and with it set the seek and the write would do
  // nothing.
  io.clear();
  uint8_t value[4];
  const uint32_t v = sum.sum();
  for (int i = 0; i < 4; i++) value[i] = uint8_t(v >> (8 * i));
  io.seekp(std::streamoff(sum.field()));
  io.write(reinterpret_cast<const char*>(value), 4);
  if (!io.flush()) {
    error = "a write failed";
    return false;
  }
  return true;
}

bool SetPeChecksum(Bytes& file) {
  const size_t at = ChecksumOffset(file);
  if (at == 0) return false;
  // The old field need not be cleared first, because the sum reads it as 0.
  Set32(file, at, PeChecksum(file));
  return true;
}

}  // namespace voksfx::pe
