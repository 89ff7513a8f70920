#include "archive/ArchiveReader.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/ArchivePrompts.hpp"
#include "crypt/Crc32.hpp"
#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/ArchiveTime.hpp"
#include "platform/Text.hpp"

namespace voksfx {

namespace {

constexpr size_t RoundUp16(size_t n) { return (n + 15) & ~size_t{15}; }

}  // namespace

void ReportArchiveMessage(int id) {
  const char* text = LoadMessage(id);
  if (text[0]) ReportErrorLine("%s", text);
}

// ---------------------------------------------------------------------------
// HeaderBuffer

void HeaderBuffer::read(size_t n) {
  if (n == 0) return;
  if (!cipher) {
    const size_t old = data.size();
    data.resize(old + n);
    int got = file.Read(data.data() + old, static_cast<int>(n));
    if (got < 0) got = 0;
    data.resize(old + static_cast<size_t>(got));
    dataSize += static_cast<size_t>(got);
    return;
  }
  // Decrypted bytes left over from the last whole block come first.
  const size_t spare = data.size() - dataSize;
  if (spare >= n) {
    dataSize += n;
    return;
  }
  const size_t toRead = RoundUp16(n - spare);
  const size_t old = data.size();
  data.resize(old + toRead);
  int got = file.Read(data.data() + old, static_cast<int>(toRead));
  if (got < 0) got = 0;
  // Only whole blocks that really came from the file are decrypted and
  // counted; a header cut off by the end of the file is never parsed from
  // bytes that were not read.
  const size_t whole = static_cast<size_t>(got) & ~size_t{15};
  cipher->DecryptInPlace(data.data() + old, static_cast<int>(whole));
  data.resize(old + whole);
  dataSize += (spare + whole >= n) ? n : spare + whole;
}

uint8_t HeaderBuffer::getByte() {
  const uint8_t value = readPos < dataSize ? data[readPos] : 0;
  ++readPos;
  return value;
}

uint16_t HeaderBuffer::getWord() {
  const uint16_t low = getByte();
  return static_cast<uint16_t>(low | (getByte() << 8));
}

uint32_t HeaderBuffer::getDword() {
  const uint32_t low = getWord();
  return low | (static_cast<uint32_t>(getWord()) << 16);
}

void HeaderBuffer::getBytes(void* destination, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const size_t available = readPos < dataSize ? dataSize - readPos : 0;
  const size_t copied = n < available ? n : available;
  if (copied) std::memcpy(out, data.data() + readPos, copied);
  if (n > copied) std::memset(out + copied, 0, n - copied);
  readPos += n;
}

uint32_t HeaderBuffer::checksum(bool parsedOnly) const {
  if (dataSize <= 2) return 0xFFFFFFFFu;
  size_t end = parsedOnly ? readPos : dataSize;
  if (end > dataSize) end = dataSize;
  if (end <= 2) return 0xFFFFFFFFu;
  return Crc32Update(0xFFFFFFFFu, data.data() + 2, end - 2);
}

// ---------------------------------------------------------------------------
// ArchiveReader

ArchiveReader::ArchiveReader(ExtractOptions* jobOptions)
    : options(jobOptions ? *jobOptions : ownOptions) {
  // Headers and the data of small files are taken from one buffer: walking
  // an archive of many small files then costs a read per buffer instead of
  // several seeks and reads per header. Without the buffer (memory short)
  // the reader reads directly.
  UseReadAhead(kReaderBufferSize);
}

ArchiveReader::~ArchiveReader() {
  fileHeader.blockData.clear();
  subHeader.blockData.clear();
  std::memset(headerSalt, 0, sizeof(headerSalt));
}

bool ArchiveReader::openArchive(const char* name, const WideChar* wide) {
  return OpenOrReport(name, wide);
}

bool ArchiveReader::openAndLocate(const char* name, const WideChar* wide) {
  if (!openArchive(name, wide)) return false;
  if (!locate(false)) {
    ReportArchiveMessage(MsgUnknownFormat);
    Close();
    return false;
  }
  return true;
}

namespace {

// The marker as compared here is kept masked, so that the module's own image
// never holds its 7 bytes in a row: the search in the module file would find
// them there, in front of the archive.
constexpr uint8_t kMarkerMask = 0xA5;
const uint8_t kMaskedMarker[kMarkerSize] = {
    0x56 ^ kMarkerMask, 0x6F ^ kMarkerMask, 0x6B ^ kMarkerMask, 0x21 ^ kMarkerMask,
    0x1A ^ kMarkerMask, 0x07 ^ kMarkerMask, 0x00 ^ kMarkerMask};

bool IsMarkerAt(const uint8_t* bytes) {
  for (int i = 0; i < kMarkerSize; ++i) {
    if ((bytes[i] ^ kMarkerMask) != kMaskedMarker[i]) return false;
  }
  return true;
}

}  // namespace

bool ArchiveReader::findMarker() {
  // The marker is looked for in the next kMarkerSearchBuffer - 16 bytes,
  // read in pieces: most files are far shorter than the search range, and a
  // piece keeps the last kMarkerSize - 1 bytes of the one before it so that
  // a marker across the seam is still found.
  constexpr int kPiece = 0x10000;
  uint8_t* buffer = new (std::nothrow) uint8_t[kPiece + kMarkerSize];
  if (!buffer) Reporter().memoryError();
  const int limit = kMarkerSearchBuffer - 16;
  const int64_t searchStart = kMarkerSize;  // the bytes after the first 7
  int searched = 0;                         // bytes read so far
  int kept = 0;                             // carried over at the buffer's start
  bool found = false;
  while (!found && searched < limit) {
    const int wanted = std::min(kPiece, limit - searched);
    const int got = Read(buffer + kept, wanted);
    if (got <= 0) break;
    const int have = kept + got;
    const int64_t bufferStart = searchStart + searched - kept;
    for (int i = 0; i + kMarkerSize <= have; ++i) {
      if (buffer[i] == (kMaskedMarker[0] ^ kMarkerMask) && IsMarkerAt(buffer + i)) {
        archiveStart = static_cast<uint32_t>(bufferStart + i);
        found = true;
        break;
      }
    }
    searched += got;
    if (got < wanted) break;  // the end of the file
    kept = std::min(have, kMarkerSize - 1);
    std::memmove(buffer, buffer + have - kept, static_cast<size_t>(kept));
  }
  delete[] buffer;
  if (!found) return false;
  Seek(archiveStart, SeekBegin);
  return Read(markerBytes, kMarkerSize) == kMarkerSize;
}

bool ArchiveReader::locate(bool tolerateBadMainHeader) {
  encryptedHeaders = false;
  isSolid = false;
  hasComment = false;
  // After a volume switch the records of the previous volume must not pass
  // for this one's.
  mainHeader = MainHeader();
  endHeader = EndHeader();
  followingBlockPos = 0;
  if (Read(markerBytes, kMarkerSize) < kMarkerSize) return false;
  archiveStart = 0;
  if (!IsMarkerAt(markerBytes) && !findMarker()) return false;

  if (readHeader() == 0) return false;
  skipBlock();
  if (computedHeaderCrc != mainHeader.headerCrc) {
    ReportArchiveMessage(MsgArchiveHeaderCorrupt);
    if (!tolerateBadMainHeader) return false;
  }
  isSolid = (mainHeader.blockFlags & MainSolid) != 0;
  hasComment = (mainHeader.blockFlags & MainOldComment) != 0;
  encryptedHeaders = (mainHeader.blockFlags & MainEncryptedHeaders) != 0;
  if (mainHeader.headerCryptVersion > kMaxSupportedVersion) {
    Reporter().record(Warning);
    return false;
  }

  // Look ahead over the named sub-blocks that follow the main header: a
  // "CMT" among them means the archive has a comment.
  {
    PositionSaver saver(*this);
    const uint64_t savedStart = blockStartPos;
    const uint64_t savedFollowing = followingBlockPos;
    lookingAhead = true;
    while (IsOpen() && readHeader() > 0 && currentType == SubBlockType) {
      if (subHeader.isSubBlock("CMT")) hasComment = true;
      skipBlock();
    }
    lookingAhead = false;
    blockStartPos = savedStart;
    followingBlockPos = savedFollowing;
  }
  return true;
}

void ArchiveReader::checkVolume() {
  if (!locate(true)) {
    ReportArchiveMessage(MsgUnknownFormat);
    Reporter().stop(FatalError);
  }
}

void ArchiveReader::reportCorruptHeader(const char* name, int exitCode) {
  ReportErrorLine(LoadMessage(MsgFileHeaderCorrupt), name);
  headerDamaged = true;
  Reporter().record(exitCode);
}

void ArchiveReader::readExtendedTimes(HeaderBuffer& buffer, FileHeader& header) {
  const unsigned flags = buffer.getWord();
  ArchiveTime* times[4] = {&header.modificationTime, &header.creationTime, &header.accessTime,
                           &header.archiveTime};
  for (int i = 0; i < 4; ++i) {
    const unsigned group = (flags >> ((3 - i) * 4)) & 0xF;
    if ((group & 8) == 0) continue;
    ArchiveTime& time = *times[i];
    if (i != 0) FromDosTime(time, buffer.getDword());
    if (group & 4) ++time.second;
    const unsigned count = group & 3;
    uint32_t remainder = 0;
    for (unsigned j = 0; j < count; ++j)
      remainder |= static_cast<uint32_t>(buffer.getByte()) << ((3 - count + j) * 8);
    time.remainder = static_cast<int32_t>(remainder);
  }
}

void ArchiveReader::readFileFields(HeaderBuffer& buffer, FileHeader& header) {
  const bool isFile = rawHeader.blockType == FileHeaderType;
  static_cast<BlockHeader&>(header) = rawHeader;
  header.blockData.clear();
  header.packedLow = buffer.getDword();
  header.unpackedLow = buffer.getDword();
  header.hostOs = buffer.getByte();
  header.dataCrc = buffer.getDword();
  header.dosModTime = buffer.getDword();
  header.extractVersion = buffer.getByte();
  header.method = buffer.getByte();
  header.nameLength = buffer.getWord();
  header.attributes = buffer.getDword();
  if (header.hasFlag(FileLarge)) {
    header.packedHigh = buffer.getDword();
    header.unpackedHigh = buffer.getDword();
  } else {
    header.packedHigh = 0;
    header.unpackedHigh = 0;
    if (header.unpackedLow == 0xFFFFFFFFu) {  // unknown size
      header.unpackedLow = 0;
      header.unpackedHigh = 0x7FFFFFFFu;
    }
  }
  header.packedSize = (uint64_t{header.packedHigh} << 32) | header.packedLow;
  header.unpackedSize = (uint64_t{header.unpackedHigh} << 32) | header.unpackedLow;

  // The name field: at most 4095 bytes are kept, the 8-bit name is the text
  // up to the first zero byte, at most 1023 characters.
  const size_t kept = header.nameLength < kMaxNameField ? header.nameLength : kMaxNameField;
  uint8_t field[kMaxNameField + 1];
  buffer.getBytes(field, kept);
  field[kept] = 0;
  const size_t textLength = std::strlen(reinterpret_cast<const char*>(field));
  const size_t narrowLength = textLength < kNameBufferSize - 1 ? textLength : kNameBufferSize - 1;
  std::memcpy(header.name, field, narrowLength);
  header.name[narrowLength] = 0;
  header.wideName[0] = 0;

  if (!isFile) {
    int dataCount = static_cast<int>(header.headerSize) - static_cast<int>(header.nameLength) -
                    kFileHeaderFixed;
    if (header.hasFlag(FileSalt)) dataCount -= kSaltSize;
    if (dataCount > 0) {
      header.blockData.resize(static_cast<size_t>(dataCount));
      buffer.getBytes(header.blockData.data(), header.blockData.size());
    }
  } else {
    if (header.hasFlag(FileUnicodeName)) {
      if (textLength == header.nameLength) {
        // No zero byte in the field: the whole field is UTF-8.
        Utf8ToUtf16(reinterpret_cast<const char*>(field), header.wideName, kNameBufferSize);
        ToNarrow(header.wideName, header.name, kNameBufferSize);
        AnsiToOem(header.name, header.name, kNameBufferSize);
      } else {
        UnicodeNameDecoder(field, kept, field + textLength + 1, kept - (textLength + 1),
                           header.wideName, kNameBufferSize);
      }
    }
    if (header.extractVersion < 20 && (header.attributes & kAttrDirectory))
      header.blockFlags |= FileDirectory;
    if (header.hostOs >= HostFirstUnknown)
      header.attributes = header.isDirectory() ? kAttrDirectory : kAttrArchive;
    for (char* p = header.name; *p; p = StepChar(p))
      if (*p == '/') *p = '\\';
    for (WideChar* p = header.wideName; *p; ++p)
      if (*p == u'/') *p = u'\\';
  }
  if (header.wideName[0] == 0) header.blockFlags &= ~FileUnicodeName;

  if (header.hasFlag(FileSalt)) buffer.getBytes(header.salt, kSaltSize);
  FromDosTime(header.modificationTime, header.dosModTime);
  header.creationTime = ArchiveTime();
  header.accessTime = ArchiveTime();
  header.archiveTime = ArchiveTime();
  if (header.hasFlag(FileExtTime)) readExtendedTimes(buffer, header);

  // A size that wraps the position around counts as pointing nowhere.
  followingBlockPos = header.packedSize > ~uint64_t{0} - followingBlockPos
                          ? 0
                          : followingBlockPos + header.packedSize;
  const uint16_t parsedCrc =
      static_cast<uint16_t>(~buffer.checksum(header.hasFlag(FileComment)) & 0xFFFF);
  if (parsedCrc != header.headerCrc) {
    if (!isFile) {
      const size_t length = std::strlen(header.name);
      std::memcpy(header.name + length, "- ???",
                  length + 6 <= kNameBufferSize ? 6 : kNameBufferSize - length);
      header.name[kNameBufferSize - 1] = 0;
    }
    // The look-ahead of locate reads these headers once more than the
    // walk that follows it; the damage is reported by that walk.
    if (lookingAhead)
      headerDamaged = true;
    else
      reportCorruptHeader(OemToAnsiStatic(header.name), Warning);
  }
}

size_t ArchiveReader::readHeader() {
  if (!IsOpen()) return 0;
  const int64_t position = Tell();
  blockStartPos = position < 0 ? 0 : static_cast<uint64_t>(position);
  const bool encrypted = encryptedHeaders && blockStartPos >= archiveStart + kFirstBlockOffset;
  HeaderBuffer buffer(*this, encrypted ? &headerCipher : nullptr);
  // A wrong password (or damaged encrypted header): the one message, the
  // file is closed.
  auto decryptFailed = [this]() -> size_t {
    if (!options.headerFailureReported)
      ReportErrorLine(LoadMessage(MsgCrcFailedEncrypted), narrowName);
    headerDecryptFailed = true;
    Close();
    headerDamaged = true;
    Reporter().record(CrcError);
    return 0;
  };
  if (encrypted) {
    if (Read(headerSalt, kSaltSize) < kSaltSize) return 0;
    if (options.password[0] == 0) {
      CurrentArchivePrompts().askPassword(options.password, narrowName);
      if (options.password[0] == 0) {
        Close();
        Reporter().stop(UserBreak);
      }
    }
    headerCipher.PrepareKey(options.password, headerSalt, mainHeader.headerCryptVersion >= 36,
                            false);
  }

  buffer.read(kBlockHeaderSize);
  if (buffer.dataSize == 0) {
    const int64_t length = QueryLength();
    if (length >= 0 && (blockStartPos > static_cast<uint64_t>(length) ||
                        followingBlockPos > static_cast<uint64_t>(length))) {
      ReportArchiveMessage(MsgUnexpectedEnd);
      Reporter().record(Warning);
    }
    return 0;
  }
  if (buffer.dataSize < kBlockHeaderSize) {
    reportCorruptHeader("???", CrcError);
    return 0;
  }
  rawHeader.headerCrc = buffer.getWord();
  rawHeader.blockType = buffer.getByte();
  rawHeader.blockFlags = buffer.getWord();
  rawHeader.headerSize = buffer.getWord();
  if (rawHeader.headerSize < kBlockHeaderSize) {
    if (encrypted) return decryptFailed();
    reportCorruptHeader("???", CrcError);
    return 0;
  }

  {
    const uint8_t type = rawHeader.blockType;
    const uint16_t flags = rawHeader.blockFlags;
    if (type == OldCommentType || (type == MainHeaderType && (flags & MainOldComment)))
      buffer.read(kOldCommentFixed - kBlockHeaderSize);
    else
      buffer.read(rawHeader.headerSize - kBlockHeaderSize);
    followingBlockPos = blockStartPos + rawHeader.headerSize;

    // With encrypted headers the checksum tells a wrong password before any
    // field is interpreted, so that garbage never passes for a header.
    const uint16_t wholeCrc = static_cast<uint16_t>(~buffer.checksum(false) & 0xFFFF);
    if (encrypted && wholeCrc != rawHeader.headerCrc) {
      bool accepted = false;
      if (type == EndArchiveType && (flags & EndZeroTail)) {
        const int64_t here = Tell();
        uint8_t tail[kBlockHeaderSize] = {1};
        if (here >= kBlockHeaderSize) {
          Seek(here - kBlockHeaderSize, SeekBegin);
          accepted = Read(tail, kBlockHeaderSize) == kBlockHeaderSize;
          Seek(here, SeekBegin);
          for (uint8_t b : tail) accepted = accepted && b == 0;
        }
      }
      if (!accepted) return decryptFailed();
    }

    // The fixed fields must have come from the file.
    size_t fixed = kBlockHeaderSize;
    switch (type) {
      case MainHeaderType:
      case OldCommentType:
        fixed = kMainHeaderSize;
        break;
      case FileHeaderType:
      case SubBlockType:
        fixed = (flags & FileLarge) ? kFileHeaderLarge : kFileHeaderFixed;
        break;
      case EndArchiveType:
        fixed = kBlockHeaderSize + ((flags & EndArchiveCrc) ? 4 : 0) +
                ((flags & EndVolumeIndex) ? 2 : 0);
        break;
      default:
        fixed = (flags & kLongBlock) ? kBlockHeaderSize + 4 : kBlockHeaderSize;
        break;
    }
    if (buffer.dataSize < fixed) {
      reportCorruptHeader("???", CrcError);
      return 0;
    }

    switch (type) {
      case MainHeaderType:
        static_cast<BlockHeader&>(mainHeader) = rawHeader;
        mainHeader.reserved1 = buffer.getWord();
        mainHeader.reserved2 = buffer.getDword();
        mainHeader.headerCryptVersion = (flags & MainCryptVersion) ? buffer.getByte() : 0;
        break;
      case EndArchiveType:
        static_cast<BlockHeader&>(endHeader) = rawHeader;
        endHeader.archiveCrc = (flags & EndArchiveCrc) ? buffer.getDword() : 0;
        endHeader.volumeIndex = (flags & EndVolumeIndex) ? buffer.getWord() : 0;
        break;
      case FileHeaderType:
        readFileFields(buffer, fileHeader);
        break;
      case SubBlockType:
        readFileFields(buffer, subHeader);
        break;
      case OldCommentType:
        break;
      default:
        if (flags & kLongBlock) followingBlockPos += buffer.getDword();
        break;
    }
    computedHeaderCrc = wholeCrc;
    currentType = type;
    if (encrypted) followingBlockPos += buffer.padding() + kSaltSize;
  }

  if (followingBlockPos <= blockStartPos) {
    reportCorruptHeader("???", CrcError);
    return 0;
  }
  return buffer.dataSize;
}

void ArchiveReader::skipBlock() {
  if (!IsOpen()) return;
  // A damaged size may point anywhere, also beyond what the file system can
  // hold, where the seek itself would fail and end the run as a seek error.
  // A block that claims to end behind the end of the file ends at the end of
  // the file instead, so the next header read reports the cut-off archive.
  const int64_t length = QueryLength();
  if (length >= 0 && followingBlockPos > static_cast<uint64_t>(length))
    Seek(0, SeekEnd);
  else
    Seek(static_cast<int64_t>(followingBlockPos), SeekBegin);
}

size_t ArchiveReader::skipToBlockType(int type) {
  for (unsigned count = 1;; ++count) {
    const size_t size = readHeader();
    if (size == 0) return 0;
    if (count % 128 == 0) CurrentArchivePrompts().pollCancel();
    if (currentType == static_cast<uint32_t>(type)) return size;
    if (currentType == EndArchiveType) return 0;
    skipBlock();
  }
}

size_t ArchiveReader::findNamedSubBlock(const char* typeName) {
  for (unsigned count = 1;; ++count) {
    const size_t size = readHeader();
    if (size == 0) return 0;
    if (count % 128 == 0) CurrentArchivePrompts().pollCancel();
    if (currentType == SubBlockType && std::strcmp(subHeader.name, typeName) == 0) return size;
    if (currentType == EndArchiveType) return 0;
    skipBlock();
  }
}

bool ArchiveReader::isVolumeLabel() const {
  return fileHeader.hostOs <= HostWin32 && (fileHeader.attributes & kAttrVolumeLabel) != 0;
}

void ArchiveReader::fixForeignAttributes() {
  if (fileHeader.hostOs >= HostUnix)
    fileHeader.attributes = isDirectory() ? kAttrDirectory : kAttrArchive;
}

}  // namespace voksfx
