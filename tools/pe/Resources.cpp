/*
 * Turns the bytes of a resource section into a flat list of resources and such a list back into
 * section bytes. Reading walks the directory tree depth first, with one path record filled in
 * level by level, and copies that record at each leaf. Writing sorts the list into nested maps,
 * works out the size of all directories and data entries, and then fills them in while names and
 * data are appended behind. Offsets inside the tree count from the start of the section, but a
 * data entry holds an address that includes rva, so both directions need the address at which the
 * section is loaded.
 */
#include "tools/pe/Resources.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace voksfx::pe {

using fixture::Get16;
using fixture::Get32;
using fixture::Put16;
using fixture::Set32;

namespace {

// In an entry's first word this bit marks a string offset instead of a number; in its second word
// it marks a subdirectory instead of a data entry.
constexpr uint32_t kHighBit = 0x80000000;
constexpr size_t kDirectorySize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;

void Align(Bytes& b, size_t alignment) {
  while (b.size() % alignment) b.push_back(0);
}

// Keeps references to the caller's section, list and error text, so it must not outlive them. One
// reader serves one walk, since its two counters run over the whole tree.
class Reader {
 public:
  Reader(const Bytes& section, uint32_t rva, std::vector<Resource>& out, std::string& error)
      : s(section), rva(rva), out(out), error(error) {}

  // One directory at offset, on level 0 (types), 1 (names) or 2 (languages).
  bool directory(uint32_t offset, int level, Resource& path) {
    if (!fits(offset, kDirectorySize)) return fail("a directory lies outside the section");
    // Entries may share a subdirectory, so the section's size does not bound the walk; this count
    // does.
    if (++directories > 65536) return fail("the directory tree is too large");
    const size_t count = size_t(Get16(&s[offset + 12])) + Get16(&s[offset + 14]);
    if (!fits(offset + kDirectorySize, count * kEntrySize))
      return fail("a directory's entries lie outside the section");
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = &s[offset + kDirectorySize + i * kEntrySize];
      const uint32_t name = Get32(e);
      const uint32_t target = Get32(e + 4);
      ResourceName id;
      if (name & kHighBit) {
        if (!readName(name & ~kHighBit, id.text)) return false;
      } else {
        // Only the low 16 bits of a numeric name are kept.
        id.id = uint16_t(name);
      }
      // The path is shared by the whole recursion: each level overwrites its own field before
      // going deeper, so a leaf sees the type and name above it.
      if (level == 0) path.type = id;
      if (level == 1) path.name = id;
      if (level == 2) path.language = id.id;
      const bool isDirectory = (target & kHighBit) != 0;
      // Demanding data exactly on level 2 ends the recursion after three levels, even when an
      // entry points back at its own directory.
      if (isDirectory != (level < 2))
        return fail(level < 2 ? "a directory entry points at data"
                              : "a language entry is a directory");
      if (isDirectory ? !directory(target & ~kHighBit, level + 1, path) : !data(target, path))
        return false;
    }
    return true;
  }

 private:
  // Subtracts instead of adding offset and size, so that no sum can wrap.
  bool fits(uint64_t offset, uint64_t size) const {
    return offset <= s.size() && size <= s.size() - offset;
  }
  bool fail(const char* what) {
    error = std::string("its resource directory is damaged: ") + what;
    return false;
  }
  bool readName(uint32_t offset, std::u16string& text) {
    if (!fits(offset, 2)) return fail("a name lies outside the section");
    const size_t length = Get16(&s[offset]);
    // Length counts 16-bit units, hence the doubling. An empty name is refused because empty text
    // stands for a number in ResourceName.
    if (length == 0 || !fits(offset + 2, 2 * length))
      return fail("a name lies outside the section");
    for (size_t i = 0; i < length; ++i) text += char16_t(Get16(&s[offset + 2 + 2 * i]));
    return true;
  }
  bool data(uint32_t offset, const Resource& path) {
    if (!fits(offset, kDataEntrySize)) return fail("a data entry lies outside the section");
    const uint32_t at = Get32(&s[offset]);
    const uint32_t size = Get32(&s[offset + 4]);
    // The entry holds a load address: with rva 0x2000, 0x2100 means offset 0x100. The comparison
    // comes first, as the subtraction would wrap below rva.
    if (at < rva || !fits(at - rva, size)) return fail("resource data lie outside the section");
    // Several entries may point at the same bytes, so the total copied is limited here, before the
    // copy is made.
    copied += size;
    if (out.size() >= 65536 || copied > (uint64_t(64) << 20))
      return fail("it holds more resources than any program has");
    Resource r = path;
    r.codePage = Get32(&s[offset + 8]);
    r.data.assign(s.begin() + (at - rva), s.begin() + (at - rva) + size);
    out.push_back(std::move(r));
    return true;
  }

