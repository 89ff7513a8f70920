// vokpack list: every block of an archive with its fields.

#include <cstdio>
#include <filesystem>

#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/ArchiveWalker.hpp"
#include "tools/fixture/Names.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

namespace {

using fixture::WalkedBlock;

const char* TypeName(uint8_t type) {
  switch (type) {
    case MainHeaderType:
      return "main";
    case FileHeaderType:
      return "file";
    case OldCommentType:
      return "comment";
    case SubBlockType:
      return "sub";
    case EndArchiveType:
      return "end";
    default:
      return "other";
  }
}

// Keeps a stored name from breaking its line or its quotes: a"b prints as a\x22b and a line feed
// as \x0a. Bytes from 128 up pass unchanged, so UTF-8 names stay readable.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 32 || c == 127 || c == '"') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

void PrintEntry(const WalkedBlock& b) {
  // The method is printed as a character: 0x30 to 0x39 are the ASCII digits, so 0x33 shows as m3,
  // and a value outside them as m?.
  fixture::DosDateTime t = fixture::FromDosTime(b.dosModTime);
  std::printf(
      "%-5s %12llu %12llu  %04d-%02d-%02d %02d:%02d:%02d  attr %08x  m%c v%d os%d  "
      "flags %04x  crc %08x  \"%s\"",
      TypeName(b.type), (unsigned long long)b.unpackedSize, (unsigned long long)b.packedSize,
      t.year, t.month, t.day, t.hour, t.minute, t.second, b.attributes,
      b.method >= 0x30 && b.method <= 0x39 ? b.method : '?', b.extractVersion, b.hostOs, b.flags,
      b.dataCrc, Printable(b.name).c_str());
  if (!b.wideName.empty())
    std::printf("  wide \"%s\"", Printable(fixture::Utf16ToUtf8(b.wideName)).c_str());
  if (!b.blockData.empty() && b.type == SubBlockType && b.name == "STM") {
    std::u16string stream;
    // The block's data is the stream's name in 16-bit units; the bound i + 1 leaves out an odd
    // last byte.
    for (size_t i = 0; i + 1 < b.blockData.size(); i += 2)
      stream += char16_t(fixture::Get16(&b.blockData[i]));
    std::printf("  stream \"%s\"", Printable(fixture::Utf16ToUtf8(stream)).c_str());
  }
  if (!b.crcOk()) std::printf("  HEADER CRC BAD");
  std::printf("\n");
}

}  // namespace

// Prints what the walker could read even when something is wrong with it. A bad header CRC is
// marked on its line and the listing goes on, but the exit code is then kFailed.
int List(const std::vector<std::string>& args) {
  std::string file;
  std::optional<std::string> given;
  if (!ParseFileAndPassword(args, "list", file, given)) return kUsage;
  std::string password = given.value_or("");
  fixture::Bytes bytes;
  if (!ReadInputFile(PathOf(file), "", bytes)) return kFailed;
  fixture::WalkedArchive a = fixture::WalkArchive(bytes, password);
  // With no block at all there is nothing to print. The walker's "no marker" is swapped for the
  // packer's own wording; other errors are shown as they come.
  if (a.blocks.empty()) {
    Complain(file + ": " + (a.error == "no marker" ? kNoArchive : a.error));
    return kFailed;
  }
  // The first block is taken as the main header and printed in a form of its own, which is why the
  // loop below starts at 1.
  const WalkedBlock& m = a.blocks.front();
  std::printf("archive at %llu, main flags %04x", (unsigned long long)a.archiveStart, m.flags);
  if (m.cryptVersion) std::printf(", header encryption version %d", *m.cryptVersion);
  if (!m.crcOk()) std::printf("  HEADER CRC BAD");
  std::printf("\n");
  std::printf(
      "type      unpacked       packed  time                 attributes    method      "
      "flags       crc       name\n");
  bool bad = !m.crcOk();
  for (size_t i = 1; i < a.blocks.size(); ++i) {
    const WalkedBlock& b = a.blocks[i];
    bad |= !b.crcOk();
    if (b.type == FileHeaderType || b.type == SubBlockType) {
      PrintEntry(b);
    } else if (b.type == EndArchiveType) {
      std::printf("end   flags %04x", b.flags);
      if (b.volumeIndex) std::printf("  volume %d", *b.volumeIndex);
      std::printf("%s\n", b.crcOk() ? "" : "  HEADER CRC BAD");
    } else {
      std::printf("%-5s type %02x  flags %04x  size %d  extra %u%s\n", TypeName(b.type), b.type,
                  b.flags, b.headerSize, b.extraDataSize, b.crcOk() ? "" : "  HEADER CRC BAD");
    }
  }
  // An error here came after at least one block was read, so the message follows the lines already
  // printed.
  if (!a.error.empty()) {
    Complain(file + ": " + a.error);
    return kFailed;
  }
  return bad ? kFailed : kOk;
}

}  // namespace voksfx::vokpack
