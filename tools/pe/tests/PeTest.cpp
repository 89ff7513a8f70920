// The program-image library: checksums, the resource section read and laid
// out again, the branding written into the module, and the inputs refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/pe/Branding.hpp"
#include "tools/pe/PeImage.hpp"
#include "tools/pe/Resources.hpp"

namespace voksfx::pe {
namespace {

using fixture::Get16;
using fixture::Get32;
using fixture::Put16;
using fixture::Put32;
using fixture::PutText;

// The build passes the path in as a macro, which has to be a string literal to initialise this
// array.
const char kModule[] = VOKSFX_TEST_MODULE;

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. A test therefore goes on after a failed read and has to cope with the bytes it
// gets.
Bytes Module() {
  Bytes b;
  EXPECT_TRUE(fixture::ReadFileBytes(kModule, b))
      << kModule << " is missing: build the win32 preset first (make win32)";
  return b;
}

// Where the fields of a 32-bit image's headers lie.
struct Layout {
  // The signature takes 4 bytes and the file header 20, which puts the optional header at pe + 24;
  // its size, read at pe + 20, leads to the section table. In SmallImage pe is 0x40, so the two
  // offsets are 0x58 and 0x58 + 224 = 0x138.
  size_t optional, sections;
  explicit Layout(const Bytes& image) {
    const size_t pe = Get32(&image[0x3C]);
    optional = pe + 24;
    sections = optional + Get16(&image[pe + 20]);
  }
};

// An icon file of 32-bit images of the given sizes.
Bytes IconFile(const std::vector<int>& sizes) {
  std::vector<Bytes> images;
  for (int s : sizes) {
    Bytes d;
    Put32(d, 40);
    Put32(d, uint32_t(s));
    // An icon's header counts the colour rows and the mask rows together, so the height is twice
    // the picture's.
    Put32(d, uint32_t(2 * s));
    Put16(d, 1);
    Put16(d, 32);
    d.resize(40, 0);
    // Behind the 40-byte header come four bytes per pixel and a one-bit mask whose rows are padded
    // to 4 bytes. For size 16 that is 1024 + 64, making 1128 bytes with the header. The fill byte
    // is the size itself, so images of different sizes differ in content too.
    d.resize(40 + size_t(s) * s * 4 + size_t((s + 31) / 32 * 4) * s, uint8_t(s));
    images.push_back(d);
  }
  Bytes f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, uint16_t(sizes.size()));
  // Image data start behind the 6-byte header and the 16-byte entries: with two images the first
  // lies at 38 and, if it is 16 pixels wide, the second at 38 + 1128 = 1166.
  uint32_t offset = uint32_t(6 + 16 * sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Width and height have one byte each here, so sizes must stay below 256.
    f.push_back(uint8_t(sizes[i]));
    f.push_back(uint8_t(sizes[i]));
    f.push_back(0);
    f.push_back(0);
    Put16(f, 1);
    Put16(f, 32);
    Put32(f, uint32_t(images[i].size()));
    Put32(f, offset);
    offset += uint32_t(images[i].size());
  }
  for (const Bytes& d : images) fixture::PutBytes(f, d);
  return f;
}

// A bitmap file; gap unused bytes lie between the colour table and the pixels.
Bytes BitmapFile(int width, int height, int bits, size_t gap = 0, uint32_t compression = 0) {
  // Four bytes per colour up to 8 bits per pixel, so 8 bits give 1024 bytes; deeper bitmaps have
  // no table.
  const size_t palette = bits <= 8 ? (size_t(1) << bits) * 4 : 0;
  // Rows are padded to 4 bytes: 90 pixels at 8 bits need 90 bytes and take 92.
  const size_t stride = size_t((width * bits + 31) / 32 * 4);
  // A negative height marks a top-down bitmap. The header keeps the sign, while the byte count
  // needs the magnitude.
  const size_t pixels = stride * size_t(height < 0 ? -height : height);
  Bytes f = {'B', 'M'};
  Put32(f, uint32_t(14 + 40 + palette + gap + pixels));
  Put32(f, 0);
  // The pixel offset includes the gap, so a reader that assumes the pixels follow the colour table
  // takes the 0xEE filler for pixels.
  Put32(f, uint32_t(14 + 40 + palette + gap));
  Put32(f, 40);
  Put32(f, uint32_t(width));
  Put32(f, uint32_t(height));
  Put16(f, 1);
  Put16(f, uint16_t(bits));
  Put32(f, compression);
  Put32(f, uint32_t(pixels));
  f.resize(14 + 40, 0);
  for (size_t i = 0; i < palette; ++i) f.push_back(uint8_t(i));
  f.resize(f.size() + gap, 0xEE);
  // The repeating run of seven values makes a shifted copy of the pixels show up in a comparison.
  for (size_t i = 0; i < pixels; ++i) f.push_back(uint8_t(0x40 + i % 7));
  return f;
}

// Parses the image and reads its resources in directory order. Failures are recorded but do not
// stop the calling test, which then gets an empty or partial list.
std::vector<Resource> ResourcesOf(const Bytes& image) {
  PeImage pe;
  std::string error;
  EXPECT_TRUE(pe.parse(image, error)) << error;
  std::vector<Resource> list;
  EXPECT_TRUE(pe.resourceSection());
  // The check above does not end the function, so the null case has to be kept away from the
  // dereference below.
  if (pe.resourceSection()) {
    EXPECT_TRUE(
        ReadResources(pe.resourceBytes(), pe.resourceSection()->virtualAddress, list, error))
        << error;
  }
  return list;
}

// Returns the first match whatever its language, or null. Resources with a string as type or name
// never match, since Number leaves the text empty. The pointer goes into the caller's list and is
// valid only as long as that list is unchanged.
const Resource* Find(const std::vector<Resource>& list, uint16_t type, uint16_t name) {
  for (const Resource& r : list)
    if (r.type == ResourceName::Number(type) && r.name == ResourceName::Number(name)) return &r;
  return nullptr;
}

// Compares the computed checksum with the one stored in the module, then checks that changing the
// field leaves the sum alone and that memory, pieces and disk file all give the same value.
TEST(PeImage, ChecksumIsTheLinkersAndSkipsItsOwnField) {
  Bytes module = Module();
  ASSERT_FALSE(module.empty());
  // The checksum field lies 64 bytes into the optional header.
  const size_t field = Layout(module).optional + 64;
  EXPECT_EQ(PeChecksum(module), Get32(&module[field]));
  // An odd length, and a changed field that the sum leaves out.
  module.push_back(0x5A);
  const uint32_t sum = PeChecksum(module);
  module[field] ^= 0xFF;
  EXPECT_EQ(PeChecksum(module), sum);
  ASSERT_TRUE(SetPeChecksum(module));
  EXPECT_EQ(Get32(&module[field]), sum);
  // The same sum over pieces of odd sizes, and over the file on disk.
  module[field] ^= 0xFF;
  PeChecksumSum pieces;
  // The pieces are 4097, 4099, 4101 bytes and so on, since at advances by the old n before n
  // grows. After the first piece the offset is odd, so a 16-bit word is split across the border
  // and its low byte has to be carried over. The first piece is large enough to bring the headers
  // along.
  for (size_t at = 0, n = 4097; at < module.size(); at += n, n += 2)
    pieces.add(module.data() + at, std::min(n, module.size() - at));
  EXPECT_EQ(pieces.sum(), sum);
  const std::string path = testing::TempDir() + "pe-checksum.exe";
  ASSERT_TRUE(fixture::WriteFileBytes(path, module));
  std::string error;
  ASSERT_TRUE(SetPeChecksumOfFile(path, error)) << error;
  Bytes back;
  ASSERT_TRUE(fixture::ReadFileBytes(path, back));
  EXPECT_EQ(Get32(&back[field]), sum);
  std::remove(path.c_str());
}

// Reads the module's resources, writes them out and reads them back, expecting the same list.
TEST(PeImage, TheModulesResourcesSurviveBeingLaidOutAgain) {
  const Bytes module = Module();
  PeImage pe;
  std::string error;
  ASSERT_TRUE(pe.parse(module, error)) << error;
  const PeSection* section = pe.resourceSection();
  ASSERT_TRUE(section);
  EXPECT_EQ(section->name, ".rsrc");
  // Compares addresses, not contents: resourceSection points into the vector that sections
  // returns.
  EXPECT_EQ(section, &pe.sections().back()) << "the module is linked with its resources last";
  const std::vector<Resource> before = ResourcesOf(module);
  std::set<std::string> names;
  // The language is left out of these keys, so translations of one resource fall together.
  for (const Resource& r : before) names.insert(r.type.shown() + "/" + r.name.shown());
  EXPECT_TRUE(names.count("5/\"STARTDLG\"") && names.count("14/100") && names.count("2/101") &&
              names.count("24/1"));

  std::vector<Resource> again;
  // Both calls need the same address, because the written data entries contain it and the reader
  // subtracts it again.
  ASSERT_TRUE(ReadResources(WriteResources(before, section->virtualAddress),
                            section->virtualAddress, again, error))
      << error;
  ASSERT_EQ(again.size(), before.size());
  // Comparing by position works only if the module's own directory is already in the order
  // WriteResources sorts by: type, name, language, with strings before numbers.
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(again[i].type, before[i].type);
    EXPECT_EQ(again[i].name, before[i].name);
    EXPECT_EQ(again[i].language, before[i].language);
    EXPECT_EQ(again[i].codePage, before[i].codePage);
    EXPECT_EQ(again[i].data, before[i].data);
  }
}

