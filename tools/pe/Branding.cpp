/*
 * Checks icon, bitmap and version input and puts it into the resources of a Windows module.
 * ReadIconFile, ReadBitmapFile and BuildVersionInfo turn user input into resource data or an error
 * text; ApplyBranding reads the module's resource section into a list, edits entries there and has
 * the section rebuilt from the whole list. The caller's module bytes are assigned only after the
 * rebuild has succeeded, so a failed call leaves them as they were. ModuleExecutionLevel takes the
 * same path for reading only and shares the manifest search with ApplyBranding.
 */
#include "tools/pe/Branding.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>

#include "tools/fixture/Names.hpp"
#include "tools/pe/PeImage.hpp"
#include "tools/pe/Resources.hpp"

namespace voksfx::pe {

using fixture::Get16;
using fixture::Get32;
using fixture::Put16;
using fixture::Put32;

namespace {

constexpr uint16_t kUsEnglish = 0x0409;
constexpr uint16_t kUnicodeCodePage = 1200;
constexpr uint16_t kVersionResource = 1;
constexpr uint16_t kManifestResource = 1;

bool StartsWith(const Bytes& b, std::string_view prefix) {
  return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}

const std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

int32_t GetSigned32(const uint8_t* p) { return int32_t(Get32(p)); }
// PNG numbers are big-endian. The casts come before the shifts so that a high top byte does not
// overflow int.
uint32_t GetBig32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::string Number(size_t n) { return std::to_string(n); }

// The size and depth of a PNG picture from its header chunk.
bool PngShape(const Bytes& png, uint32_t& width, uint32_t& height, uint16_t& bitCount) {
  // 33 bytes are the signature and the complete header chunk, so the reads up to byte 25 stay
  // inside the data.
  if (png.size() < 33 || std::memcmp(&png[12], "IHDR", 4) != 0) return false;
  width = GetBig32(&png[16]);
  height = GetBig32(&png[20]);
  // Samples per pixel by PNG colour type; 0 marks types that do not exist. Type 6 at depth 8 gives
  // 4 * 8 = 32 bits.
  static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint8_t depth = png[24], type = png[25];
  if (type > 6 || kChannels[type] == 0 || depth == 0 || depth > 16) return false;
  bitCount = uint16_t(depth * kChannels[type]);
  return true;
}

// Bytes per bitmap row, padded to a multiple of 4: 10 pixels at 24 bits are 240 bits, so 32 bytes.
// The product is 32 bits wide, so callers limit the width before they call.
uint32_t Stride(uint32_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

bool ValidDepth(uint32_t bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
         bitCount == 32;
}

// Checks one image of an icon file and fills in what its group entry says.
bool CheckIconImage(IconImage& image, size_t number, std::string& error) {
  const std::string which = "image " + Number(number);
  const Bytes& d = image.data;
  uint32_t width = 0, height = 0;
  if (StartsWith(d, kPngSignature)) {
    if (!PngShape(d, width, height, image.bitCount)) {
      error = which + " is a damaged PNG picture";
      return false;
    }
  } else {
    if (d.size() < 40 || Get32(&d[0]) != 40) {
      error = which + " is neither a bitmap nor a PNG picture";
      return false;
    }
    // A bitmap in an icon states twice its height, because a mask follows the colour image: 32 x
    // 32 pixels appear as 32 x 64. That is why an odd height is refused.
    const int32_t w = GetSigned32(&d[4]), h2 = GetSigned32(&d[8]);
    const uint32_t bits = Get16(&d[14]), compression = Get32(&d[16]), used = Get32(&d[32]);
    if (w <= 0 || h2 <= 0 || h2 % 2 != 0 || Get16(&d[12]) != 1 || !ValidDepth(bits) ||
        (compression != 0 && compression != 3) || (bits <= 8 && used > (1u << bits))) {
      error = which + " has a bitmap header no icon has";
      return false;
    }
    width = uint32_t(w);
    height = uint32_t(h2 / 2);
    // Zero used colours means a full table at 8 bits or less, 16 entries at 4 bits; deeper images
    // have just the entries they state.
    const uint64_t palette = bits <= 8 ? (used ? used : 1u << bits) : used;
    // Larger images skip this test and get the size message below; the limit also keeps Stride
    // from overflowing. A 32 x 32 image at 4 bits needs 40 + 64 + 512 = 616 bytes.
    if (width <= 256 && height <= 256 &&
        40 + 4 * palette + (compression == 3 ? 12 : 0) + uint64_t(Stride(width, bits)) * height >
            d.size()) {
      error = which + " is cut short";
      return false;
    }
    image.bitCount = uint16_t(bits);
  }
  if (width == 0 || height == 0 || width > 256 || height > 256) {
    error = which + " is " + Number(width) + " x " + Number(height) +
            " pixels; icons are 1 to 256 pixels wide and high";
    return false;
  }
  // The fields are single bytes, so 256 is stored as 0.
  image.width = uint8_t(width & 0xFF);
  image.height = uint8_t(height & 0xFF);
  image.colours = image.bitCount < 8 ? uint8_t(1u << image.bitCount) : 0;
  image.planes = 1;
  return true;
}

// The resource of the given type and name, or null.
Resource* Find(std::vector<Resource>& list, uint16_t type, uint16_t name) {
  // The result points into the vector, so it is valid only until entries are added or removed.
  for (Resource& r : list)
    if (r.type == ResourceName::Number(type) && r.name == ResourceName::Number(name)) return &r;
  return nullptr;
}

// Replaces (or adds) the resource of that type and name, keeping its language.
void Put(std::vector<Resource>& list, uint16_t type, uint16_t name, uint16_t language,
         const Bytes& data) {
  Resource* r = Find(list, type, name);
  if (!r) {
    list.push_back({ResourceName::Number(type), ResourceName::Number(name), language, 0, {}});
    // push_back may have moved the entries, so the pointer is taken afresh.
    r = &list.back();
  }
  r->data = data;
}

// The icon numbers an icon group names.
std::vector<uint16_t> GroupMembers(const Bytes& group) {
  std::vector<uint16_t> ids;
  if (group.size() < 6) return ids;
  const size_t count = Get16(&group[4]);
  // Entries are 14 bytes after a 6-byte header, with the icon number in the last two. The size
  // test stops at a cut entry whatever the count says: 34 bytes hold two.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i)
    ids.push_back(Get16(&group[6 + 14 * i + 12]));
  return ids;
}

// Removes the images of the module's icon group unless another group still names them, adds the
// new ones under free numbers, and writes a group that lists them in the given order. An existing
// group's language wins over the parameter.
void ReplaceIcon(std::vector<Resource>& list, const std::vector<IconImage>& images,
                 uint16_t language) {
  const ResourceName iconType = ResourceName::Number(kTypeIcon);
  std::set<uint16_t> old, shared;
  if (Resource* group = Find(list, kTypeGroupIcon, kModuleIcon)) {
    for (uint16_t id : GroupMembers(group->data)) old.insert(id);
    language = group->language;
  }
  for (const Resource& r : list)
    if (r.type == ResourceName::Number(kTypeGroupIcon) &&
        !(r.name == ResourceName::Number(kModuleIcon)))
      for (uint16_t id : GroupMembers(r.data)) shared.insert(id);
  std::erase_if(list, [&](const Resource& r) {
    return r.type == iconType && r.name.text.empty() && old.count(r.name.id) &&
           !shared.count(r.name.id);
  });
  std::set<uint16_t> used;
  for (const Resource& r : list)
    if (r.type == iconType && r.name.text.empty()) used.insert(r.name.id);
  Bytes group;
  Put16(group, 0);
  Put16(group, 1);
  Put16(group, uint16_t(images.size()));
  uint16_t next = 1;
  // New images take the lowest free numbers: with 1 and 3 still in use, two images become 2 and 4.
  for (const IconImage& image : images) {
    while (used.count(next)) ++next;
    used.insert(next);
    list.push_back({iconType, ResourceName::Number(next), language, 0, image.data});
    group.push_back(image.width);
    group.push_back(image.height);
    group.push_back(image.colours);
    group.push_back(0);
    Put16(group, image.planes);
    Put16(group, image.bitCount);
    Put32(group, uint32_t(image.data.size()));
    Put16(group, next);
  }
  Put(list, kTypeGroupIcon, kModuleIcon, language, group);
}

// Where the level="..." value of the manifest's requestedExecutionLevel
// element lies (start and length), or false.
bool FindLevel(const std::string& text, size_t& start, size_t& length) {
  const size_t element = text.find("requestedExecutionLevel");
  if (element == std::string::npos) return false;
  const size_t end = text.find('>', element);
  // 23 is the length of the element's name. Without a closing '>' end is npos, and the loop then
  // stops when no further "level" turns up.
  for (size_t at = text.find("level", element + 23); at < end; at = text.find("level", at + 5)) {
    // White space must come before the name, so an attribute that merely ends in "level" is passed
    // over.
    if (!std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
    size_t p = at + 5;
    while (p < end && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= end || text[p] != '=') continue;
    ++p;
    while (p < end && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= end || (text[p] != '"' && text[p] != '\'')) continue;
    const size_t close = text.find(text[p], p + 1);
    // Also true for npos, so a value with no closing quote before the end of the tag is refused.
    if (close >= end) return false;
    start = p + 1;
    length = close - start;
    return true;
  }
  return false;
}

Resource* FindManifest(std::vector<Resource>& list) {
  if (Resource* r = Find(list, kTypeManifest, kManifestResource)) return r;
  for (Resource& r : list)
    if (r.type == ResourceName::Number(kTypeManifest)) return &r;
  return nullptr;
}

// The section's virtual address goes along because resource entries give the place of their data
// as an address in the loaded image, not as an offset in the section.
bool ReadModule(const Bytes& module, PeImage& image, std::vector<Resource>& list,
                std::string& error) {
  if (!image.parse(module, error)) return false;
  const PeSection* section = image.resourceSection();
  if (!section) {
    error = "it has no resources";
    return false;
  }
  return ReadResources(image.resourceBytes(), section->virtualAddress, list, error);
}

// One node of version information: its length, value length, type, key and
// value, then its children, each starting on a 4-byte boundary.
Bytes VersionNode(std::u16string_view key, uint16_t type, const Bytes& value, uint16_t valueLength,
                  const std::vector<Bytes>& children) {
  Bytes b;
  Put16(b, 0);
  // The caller passes this length because the units differ: text is counted in characters, binary
  // values in bytes.
  Put16(b, valueLength);
  Put16(b, type);
  for (char16_t c : key) Put16(b, uint16_t(c));
  Put16(b, 0);
  while (b.size() % 4) b.push_back(0);
  fixture::PutBytes(b, value);
  // Padding goes before each child, so none follows the last one or counts in the stored length.
  // Offsets from this node's start stay aligned in the parent, which places the node itself on a
  // 4-byte boundary.
  for (const Bytes& child : children) {
    while (b.size() % 4) b.push_back(0);
    fixture::PutBytes(b, child);
  }
  fixture::Set16(b, 0, uint16_t(b.size()));
  return b;
}

// "1.2.3.4" (one to four numbers) as the fixed version's two words.
bool ParseVersion(std::string_view text, uint32_t& high, uint32_t& low) {
  // Numbers left out stay 0: "1.2" gives high 0x00010002 and low 0.
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0;
  for (size_t start = 0; start <= text.size(); ++count) {
    size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    // The count is tested before parts[count] is used, so a fifth number is refused before it is
    // stored. Five digits at most keep the sum far below overflow; the range is tested after.
    if (count == 4 || part.empty() || part.size() > 5) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      parts[count] = parts[count] * 10 + uint32_t(c - '0');
    }
    if (parts[count] > 65535) return false;
    start = end + 1;
  }
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

}  // namespace

// Images read before a failing one stay in the vector, so it is only of use when true is returned.
// Size and depth in each result come from the picture itself, not from the directory entry.
bool ReadIconFile(const Bytes& file, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  if (file.empty()) {
    error = "it is empty";
    return false;
  }
  if (StartsWith(file, kPngSignature)) {
    error = "it is a PNG picture, not an icon file (.ico)";
    return false;
  }
  if (StartsWith(file, "BM")) {
    error = "it is a bitmap, not an icon file (.ico)";
    return false;
  }
  if (file.size() < 6 || Get16(&file[0]) != 0 || (Get16(&file[2]) != 1 && Get16(&file[2]) != 2)) {
    error = "it is not an icon file (.ico): it does not start with an icon directory";
    return false;
  }
  if (Get16(&file[2]) == 2) {
    error = "it is a cursor file, not an icon file (.ico)";
    return false;
  }
  const size_t count = Get16(&file[4]);
  if (count == 0) {
    error = "the icon file holds no image";
    return false;
  }
  if (file.size() < 6 + 16 * count) {
    error = "its icon directory is cut short";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &file[6 + 16 * i];
    const uint32_t size = Get32(e + 8), offset = Get32(e + 12);
    // The offset is tested against the file size first, so that the subtraction cannot wrap.
    if (size == 0 || offset < 6 + 16 * count || offset > file.size() ||
        size > file.size() - offset) {
      error = "image " + Number(i + 1) + " lies outside the file";
      return false;
    }
    IconImage image;
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    if (!CheckIconImage(image, i + 1, error)) return false;
    images.push_back(std::move(image));
  }
  return true;
}

// Yields the bitmap without its 14-byte file header, as bitmap resources are stored: information
// header, masks, colour table, then pixels. width and height are set before the size limit is
// tested, so they are also known when a bitmap is refused as too large.
bool ReadBitmapFile(const Bytes& file, Bytes& resource, int& width, int& height,
                    std::string& error) {
  if (file.empty()) {
    error = "it is empty";
    return false;
  }
  if (StartsWith(file, kPngSignature)) {
    error = "it is a PNG picture, not a bitmap file (.bmp)";
    return false;
  }
  if (file.size() < 26 || !StartsWith(file, "BM")) {
    error = "it is not a bitmap file (.bmp)";
    return false;
  }
  const uint32_t pixelsAt = Get32(&file[10]);
  const uint32_t header = Get32(&file[14]);
  if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 &&
      header != 124) {
    error = "its header (" + Number(header) + " bytes) is of no kind Windows reads";
    return false;
  }
  if (file.size() < 14 + size_t(header)) {
    error = "it is cut short";
    return false;
  }
  const uint8_t* h = &file[14];
  int64_t w, ht;
  uint32_t planes, bits, compression = 0, imageSize = 0, used = 0, entrySize = 4;
  // The 12-byte header has 16-bit sizes, no compression field and colour entries of 3 bytes
  // instead of 4.
  if (header == 12) {
    w = Get16(h + 4);
    ht = Get16(h + 6);
    planes = Get16(h + 8);
    bits = Get16(h + 10);
    entrySize = 3;
  } else {
    w = GetSigned32(h + 4);
    ht = GetSigned32(h + 8);
    planes = Get16(h + 12);
    bits = Get16(h + 14);
    compression = Get32(h + 16);
    imageSize = Get32(h + 20);
    used = Get32(h + 32);
  }
  if (planes != 1 || !ValidDepth(bits)) {
    error = "its " + Number(bits) + " bits per pixel are no depth the dialogs draw";
    return false;
  }
  if (compression == 4 || compression == 5) {
    error =
        "its pixels are JPEG or PNG data, which the dialogs do not draw: save it as an "
        "uncompressed bitmap";
    return false;
  }
  const bool rle = compression == 1 || compression == 2;
  if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
      (compression == 3 && bits != 16 && bits != 32) || (rle && ht < 0)) {
    error = "its compression (" + Number(compression) + ") does not fit its " + Number(bits) +
            " bits per pixel";
    return false;
  }
  // INT32_MIN is refused because its magnitude does not fit the int height.
  if (w <= 0 || ht == 0 || ht == INT32_MIN) {
    error = "it has no pixels";
    return false;
  }
  const uint32_t absHeight = uint32_t(ht < 0 ? -ht : ht);
  width = int(w);
  height = int(absHeight);
  if (w > kBitmapMaxWidth || absHeight > uint32_t(kBitmapMaxHeight)) {
    error = "it is " + Number(size_t(w)) + " x " + Number(absHeight) +
            " pixels; the start and licence dialogs draw the bitmap at its own size in a room "
            "of " +
            Number(kBitmapMaxWidth) + " x " + Number(kBitmapMaxHeight) +
            " pixels at most: scale or crop it to fit";
    return false;
  }
  if (header == 124 && (Get32(h + 56) == 0x4D424544 || Get32(h + 56) == 0x4C494E4B)) {
    error = "it carries a colour profile: save it without one";
    return false;
  }
  if (bits <= 8 && used > (1u << bits)) {
    error = "its colour table is larger than its depth allows";
    return false;
  }
  const uint64_t palette = bits <= 8 ? (used ? used : 1u << bits) : used;
  // Only the 40-byte header has the three colour masks after it; the longer ones include them.
  const uint64_t masks = header == 40 && compression == 3 ? 12 : 0;
  // An 8-bit bitmap with a 40-byte header and a full table ends at 14 + 40 + 256 * 4 = 1078.
  const uint64_t tableEnd = 14 + header + masks + palette * entrySize;
  // Run-length data has no size that follows from the dimensions, so the header's figure is used,
  // and 0 there is refused.
  const uint64_t pixels = rle ? imageSize : uint64_t(Stride(uint32_t(w), bits)) * absHeight;
  if (tableEnd > file.size() || pixels == 0 || pixelsAt < tableEnd || pixelsAt > file.size() ||
      pixels > file.size() - pixelsAt) {
    error = "it is cut short";
    return false;
  }
  resource.assign(file.begin() + 14, file.begin() + long(tableEnd));
  // A gap between table and pixels is dropped: a resource has no field for the pixel offset, so
  // the pixels must follow directly.
  resource.insert(resource.end(), file.begin() + pixelsAt, file.begin() + long(pixelsAt + pixels));
  return true;
}

const char* const kVersionKeys[12] = {"CompanyName",      "FileDescription", "FileVersion",
                                      "InternalName",     "LegalCopyright",  "LegalTrademarks",
                                      "OriginalFilename", "ProductName",     "ProductVersion",
                                      "Comments",         "PrivateBuild",    "SpecialBuild"};

// Checks KEY=VALUE items and builds the version resource from them. No items give an empty
// resource and true, which ApplyBranding takes as no change; a failure leaves it empty too.
bool BuildVersionInfo(const std::vector<std::string>& items, Bytes& resource, std::string& error) {
  resource.clear();
  if (items.empty()) return true;
  std::vector<Bytes> strings;
  std::set<std::string> seen;
  bool haveFile = false, haveProduct = false;
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  for (const std::string& item : items) {
    // Splits at the first '=', so "Comments=a=b" has the value "a=b".
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "\"" + item + "\" is not KEY=VALUE";
      return false;
    }
    const std::string given = item.substr(0, eq), value = item.substr(eq + 1);
    const char* key = nullptr;
    // Case is ignored, and key then points at the table's spelling, so "comments" and "Comments"
    // count as the same key below.
    for (const char* k : kVersionKeys)
      if (given.size() == std::strlen(k) &&
          std::equal(given.begin(), given.end(), k, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        key = k;
    if (!key) {
      std::string list;
      for (const char* k : kVersionKeys) list += std::string(list.empty() ? "" : ", ") + k;
      error = "\"" + given + "\" is no version information key; the keys are " + list;
      return false;
    }
    if (!seen.insert(key).second) {
      error = std::string(key) + " is given twice";
      return false;
    }
    std::u16string wide;
    if (value.empty()) {
      error = std::string(key) + " has no value";
      return false;
    }
    if (!fixture::Utf8ToUtf16Strict(value, wide)) {
      error = std::string(key) + "'s value is not UTF-8 text";
      return false;
    }
    if (std::any_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x20; })) {
      error = std::string(key) + "'s value holds a control character";
      return false;
    }
    if (wide.size() > 1024) {
      error = std::string(key) + "'s value is longer than 1024 characters";
      return false;
    }
    const bool isFile = std::strcmp(key, "FileVersion") == 0;
    const bool isProduct = std::strcmp(key, "ProductVersion") == 0;
    if ((isFile && !ParseVersion(value, fileHigh, fileLow)) ||
        (isProduct && !ParseVersion(value, productHigh, productLow))) {
      error = std::string(key) + "=" + value +
              " is no version: give one to four numbers from 0 to 65535 separated by dots, "
              "as 1.2.3.4";
      return false;
    }
    haveFile |= isFile;
    haveProduct |= isProduct;
    Bytes text;
    for (char16_t c : wide) Put16(text, uint16_t(c));
    Put16(text, 0);
    std::u16string wideKey(key, key + std::strlen(key));
    // The length counts UTF-16 units including the closing zero, not bytes.
    strings.push_back(VersionNode(wideKey, 1, text, uint16_t(wide.size() + 1), {}));
  }
  // One version given stands in for the other in the fixed part; with neither, both remain 0. No
  // text entry is added for the missing one.
  if (!haveFile) {
    fileHigh = productHigh;
    fileLow = productLow;
  }
  if (!haveProduct) {
    productHigh = fileHigh;
    productLow = fileLow;
  }

