#pragma once
// Byte layout of the Vok block format: block types, flags, method and host
// numbers, and the decoded header records shared by the reader, the extractor,
// the data channel and the packer. All integers in the archive are
// little-endian; offsets are from the first byte of a block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ArchiveTime.hpp"

namespace voksfx {

// The 7-byte marker block that starts every archive: "Vok!" 0x1A 0x07 0x00.
inline constexpr int kMarkerSize = 7;
inline constexpr uint8_t kMarker[kMarkerSize] = {0x56, 0x6F, 0x6B, 0x21, 0x1A, 0x07, 0x00};

// Sizes of the fixed parts of the headers.
inline constexpr int kBlockHeaderSize = 7;   // common part of every block
inline constexpr int kMainHeaderSize = 13;   // main header without headerCryptVersion
inline constexpr int kFileHeaderFixed = 32;  // file header / sub-block up to the name
inline constexpr int kFileHeaderLarge = 40;  // the same with the two high size words
inline constexpr int kOldCommentFixed = 13;  // old-style comment block before its text
inline constexpr int kSaltSize = 8;
// Offset of the first block after the marker and a main header of 13 bytes;
// an embedded old-style comment block starts here too.
inline constexpr int kFirstBlockOffset = kMarkerSize + kMainHeaderSize;  // 20

// Name limits: at most 4095 bytes of the name field are kept; names and name
// buffers hold 1023 characters plus the terminator.
inline constexpr int kMaxNameField = 4095;
inline constexpr int kNameBufferSize = 1024;

// Highest packing / header encryption version the module handles.
inline constexpr int kMaxSupportedVersion = 36;

// Block types (BlockHeader::blockType).
enum BlockType : uint8_t {
  MainHeaderType = 0x73,
  FileHeaderType = 0x74,
  OldCommentType = 0x75,
  OldType76 = 0x76,  // skipped; no file is extracted after it
  OldType77 = 0x77,  // skipped
  OldType78 = 0x78,  // skipped
  OldType79 = 0x79,  // skipped; no file is extracted after it
  SubBlockType = 0x7A,
  EndArchiveType = 0x7B,
};

// Flag of blocks of other types: a 32-bit extraDataSize follows the 7 bytes.
inline constexpr uint16_t kLongBlock = 0x8000;

// Main header flags.
enum MainFlags : uint16_t {
  MainVolume = 0x0001,
  MainOldComment = 0x0002,  // old-style comment block embedded at offset 20
  MainLocked = 0x0004,
  MainSolid = 0x0008,
  MainNewNumbering = 0x0010,  // volumes named "name.partN.vok"
  MainRecovery = 0x0040,
  MainEncryptedHeaders = 0x0080,
  MainFirstVolume = 0x0100,
  MainCryptVersion = 0x0200,  // headerCryptVersion present (header size 14)
};

// File header and named sub-block flags.
enum FileFlags : uint16_t {
  FileSplitBefore = 0x0001,  // continues from the previous volume
  FileSplitAfter = 0x0002,   // continues in the next volume
  FileEncrypted = 0x0004,
  FileComment = 0x0008,  // file comment behind the parsed fields (not read)
  FileSolid = 0x0010,
  FileDictionaryMask = 0x00E0,
  FileDirectory = 0x00E0,  // all three dictionary bits: a directory
  FileLarge = 0x0100,      // packedHigh and unpackedHigh present
  FileUnicodeName = 0x0200,
  FileSalt = 0x0400,
  FileVersion = 0x0800,  // name carries a version number; not extracted
  FileExtTime = 0x1000,
};

// End-of-archive flags.
enum EndFlags : uint16_t {
  EndNextVolume = 0x0001,
  EndArchiveCrc = 0x0002,
  // Consulted only when an encrypted end block fails its checksum: the block
  // is accepted when the 7 bytes before the current position are all zero.
  EndZeroTail = 0x0004,
  EndVolumeIndex = 0x0008,
};

// System an entry was made on (FileHeader::hostOs). Up to HostWin32 the
// attributes are DOS-style bits; from HostFirstUnknown on they are replaced
// when the header is read.
enum HostOs : uint8_t {
  HostDos = 0,
  HostOs2 = 1,
  HostWin32 = 2,
  HostUnix = 3,
  HostMac = 4,
  HostBe = 5,
  HostFirstUnknown = 6,
};

// Packing methods (FileHeader::method): '0' stored, '1' to '5' packed.
enum Method : uint8_t {
  MethodStore = 0x30,
  MethodFastest = 0x31,
  MethodFast = 0x32,
  MethodNormal = 0x33,
  MethodGood = 0x34,
  MethodBest = 0x35,
};

// DOS attribute bits used by the reader and the extractor.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrVolumeLabel = 0x08;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// Bit 0 of a "CMT" sub-block's attributes: the comment text is 16-bit.
inline constexpr uint32_t kCommentWideText = 0x01;

// Common first 7 bytes of every block after the marker.
struct BlockHeader {
  uint16_t headerCrc = 0;  // low 16 bits of the header's CRC-32
  uint8_t blockType = 0;
  uint16_t blockFlags = 0;
  uint16_t headerSize = 0;  // whole header, the 7 bytes included; below 7 is corrupt
};

struct MainHeader : BlockHeader {
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t headerCryptVersion = 0;  // only with MainCryptVersion