// Brands the module with an icon, a bitmap, version information and an execution level, then
// checks in turn the bytes in front of the resource section, the header fields, the new resources
// and the untouched ones. A last call that asks for the level already set must change nothing.
TEST(PeImage, BrandingRewritesTheResourceSectionAndTheHeadersOnly) {
  const Bytes module = Module();
  Branding b;
  std::string error;
  ASSERT_TRUE(ReadIconFile(IconFile({16, 48}), b.icon, error)) << error;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadBitmapFile(BitmapFile(90, 300, 8), b.bitmap, w, h, error)) << error;
  ASSERT_TRUE(
      BuildVersionInfo({"CompanyName=Example Vendor", "FileVersion=1.2.3.4"}, b.versionInfo, error))
      << error;
  b.level = kRequireAdministrator;
  Bytes branded = module;
  bool changed = false;
  ASSERT_TRUE(ApplyBranding(branded, b, changed, error)) << error;
  EXPECT_TRUE(changed);

  PeImage before, after;
  ASSERT_TRUE(before.parse(module, error));
  ASSERT_TRUE(after.parse(branded, error)) << error;
  const PeSection& oldSection = *before.resourceSection();
  const PeSection& section = *after.resourceSection();
  // Everything in front of the resource section is as it was, but for the
  // header fields that describe it.
  const Layout at(module);
  // Section headers are 40 bytes each, and the resource section is the module's last, so its
  // header is the last one too.
  const size_t header = at.sections + 40 * (before.sections().size() - 1);
  // In order: the initialised-data size, the image size, the checksum, the size half of the
  // resource directory entry (entry 2, at 8 bytes each), and the section's virtual and raw sizes.
  // A change to any other header byte fails the loop below.
  const std::set<size_t> fields = {at.optional + 8,  at.optional + 56,
                                   at.optional + 64, at.optional + 96 + 2 * 8 + 4,
                                   header + 8,       header + 16};
  // Stops at the section's raw data, which are expected to differ.
  for (size_t i = 0; i < oldSection.rawPointer; ++i) {
    if (module[i] == branded[i]) continue;
    EXPECT_TRUE(
        std::any_of(fields.begin(), fields.end(), [&](size_t f) { return f <= i && i < f + 4; }))
        << "byte " << i << " changed";
  }
  EXPECT_EQ(section.rawPointer, oldSection.rawPointer);
  EXPECT_EQ(section.virtualAddress, oldSection.virtualAddress);
  EXPECT_EQ(section.rawSize % 512, 0u);
  // The file must end with the section's raw data, so nothing may follow it.
  EXPECT_EQ(branded.size(), size_t(section.rawPointer) + section.rawSize);
  // The image size is the section's address plus its virtual size rounded up to 4096-byte pages:
  // 5000 bytes would count as 8192.
  EXPECT_EQ(Get32(&branded[at.optional + 56]),
            section.virtualAddress + (section.virtualSize + 4095) / 4096 * 4096);
  EXPECT_EQ(Get32(&branded[at.optional + 96 + 2 * 8 + 4]), section.virtualSize);
  // The differences are unsigned and wrap alike on both sides, so the check also holds if the
  // section shrinks.
  EXPECT_EQ(Get32(&branded[at.optional + 8]) - Get32(&module[at.optional + 8]),
            section.rawSize - oldSection.rawSize);
  EXPECT_EQ(Get32(&branded[at.optional + 64]), PeChecksum(branded));

  const std::vector<Resource> old = ResourcesOf(module), now = ResourcesOf(branded);
  // The group names two images, by numbers whose icon resources hold them.
  const Resource* group = Find(now, kTypeGroupIcon, kModuleIcon);
  ASSERT_TRUE(group);
  // In a resource a group entry takes 14 bytes instead of the file's 16: the 32-bit file offset
  // gives way to a 16-bit icon number at byte 12.
  ASSERT_EQ(group->data.size(), 6u + 2 * 14);
  EXPECT_EQ(Get16(&group->data[4]), 2);
  size_t icons = 0;
  for (const Resource& r : now) icons += r.type == ResourceName::Number(kTypeIcon);
  EXPECT_EQ(icons, 2u) << "the module's own icon image is gone";
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* e = &group->data[6 + 14 * i];
    // Follows the number from the group to the icon itself, so this fails if the two were numbered
    // differently.
    const Resource* image = Find(now, kTypeIcon, Get16(e + 12));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data, b.icon[i].data);
    EXPECT_EQ(e[0], i == 0 ? 16 : 48);
    EXPECT_EQ(Get16(e + 6), 32);
    EXPECT_EQ(Get32(e + 8), image->data.size());
  }
  EXPECT_EQ(Find(now, kTypeBitmap, kModuleBitmap)->data, b.bitmap);
  EXPECT_EQ(Find(now, kTypeVersion, 1)->data, b.versionInfo);
  const std::string manifest = fixture::ToText(Find(now, kTypeManifest, 1)->data);
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
  // The manifest must name the common controls next to the new level, so one that holds nothing
  // but the level would not pass.
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  std::string level;
  ASSERT_TRUE(ModuleExecutionLevel(branded, level, error));
  EXPECT_EQ(level, kRequireAdministrator);
  // Dialogs and strings are untouched, in the language they had.
  for (const Resource& r : old) {
    // Types 5 and 6 are dialogs and string tables. A type read as a string keeps id 0 and is
    // skipped as well.
    if (r.type.id != 5 && r.type.id != 6) continue;
    auto same = std::find_if(now.begin(), now.end(), [&](const Resource& n) {
      return n.type == r.type && n.name == r.name && n.language == r.language && n.data == r.data;
    });
    EXPECT_NE(same, now.end()) << r.type.shown() << "/" << r.name.shown();
  }

  // Asking for what the image already has changes nothing.
  Bytes again = branded;
  Branding sameLevel;
  sameLevel.level = kRequireAdministrator;
  ASSERT_TRUE(ApplyBranding(again, sameLevel, changed, error)) << error;
  EXPECT_FALSE(changed);
  // Compares every byte, so even a rewrite with an equal result in other places of the file would
  // show.
  EXPECT_EQ(again, branded);
}