  const Bytes& s;
  uint32_t rva;
  std::vector<Resource>& out;
  std::string& error;
  int directories = 0;
  uint64_t copied = 0;
};

}  // namespace

bool ResourceName::operator<(const ResourceName& other) const {
  const bool named = !text.empty(), otherNamed = !other.text.empty();
  if (named != otherNamed) return named;
  return named ? text < other.text : id < other.id;
}

std::string ResourceName::shown() const {
  if (text.empty()) return std::to_string(id);
  std::string out = "\"";
  // Units beyond ASCII become question marks, so two different names can look alike here.
  for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
  return out + "\"";
}

bool ReadResources(const Bytes& section, uint32_t rva, std::vector<Resource>& out,
                   std::string& error) {
  out.clear();
  Resource path;
  return Reader(section, rva, out, error).directory(0, 0, path);
}

Bytes WriteResources(std::vector<Resource> resources, uint32_t rva) {
  // The sort is stable, so of two resources with equal type, name and language the later one in
  // the list overwrites the index below and is the one written.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  // type -> name -> language -> index into resources
  std::map<ResourceName, std::map<ResourceName, std::map<uint16_t, size_t>>> tree;
  for (size_t i = 0; i < resources.size(); ++i)
    tree[resources[i].type][resources[i].name][resources[i].language] = i;

  // Sizes first: every directory, then the data entries, then the names.
  size_t directoriesSize = kDirectorySize + tree.size() * kEntrySize;
  size_t leaves = 0;
  for (const auto& [type, names] : tree) {
    directoriesSize += kDirectorySize + names.size() * kEntrySize;
    for (const auto& [name, languages] : names) {
      directoriesSize += kDirectorySize + languages.size() * kEntrySize;
      leaves += languages.size();
    }
  }
  Bytes out(directoriesSize + leaves * kDataEntrySize, 0);
  std::map<std::u16string, uint32_t> nameOffsets;
  // Appends a name at its first use and hands out the same offset afterwards.
  auto nameOffset = [&](const std::u16string& text) {
    auto [it, added] = nameOffsets.emplace(text, uint32_t(out.size()));
    if (added) {
      Put16(out, uint16_t(text.size()));
      for (char16_t c : text) Put16(out, uint16_t(c));
    }
    return it->second;
  };
  size_t nextDirectory = 0;
  size_t nextLeaf = directoriesSize;
  // Writes a directory header for keys and returns where its entries start.
  auto beginDirectory = [&](size_t named, size_t numbered) {
    const size_t at = nextDirectory;
    fixture::Set16(out, at + 12, uint16_t(named));
    fixture::Set16(out, at + 14, uint16_t(numbered));
    nextDirectory += kDirectorySize + (named + numbered) * kEntrySize;
    return at + kDirectorySize;
  };
  auto entryName = [&](const ResourceName& key) {
    return key.text.empty() ? uint32_t(key.id) : (kHighBit | nameOffset(key.text));
  };
  auto countNamed = [](const auto& level) {
    size_t n = 0;
    for (const auto& item : level) n += item.first.text.empty() ? 0 : 1;
    return n;
  };
  std::vector<std::pair<size_t, size_t>> dataEntries;  // (entry offset, resource index)

  size_t rootEntry = beginDirectory(countNamed(tree), tree.size() - countNamed(tree));
  for (const auto& [type, names] : tree) {
    Set32(out, rootEntry, entryName(type));
    // Must come before beginDirectory, which moves nextDirectory past the child this entry points
    // at.
    Set32(out, rootEntry + 4, kHighBit | uint32_t(nextDirectory));
    rootEntry += kEntrySize;
    size_t nameEntry = beginDirectory(countNamed(names), names.size() - countNamed(names));
    for (const auto& [name, languages] : names) {
      Set32(out, nameEntry, entryName(name));
      Set32(out, nameEntry + 4, kHighBit | uint32_t(nextDirectory));
      nameEntry += kEntrySize;
      size_t languageEntry = beginDirectory(0, languages.size());
      for (const auto& [language, index] : languages) {
        Set32(out, languageEntry, language);
        Set32(out, languageEntry + 4, uint32_t(nextLeaf));
        languageEntry += kEntrySize;
        dataEntries.emplace_back(nextLeaf, index);
        nextLeaf += kDataEntrySize;
      }
    }
  }
  // Data wait until all names are appended, since both grow the same buffer. The entry's last four
  // bytes stay zero.
  for (const auto& [entry, index] : dataEntries) {
    Align(out, 8);
    const Resource& r = resources[index];
    Set32(out, entry, rva + uint32_t(out.size()));
    Set32(out, entry + 4, uint32_t(r.data.size()));
    Set32(out, entry + 8, r.codePage);
    fixture::PutBytes(out, r.data);
  }
  Align(out, 8);
  return out;
}

}  // namespace voksfx::pe