  MainHeader() {
    blockType = MainHeaderType;
    headerSize = kMainHeaderSize;
  }
};

struct EndHeader : BlockHeader {
  uint32_t archiveCrc = 0;   // only with EndArchiveCrc
  uint16_t volumeIndex = 0;  // only with EndVolumeIndex
};

// ArchiveTime (platform/ArchiveTime.hpp), the broken-down local time of
// entries, belongs to the platform layer, which converts it to and from
// system times.

// The decoded record of a file header (type 0x74) or a named sub-block (type
// 0x7A). Field order follows the stored layout.
struct FileHeader : BlockHeader {
  uint32_t packedLow = 0;
  uint32_t unpackedLow = 0;
  uint8_t hostOs = 0;
  uint32_t dataCrc = 0;  // of the unpacked data; of this part's packed data for a split part
  uint32_t dosModTime = 0;
  uint8_t extractVersion = 0;  // 10 * major + minor
  uint8_t method = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;  // sub-blocks: their own flag word
  uint32_t packedHigh = 0;
  uint32_t unpackedHigh = 0;
  char name[kNameBufferSize] = {};          // 8-bit name, OEM code page, '\' separators
  char16_t wideName[kNameBufferSize] = {};  // 16-bit name or empty
  std::vector<uint8_t> blockData;           // sub-block data (named sub-blocks only)
  uint8_t salt[kSaltSize] = {};             // valid with FileSalt
  ArchiveTime modificationTime;
  ArchiveTime creationTime;
  ArchiveTime accessTime;
  ArchiveTime archiveTime;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;

  bool hasFlag(uint16_t flag) const { return (blockFlags & flag) != 0; }
  bool isDirectory() const { return (blockFlags & FileDictionaryMask) == FileDirectory; }
  // Case-sensitive comparison of a sub-block's type name ("CMT", "ACL", ...).
  bool isSubBlock(const char* typeName) const;
};

// Unpacks the packed form of a 16-bit name. field holds the name field as
// read (the 8-bit name, its zero byte and the packed bytes, fieldLength bytes
// in all); the runs that repeat 8-bit characters read from it, and read 0
// beyond its end. packed points at the packedCount packed bytes. Writes at
// most capacity characters into output, always terminated with a zero.
void UnicodeNameDecoder(const uint8_t* field, size_t fieldLength, const uint8_t* packed,
                        size_t packedCount, char16_t* output, size_t capacity);

}  // namespace voksfx