// A small image: a code section and a resource section holding a manifest,
// in either order; the resource section's file room is 1 KiB.
Bytes SmallImage(bool resourcesLast) {
  std::vector<Resource> list = {{ResourceName::Number(kTypeManifest), ResourceName::Number(1),
                                 0x409, 0,
                                 fixture::ToBytes("<requestedExecutionLevel level='asInvoker'/>")}};
  // The two sections swap both their addresses and their places in the file, so last in memory
  // always means last in the file here.
  const uint32_t rsrcRva = resourcesLast ? 0x2000 : 0x1000,
                 codeRva = resourcesLast ? 0x1000 : 0x2000;
  const uint32_t rsrcRaw = resourcesLast ? 0x800 : 0x400, codeRaw = resourcesLast ? 0x400 : 0x800;
  const Bytes rsrc = WriteResources(list, rsrcRva);
  Bytes f(0x400, 0);
  f[0] = 'M';
  f[1] = 'Z';
  f[0x3C] = 0x40;
  Bytes h;
  // The explicit length keeps the two zero bytes, at which a plain literal would end.
  PutText(h, std::string("PE\0\0", 4));
  Put16(h, 0x14C);
  Put16(h, 2);
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, 0);
  Put16(h, 224);
  Put16(h, 0x0102);
  Bytes o(224, 0);
  fixture::Set16(o, 0, 0x10B);
  auto set32 = [&](size_t at, uint32_t v) { fixture::Set32(o, at, v); };
  // The sum of both sections' raw sizes, 0x400 each.
  set32(8, 0x400 + 0x400);
  set32(32, 0x1000);
  set32(36, 0x200);
  // Sections at 0x1000 and 0x2000 each stay within one 0x1000 page, so the image ends at 0x3000.
  set32(56, 0x3000);
  set32(60, 0x400);
  set32(92, 16);
  // The directory entries start at 96 and take 8 bytes each; the resource entry is number 2, so
  // its address is at 96 + 16 and its size at 96 + 20.
  set32(96 + 16, rsrcRva);
  set32(96 + 20, uint32_t(rsrc.size()));
  fixture::PutBytes(h, o);
  // Appends one 40-byte section header to h, so calls must follow the optional header directly.
  // The name has room for 8 bytes.
  auto section = [&](const char* name, uint32_t rva, uint32_t size, uint32_t raw, uint32_t flags) {
    Bytes s(40, 0);
    std::memcpy(s.data(), name, std::strlen(name));
    fixture::Set32(s, 8, size);
    fixture::Set32(s, 12, rva);
    fixture::Set32(s, 16, 0x400);
    fixture::Set32(s, 20, raw);
    fixture::Set32(s, 36, flags);
    fixture::PutBytes(h, s);
  };
  // The table lists .text first in both layouts. With resources first, .rsrc is therefore last in
  // the table but not in memory or in the file, and only addresses and offsets tell the real
  // order.
  section(".text", codeRva, 0x400, codeRaw, 0x60000020);
  section(".rsrc", rsrcRva, uint32_t(rsrc.size()), rsrcRaw, 0x40000040);
  // The headers take 24 + 224 + 80 = 328 bytes from 0x40 on and so end well before the first
  // section at 0x400.
  std::copy(h.begin(), h.end(), f.begin() + 0x40);
  f.resize(0xC00, 0);
  // The filler gives the code section content that would reveal a move or an overwrite.
  std::fill(f.begin() + codeRaw, f.begin() + codeRaw + 0x400, 0xCC);
  std::copy(rsrc.begin(), rsrc.end(), f.begin() + rsrcRaw);
  return f;
}