  Bytes fixed;
  Put32(fixed, 0xFEEF04BD);  // signature
  Put32(fixed, 0x00010000);  // structure version 1.0
  Put32(fixed, fileHigh);
  Put32(fixed, fileLow);
  Put32(fixed, productHigh);
  Put32(fixed, productLow);
  Put32(fixed, 0x3F);        // every flag is meaningful ...
  Put32(fixed, 0);           // ... and none is set: a release build
  Put32(fixed, 0x00040004);  // for 32-bit Windows NT
  Put32(fixed, 1);           // an application
  Put32(fixed, 0);
  Put32(fixed, 0);  // no date
  Put32(fixed, 0);
  Bytes translation;
  Put16(translation, kUsEnglish);
  Put16(translation, kUnicodeCodePage);
  // The table's name is the language and code page in hexadecimal, and has to agree with the
  // Translation value.
  Bytes table = VersionNode(u"040904B0", 1, {}, 0, strings);
  resource = VersionNode(u"VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()),
                         {VersionNode(u"StringFileInfo", 1, {}, 0, {table}),
                          VersionNode(u"VarFileInfo", 1, {}, 0,
                                      {VersionNode(u"Translation", 0, translation, 4, {})})});
  return true;
}

// A module without a manifest is searched as empty text and so gets the same error as a manifest
// without a level.
bool ModuleExecutionLevel(const Bytes& module, std::string& level, std::string& error) {
  PeImage image;
  std::vector<Resource> list;
  if (!ReadModule(module, image, list, error)) return false;
  Resource* manifest = FindManifest(list);
  const std::string text = manifest ? fixture::ToText(manifest->data) : "";
  size_t start = 0, length = 0;
  if (!FindLevel(text, start, length)) {
    error = "its manifest asks for no execution level";
    return false;
  }
  level = text.substr(start, length);
  return true;
}

