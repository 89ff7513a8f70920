#pragma once
// A 32-bit Windows program image as the packer rewrites it: its headers, its
// section table and its resource section, which is replaced as a whole while
// every other byte of the image stays where it is.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixture/Bytes.hpp"

namespace voksfx::pe {

using fixture::Bytes;

struct PeSection {
  std::string name;
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  uint32_t characteristics = 0;
};

class PeImage {
 public:
  // Reads the headers of a 32-bit (i386) program image; false with a message
  // when the bytes are no such image or its section table does not fit them.
  bool parse(const Bytes& image, std::string& error);

  const Bytes& bytes() const { return image_; }
  const std::vector<PeSection>& sections() const { return sections_; }
  // The section that holds the resource directory, or null.
  const PeSection* resourceSection() const;
  // The bytes of the resource section as the image is loaded (its raw data,
  // cut to or filled up to its virtual size).
  Bytes resourceBytes() const;

  // Puts a resource section built for the old one's address in its place and
  // makes the headers agree: section sizes, the resource directory entry,
  // the image and initialised-data sizes and the checksum. The section may
  // grow when it is the image's last one (in memory and in the file, with
  // nothing behind it); elsewhere it must fit the room it has. A signed
  // image is refused, since its signature would no longer match.
  bool replaceResources(const Bytes& section, std::string& error);

 private:
  Bytes image_;
  size_t optionalHeader_ = 0;
  size_t sectionTable_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t sectionAlignment_ = 0;
  std::vector<PeSection> sections_;
  int resourceIndex_ = -1;
};

// The image checksum of a program file (the sum the loader's check computes,
// over every byte of the file but the checksum field itself).
uint32_t PeChecksum(const Bytes& file);
// The same sum over a file given in pieces, in order: the checksum field's
// offset comes from the first piece, which holds the headers.
class PeChecksumSum {
 public:
  void add(const uint8_t* data, size_t n);
  uint32_t sum() const;
  size_t field() const { return field_; }

 private:
  uint64_t sum_ = 0, size_ = 0;
  size_t field_ = 0;
  int pending_ = -1;  // the low byte of a word whose high byte is still to come
};
// Writes the checksum of the whole file (read again from the disk) into its
// header; false with a message.
bool SetPeChecksumOfFile(const std::filesystem::path& file, std::string& error);
// Writes the checksum of the whole file into its header; false when the
// file is no program image.
bool SetPeChecksum(Bytes& file);

}  // namespace voksfx::pe