// Covers the room rules in turn: a small change in place, one too large for a section with another
// behind it, the same change in a last section, and refusals for appended data and for a
// signature.
TEST(PeImage, AResourceSectionBeforeOthersOnlyGrowsIntoItsRoom) {
  const Bytes image = SmallImage(false);
  std::string error;
  Bytes small = image;
  Branding b;
  b.level = kHighestAvailable;
  bool changed = false;
  ASSERT_TRUE(ApplyBranding(small, b, changed, error)) << error;
  ASSERT_TRUE(changed);
  EXPECT_EQ(small.size(), image.size());
  // With resources first, the code section fills the file from 0x800 to its end.
  EXPECT_TRUE(std::equal(image.begin() + 0x800, image.end(), small.begin() + 0x800))
      << "the code section behind stays where it is";
  std::string level;
  ASSERT_TRUE(ModuleExecutionLevel(small, level, error)) << error;
  EXPECT_EQ(level, kHighestAvailable);
  // The new resources still fit the section's page, so the image size stays.
  EXPECT_EQ(Get32(&small[Layout(small).optional + 56]), 0x3000u);

  Bytes big = image;
  int w = 0, h = 0;
  // Rows of 90 pixels at 24 bits take 272 bytes, so 100 rows need 27200, far more than the 1024
  // available.
  ASSERT_TRUE(ReadBitmapFile(BitmapFile(90, 100, 24), b.bitmap, w, h, error));
  EXPECT_FALSE(ApplyBranding(big, b, changed, error));
  EXPECT_NE(error.find("followed by other sections"), std::string::npos) << error;
  EXPECT_NE(error.find("room for 1024 bytes"), std::string::npos) << error;
  // A refused call must leave the image as it was.
  EXPECT_EQ(big, image);

  // Last, the same image grows; with data behind it, it cannot.
  Bytes last = SmallImage(true);
  // b still carries the large bitmap, so the only difference to the refused case is the order of
  // the sections.
  ASSERT_TRUE(ApplyBranding(last, b, changed, error)) << error;
  EXPECT_GT(last.size(), image.size());
  Bytes appended = SmallImage(true);
  // A single byte behind the last section is enough to keep it from growing.
  appended.push_back(1);
  EXPECT_FALSE(ApplyBranding(appended, b, changed, error));
  EXPECT_NE(error.find("or appended data"), std::string::npos) << error;
  // A signed image keeps its signature's bytes: refused.
  Bytes signedImage = SmallImage(true);
  // Gives directory entry 4, the signature's, a size of 16. Its address stays zero, so the size
  // alone has to count as signed.
  signedImage[Layout(signedImage).optional + 96 + 4 * 8 + 4] = 0x10;
  EXPECT_FALSE(ApplyBranding(signedImage, b, changed, error));
  EXPECT_NE(error.find("it is signed"), std::string::npos) << error;
}

