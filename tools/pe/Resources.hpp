#pragma once
// The resources of a program image as a flat list, read from and laid out
// as a resource section: a three-level directory (type, name, language)
// whose leaves point at the data.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixture/Bytes.hpp"

namespace voksfx::pe {

using fixture::Bytes;

// Resource types used here.
enum : uint16_t {
  kTypeIcon = 3,
  kTypeBitmap = 2,
  kTypeGroupIcon = 14,
  kTypeVersion = 16,
  kTypeManifest = 24,
};

// A type or a name: a number, or a string when text is not empty.
struct ResourceName {
  uint16_t id = 0;
  std::u16string text;

  static ResourceName Number(uint16_t id) { return {id, {}}; }
  bool operator==(const ResourceName& other) const = default;
  // Named entries first, in the order of their 16-bit units, then numbers.
  bool operator<(const ResourceName& other) const;
  std::string shown() const;  // "100", or "\"STARTDLG\""
};

struct Resource {
  ResourceName type;
  ResourceName name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  Bytes data;
};

// Reads the resource directory of a section that the image loads at rva;
// false with a message when the directory is damaged or points outside the
// section.
bool ReadResources(const Bytes& section, uint32_t rva, std::vector<Resource>& out,
                   std::string& error);

// Lays the resources out as a section loaded at rva: the directories, the
// data entries and the names, then the data, each piece 8-byte aligned.
Bytes WriteResources(std::vector<Resource> resources, uint32_t rva);

}  // namespace voksfx::pe