bool ApplyBranding(Bytes& module, const Branding& branding, bool& changed, std::string& error) {
  changed = false;
  if (branding.empty()) return true;
  PeImage image;
  std::vector<Resource> list;
  if (!ReadModule(module, image, list, error)) return false;
  uint16_t language = kUsEnglish;
  // New resources take the language of the module's icon group, if it has one.
  if (const Resource* group = Find(list, kTypeGroupIcon, kModuleIcon)) language = group->language;

  bool modified = false;
  if (!branding.level.empty()) {
    Resource* manifest = FindManifest(list);
    std::string text = manifest ? fixture::ToText(manifest->data) : "";
    size_t start = 0, length = 0;
    // Fails for a missing manifest too, as its text is empty, so manifest is not null further
    // down.
    if (!FindLevel(text, start, length)) {
      error = "its manifest asks for no execution level";
      return false;
    }
    // Asking for the level already there does not count as a modification, and alone leaves the
    // module's bytes untouched.
    if (text.compare(start, length, branding.level) != 0) {
      text.replace(start, length, branding.level);
      manifest->data = fixture::ToBytes(text);
      modified = true;
    }
  }
  if (!branding.icon.empty()) {
    ReplaceIcon(list, branding.icon, language);
    modified = true;
  }
  if (!branding.bitmap.empty()) {
    const Resource* old = Find(list, kTypeBitmap, kModuleBitmap);
    Put(list, kTypeBitmap, kModuleBitmap, old ? old->language : language, branding.bitmap);
    modified = true;
  }
  if (!branding.versionInfo.empty()) {
    Put(list, kTypeVersion, kVersionResource, language, branding.versionInfo);
    modified = true;
  }
  if (!modified) return true;
  // Not null: ReadModule has already refused a module without a resource section.
  const PeSection* section = image.resourceSection();
  if (!image.replaceResources(WriteResources(list, section->virtualAddress), error)) return false;
  module = image.bytes();
  changed = true;
  return true;
}

}  // namespace voksfx::pe