TEST(PeImage, ImagesOtherThan32BitProgramsAreRefused) {
  struct Case {
    Bytes bytes;
    const char* message;
  };
  Bytes noPe = SmallImage(true);
  // Offset 0x41 is the E of the signature that SmallImage puts at 0x40.
  noPe[0x41] = 'X';
  Bytes x64 = SmallImage(true);
  // The machine type follows the signature, low byte first: 0x64, 0x86 reads as 0x8664.
  x64[0x44] = 0x64;
  x64[0x45] = 0x86;
  // The script text is padded to 110 bytes, which reaches past the offset field at 0x3C, so its
  // first bytes are what sets it apart.
  const Case cases[] = {
      {fixture::ToBytes("#!/bin/sh\n" + std::string(100, ' ')), "no \"MZ\" header"},
      {noPe, "no \"PE\" header"},
      {x64, "not a 32-bit x86 program image (machine type 0x8664)"},
  };
  for (const Case& c : cases) {
    PeImage pe;
    // A fresh text for each case, so that a message left from the one before cannot satisfy the
    // search.
    std::string error;
    EXPECT_FALSE(pe.parse(c.bytes, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Reads a good file with three sizes, then files that each differ from a good one in a single
// point or are of another kind, and expects a message that names the cause.
TEST(Branding, IconFilesAreCheckedImageByImage) {
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ReadIconFile(IconFile({16, 32, 48}), images, error)) << error;
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[2].width, 48);
  EXPECT_EQ(images[2].bitCount, 32);

  Bytes cutImage = IconFile({32});  // the file and its directory say 200 bytes less
  cutImage.resize(cutImage.size() - 200);
  // The 32-pixel image has 40 + 4096 + 128 = 4264 bytes, and the entry now says 4064. File and
  // directory agree, so only the image's own header shows that pixels are missing. The size fits
  // 16 bits, so setting the low half is enough.
  fixture::Set16(cutImage, 6 + 8, uint16_t(Get16(&cutImage[6 + 8]) - 200));
  Bytes outside = IconFile({32});
  // Makes the image's offset 65535, behind the end of this 4286-byte file.
  outside[6 + 12] = 0xFF;
  outside[6 + 13] = 0xFF;
  Bytes cursor = IconFile({32});
  // The second word of the header is the kind: 1 for icons, 2 for cursors.
  cursor[2] = 2;
  Bytes huge = IconFile({32});
  // The image header's width becomes 0x012C = 300, while the directory entry still says 32.
  huge[6 + 16 + 4] = 0x2C;  // the image says 300 pixels wide
  huge[6 + 16 + 5] = 0x01;
  Bytes noImages = IconFile({});
  const Bytes one = IconFile({32});
  struct Case {
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      {{}, "it is empty"},
      {fixture::ToBytes("\x89PNG\r\n\x1a\n...."), "it is a PNG picture, not an icon file (.ico)"},
      {BitmapFile(4, 4, 24), "it is a bitmap, not an icon file (.ico)"},
      {fixture::ToBytes("just some text"), "it does not start with an icon directory"},
      {cursor, "it is a cursor file"},
      {noImages, "holds no image"},
      {Bytes(one.begin(), one.begin() + 12), "directory is cut short"},
      {outside, "image 1 lies outside the file"},
      {cutImage, "image 1 is cut short"},
      {huge, "image 1 is 300 x 32 pixels"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadIconFile(c.file, images, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(Branding, BitmapsTakeTheirResourceFormOrAreRefused) {
  Bytes resource;
  int w = 0, h = 0;
  std::string error;
  // The file's gap between colour table and pixels goes: the loader finds
  // the pixels right behind the table.
  const Bytes file = BitmapFile(80, 200, 8, 6);
  ASSERT_TRUE(ReadBitmapFile(file, resource, w, h, error)) << error;
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 200);
  // The 14-byte file header goes as well as the gap, so 17084 bytes become 17064.
  ASSERT_EQ(resource.size(), file.size() - 14 - 6);
  EXPECT_TRUE(std::equal(file.begin() + 14, file.begin() + 14 + 40 + 1024, resource.begin()));
  EXPECT_TRUE(
      std::equal(file.begin() + 14 + 40 + 1024 + 6, file.end(), resource.begin() + 40 + 1024));
  // The negative height must count by its magnitude against the limit.
  ASSERT_TRUE(
      ReadBitmapFile(BitmapFile(kBitmapMaxWidth, -kBitmapMaxHeight, 24), resource, w, h, error))
      << "top-down, at the largest size: " << error;

  Bytes cut = BitmapFile(80, 200, 24);
  cut.pop_back();
  Bytes v2 = BitmapFile(8, 8, 24);
  // Byte 14 starts the info header with its own size, which is 40 in the other bitmaps here.
  v2[14] = 64;
  struct Case {
    Bytes file;
    const char* message;
  };
  // Each case is sound but for the point its message names: 200 x 80 is too wide only, 80 x 4000
  // too high only.
  const Case cases[] = {
      {{}, "it is empty"},
      {IconFile({16}), "it is not a bitmap file (.bmp)"},
      {fixture::ToBytes("\x89PNG\r\n\x1a\n" + std::string(40, 0)), "it is a PNG picture"},
      {BitmapFile(200, 80, 24),
       "it is 200 x 80 pixels; the start and licence dialogs draw the "
       "bitmap at its own size in a room of 91 x 302 pixels at most"},
      {BitmapFile(80, 4000, 1), "it is 80 x 4000 pixels"},
      {BitmapFile(8, 8, 24, 0, 4), "its pixels are JPEG or PNG data"},
      {BitmapFile(8, 8, 24, 0, 1), "its compression (1) does not fit its 24 bits per pixel"},
      {BitmapFile(8, 8, 7), "its 7 bits per pixel are no depth the dialogs draw"},
      {BitmapFile(0, 8, 24), "it has no pixels"},
      {v2, "its header (64 bytes) is of no kind Windows reads"},
      {cut, "it is cut short"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadBitmapFile(c.file, resource, w, h, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(Branding, VersionInformation) {
  Bytes r;
  std::string error;
  // The key is in lower case to show that case does not matter. The literal is split before the e
  // because a hex escape would otherwise take that letter as another digit.
  ASSERT_TRUE(BuildVersionInfo({"companyname=Gr\xc3\xbc\xc3\x9f"
                                "e",
                                "ProductVersion=2.10", "FileDescription=The app's setup"},
                               r, error))
      << error;
  // The fixed part follows the root key "VS_VERSION_INFO" (16 characters
  // with the terminator, padded to 4 bytes from the node's start).
  ASSERT_GE(r.size(), 92u);
  EXPECT_EQ(Get16(&r[0]), r.size());
  EXPECT_EQ(Get16(&r[2]), 52);
  EXPECT_EQ(Get32(&r[40]), 0xFEEF04BDu);
  // The first two numbers share one 32-bit word, the first in the high half; the word behind it
  // holds the third and fourth, which are zero when not given.
  EXPECT_EQ(Get32(&r[48]), (2u << 16) | 10);  // file version: the product's, as only it is given
  EXPECT_EQ(Get32(&r[52]), 0u);
  EXPECT_EQ(Get32(&r[56]), (2u << 16) | 10);
  // Views the whole node as 16-bit units, so that the strings can be searched for without
  // following the nested nodes.
  const std::u16string text(reinterpret_cast<const char16_t*>(r.data()), r.size() / 2);
  EXPECT_NE(text.find(u"CompanyName"), std::u16string::npos) << "keys in their own spelling";
  EXPECT_NE(text.find(u"Gr\u00fc\u00dfe"), std::u16string::npos);
  // The key of the string table: language 0x0409 and code page 0x04B0, which is 1200, in
  // hexadecimal.
  EXPECT_NE(text.find(u"040904B0"), std::u16string::npos);

  struct Case {
    std::vector<std::string> items;
    const char* message;
  };
  // The limits are tried just beyond their edge where it matters: a fifth number, and 1025
  // characters where 1024 are allowed. The repeated key differs only in case and still counts as
  // the same one.
  const Case cases[] = {
      {{"FileVersion=1.x"},
       "FileVersion=1.x is no version: give one to four numbers from 0 to "
       "65535 separated by dots, as 1.2.3.4"},
      {{"ProductVersion=1.2.3.4.5"}, "is no version"},
      {{"FileVersion=70000"}, "is no version"},
      {{"FileVersion=1..2"}, "is no version"},
      {{"FileVersion="}, "FileVersion has no value"},
      {{"Company=Acme"}, "\"Company\" is no version information key; the keys are CompanyName, "},
      {{"CompanyName"}, "\"CompanyName\" is not KEY=VALUE"},
      {{"CompanyName=A", "companyname=B"}, "CompanyName is given twice"},
      {{"ProductName=a\tb"}, "ProductName's value holds a control character"},
      {{"ProductName=\xff"}, "ProductName's value is not UTF-8 text"},
      {{"Comments=" + std::string(1025, 'x')}, "longer than 1024 characters"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(BuildVersionInfo(c.items, r, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace voksfx::pe
