#include "archive/ArchiveReader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "archive/ArchivePrompts.hpp"
#include "crypt/Crc32.hpp"
#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/ArchiveTime.hpp"
#include "platform/Text.hpp"

#if __has_include("unpack/LzDecoder.hpp")
#include "unpack/LzDecoder.hpp"
#define VOKSFX_HAVE_LZ 1
#else
#define VOKSFX_HAVE_LZ 0
#endif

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

// Collects the bytes of one header and hands out its fields. Bytes beyond
// what was actually read read as 0; dataSize counts only bytes that came
// from the file (and, with a cipher, were decrypted).
class HeaderBuffer {
 public:
  HeaderBuffer(DiskFile& file, ArchiveCipher* cipher) : file(file), cipher(cipher) {}

  // Makes n more header bytes valid (reading and decrypting as needed).
  void read(size_t n);
  uint8_t getByte();
  uint16_t getWord();
  uint32_t getDword();
  void getBytes(void* destination, size_t n);
  // CRC-32 register (not inverted) over the bytes from offset 2 up to readPos
  // (parsedOnly) or dataSize; 0xFFFFFFFF when dataSize is at most 2.
  uint32_t checksum(bool parsedOnly) const;
  // The low 16 bits of the inverted checksum: what a stored headerCrc holds.
  uint16_t headerCrc(bool parsedOnly) const {
    return static_cast<uint16_t>(~checksum(parsedOnly) & 0xFFFF);
  }

  // Decrypted bytes that are not part of the header (the padding).
  size_t padding() const { return data.size() - dataSize; }

  std::vector<uint8_t> data;
  size_t dataSize = 0;
  size_t readPos = 0;

 private:
  DiskFile& file;
  ArchiveCipher* cipher;
};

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
// The archive

ArchiveReader::ArchiveReader(ExtractOptions* jobOptions)
    : options(jobOptions ? *jobOptions : ownOptions) {
  // Headers and the data of small files are taken from one buffer: walking
  // an archive of many small files then costs a read per buffer instead of
  // several seeks and reads per header. Without the buffer (memory short)
  // the reader reads directly.
  volume.UseReadAhead(kReaderBufferSize);
}

ArchiveReader::~ArchiveReader() {
  fileHeader.blockData.clear();
  subHeader.blockData.clear();
  std::memset(headerSalt, 0, sizeof(headerSalt));
}

bool ArchiveReader::openArchive(const char* name, const WideChar* wide) {
  return volume.OpenOrReport(name, wide);
}

bool ArchiveReader::openAndLocate(const char* name, const WideChar* wide) {
  if (!openArchive(name, wide)) return false;
  if (!locate(false)) {
    ReportArchiveMessage(MsgUnknownFormat);
    volume.Close();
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
    const int got = volume.Read(buffer + kept, wanted);
    if (got <= 0) break;
    const int have = kept + got;
    const int64_t bufferStart = searchStart + searched - kept;
    for (int i = 0; i + kMarkerSize <= have; ++i) {
      if (buffer[i] == (kMaskedMarker[0] ^ kMarkerMask) && IsMarkerAt(buffer + i)) {
        start = static_cast<uint32_t>(bufferStart + i);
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
  volume.Seek(start, SeekBegin);
  return volume.Read(markerBytes, kMarkerSize) == kMarkerSize;
}

// Steps 1 to 6: the marker, the main header and the archive's flags.
bool ArchiveReader::readMarkerAndMainHeader(bool tolerateBadMainHeader) {
  encrypted = false;
  solid = false;
  comment = false;
  // After a volume switch the records of the previous volume must not pass
  // for this one's.
  mainHeader = MainHeader();
  endHeader = EndHeader();
  followingBlockPos = 0;
  if (volume.Read(markerBytes, kMarkerSize) < kMarkerSize) return false;
  start = 0;
  if (!IsMarkerAt(markerBytes) && !findMarker()) return false;

  if (!GotHeader(next())) return false;
  skip();
  if (computedHeaderCrc != mainHeader.headerCrc) {
    ReportArchiveMessage(MsgArchiveHeaderCorrupt);
    if (!tolerateBadMainHeader) return false;
  }
  solid = (mainHeader.blockFlags & MainSolid) != 0;
  comment = (mainHeader.blockFlags & MainOldComment) != 0;
  encrypted = (mainHeader.blockFlags & MainEncryptedHeaders) != 0;
  if (mainHeader.headerCryptVersion > kMaxSupportedVersion) {
    Reporter().record(Warning);
    return false;
  }
  return true;
}

// Step 7: a "CMT" among the named sub-blocks right behind the main header
// means the archive has a comment. Both block positions and the file
// position are kept.
void ArchiveReader::lookAheadForComment() {
  Bookmark place(*this);
  const uint64_t savedStart = blockStartPos;
  const uint64_t savedFollowing = followingBlockPos;
  lookingAhead = true;
  while (isOpen() && GotHeader(next()) && currentType == SubBlockType) {
    if (subHeader.isSubBlock("CMT")) comment = true;
    skip();
  }
  lookingAhead = false;
  blockStartPos = savedStart;
  followingBlockPos = savedFollowing;
}

bool ArchiveReader::locate(bool tolerateBadMainHeader) {
  if (!readMarkerAndMainHeader(tolerateBadMainHeader)) return false;
  lookAheadForComment();
  return true;
}

void ArchiveReader::checkVolume() {
  if (!locate(true)) {
    ReportArchiveMessage(MsgUnknownFormat);
    Reporter().stop(FatalError);
  }
}

// ---------------------------------------------------------------------------
// Reading one header

void ArchiveReader::reportCorruptHeader(const char* name, int exitCode) {
  ReportErrorLine(LoadMessage(MsgFileHeaderCorrupt), name);
  damaged = true;
  Reporter().record(exitCode);
}

HeaderResult ArchiveReader::corruptHeader() {
  reportCorruptHeader("???", CrcError);
  return HeaderResult::Fatal;
}

// A wrong password (or a damaged encrypted header): the one message, and the
// file is closed.
HeaderResult ArchiveReader::decryptionFailed() {
  if (!options.headerFailureReported)
    ReportErrorLine(LoadMessage(MsgCrcFailedEncrypted), volume.narrowName);
  decryptFailed = true;
  volume.Close();
  damaged = true;
  Reporter().record(CrcError);
  return HeaderResult::Fatal;
}

// Step 2: the salt in front of an encrypted header and the key; false when
// the salt is cut off. A cancelled password prompt ends the run.
bool ArchiveReader::prepareHeaderKey() {
  if (volume.Read(headerSalt, kSaltSize) < kSaltSize) return false;
  if (options.password[0] == 0) {
    CurrentArchivePrompts().askPassword(options.password, volume.narrowName);
    if (options.password[0] == 0) {
      volume.Close();
      Reporter().stop(UserBreak);
    }
  }
  headerCipher.PrepareKey(options.password, headerSalt, mainHeader.headerCryptVersion >= 36, false);
  return true;
}

// Steps 3 to 5: the 7 common bytes into rawHeader.
HeaderResult ArchiveReader::readCommonFields(HeaderBuffer& buffer, bool encryptedHeader) {
  buffer.read(kBlockHeaderSize);
  if (buffer.dataSize == 0) {
    // A clean end of the file is silent; a block that claimed to go on
    // behind it is reported.
    const int64_t length = volume.QueryLength();
    if (length >= 0 && (blockStartPos > static_cast<uint64_t>(length) ||
                        followingBlockPos > static_cast<uint64_t>(length))) {
      ReportArchiveMessage(MsgUnexpectedEnd);
      Reporter().record(Warning);
    }
    return HeaderResult::End;
  }
  if (buffer.dataSize < kBlockHeaderSize) return corruptHeader();
  rawHeader.headerCrc = buffer.getWord();
  rawHeader.blockType = buffer.getByte();
  rawHeader.blockFlags = buffer.getWord();
  rawHeader.headerSize = buffer.getWord();
  if (rawHeader.headerSize < kBlockHeaderSize) {
    if (encryptedHeader) return decryptionFailed();
    return corruptHeader();
  }
  return HeaderResult::Ok;
}

// An encrypted end-of-archive block that fails its checksum is accepted when
// its flag says so and the 7 bytes before the current position are all zero.
bool ArchiveReader::encryptedEndAccepted() {
  if (rawHeader.blockType != EndArchiveType || !(rawHeader.blockFlags & EndZeroTail)) return false;
  const int64_t here = volume.Tell();
  if (here < kBlockHeaderSize) return false;
  uint8_t tail[kBlockHeaderSize] = {1};
  volume.Seek(here - kBlockHeaderSize, SeekBegin);
  bool accepted = volume.Read(tail, kBlockHeaderSize) == kBlockHeaderSize;
  volume.Seek(here, SeekBegin);
  for (uint8_t b : tail) accepted = accepted && b == 0;
  return accepted;
}

// The fixed fields of the block's type came from the file.
bool ArchiveReader::fixedFieldsRead(const HeaderBuffer& buffer) const {
  const uint16_t flags = rawHeader.blockFlags;
  size_t fixed = kBlockHeaderSize;
  switch (rawHeader.blockType) {
    case MainHeaderType:
    case OldCommentType:
      fixed = kMainHeaderSize;
      break;
    case FileHeaderType:
    case SubBlockType:
      fixed = (flags & FileLarge) ? kFileHeaderLarge : kFileHeaderFixed;
      break;
    case EndArchiveType:
      fixed =
          kBlockHeaderSize + ((flags & EndArchiveCrc) ? 4 : 0) + ((flags & EndVolumeIndex) ? 2 : 0);
      break;
    default:
      fixed = (flags & kLongBlock) ? kBlockHeaderSize + 4 : kBlockHeaderSize;
      break;
  }
  return buffer.dataSize >= fixed;
}

// Step 8: the fields by the block's type.
void ArchiveReader::readFields(HeaderBuffer& buffer) {
  const uint16_t flags = rawHeader.blockFlags;
  switch (rawHeader.blockType) {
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
}

HeaderResult ArchiveReader::next() {
  if (!isOpen()) return HeaderResult::Fatal;
  // 1. The header starts here (at its salt, with encrypted headers).
  const int64_t position = volume.Tell();
  blockStartPos = position < 0 ? 0 : static_cast<uint64_t>(position);
  currentWarning = false;
  // 2. Headers behind the marker and the main header are encrypted when the
  //    archive says so.
  const bool encryptedHeader = encrypted && blockStartPos >= start + kFirstBlockOffset;
  if (encryptedHeader && !prepareHeaderKey()) return HeaderResult::End;
  HeaderBuffer buffer(volume, encryptedHeader ? &headerCipher : nullptr);

  // 3 to 5. The common fields.
  const HeaderResult common = readCommonFields(buffer, encryptedHeader);
  if (common != HeaderResult::Ok) return common;

  // 6, 7. The rest of the header, and where the next block starts.
  const uint8_t type = rawHeader.blockType;
  if (type == OldCommentType || (type == MainHeaderType && (rawHeader.blockFlags & MainOldComment)))
    buffer.read(kOldCommentFixed - kBlockHeaderSize);
  else
    buffer.read(rawHeader.headerSize - kBlockHeaderSize);
  followingBlockPos = blockStartPos + rawHeader.headerSize;

  // 10, first half: with encrypted headers the checksum tells a wrong
  // password before any field is interpreted, so that garbage never passes
  // for a header.
  const uint16_t wholeCrc = buffer.headerCrc(false);
  if (encryptedHeader && wholeCrc != rawHeader.headerCrc && !encryptedEndAccepted())
    return decryptionFailed();
  if (!fixedFieldsRead(buffer)) return corruptHeader();

  // 8, 9. The fields by type; the checksum of the whole header.
  readFields(buffer);
  computedHeaderCrc = wholeCrc;
  currentType = type;
  // 10, second half: the padding and the salt belong to the block.
  if (encryptedHeader) followingBlockPos += buffer.padding() + kSaltSize;

  // 11. A next block that is not behind this one would loop for ever.
  if (followingBlockPos <= blockStartPos) return corruptHeader();
  return currentWarning ? HeaderResult::Warning : HeaderResult::Ok;
}

// ---------------------------------------------------------------------------
// File headers and named sub-blocks (step 8 for types 0x74 and 0x7A)

// 8.1: the fixed fields, the rule for an unknown unpacked size and the
// 64-bit sizes.
void ArchiveReader::readSizes(HeaderBuffer& buffer, FileHeader& header) {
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
}

// 8.2: the name field into field (kMaxNameField + 1 bytes): at most 4095
// bytes are kept, the 8-bit name is the text up to the first zero byte, at
// most 1023 characters. Returns the bytes kept; textLength is the text's.
size_t ArchiveReader::readName(HeaderBuffer& buffer, FileHeader& header, uint8_t* field,
                               size_t& textLength) {
  const size_t kept = header.nameLength < kMaxNameField ? header.nameLength : kMaxNameField;
  buffer.getBytes(field, kept);
  field[kept] = 0;
  textLength = std::strlen(reinterpret_cast<const char*>(field));
  const size_t narrowLength = textLength < kNameBufferSize - 1 ? textLength : kNameBufferSize - 1;
  std::memcpy(header.name, field, narrowLength);
  header.name[narrowLength] = 0;
  header.wideName[0] = 0;
  return kept;
}

// 8.4: the 16-bit name (UTF-8 or packed form), then the header fixes: an
// old directory entry, the attributes of unknown systems, '\' separators.
void ArchiveReader::applyFileFixes(FileHeader& header, const uint8_t* field, size_t kept,
                                   size_t textLength) {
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

// 8.6: the modification time, the other three unset, then the extended times.
void ArchiveReader::readTimes(HeaderBuffer& buffer, FileHeader& header) {
  FromDosTime(header.modificationTime, header.dosModTime);
  header.creationTime = ArchiveTime();
  header.accessTime = ArchiveTime();
  header.archiveTime = ArchiveTime();
  if (header.hasFlag(FileExtTime)) readExtendedTimes(buffer, header);
}

// 8.8: the checksum of the parsed fields. A header that fails it is reported
// with its name and handed out all the same.
void ArchiveReader::checkFileHeaderCrc(const HeaderBuffer& buffer, FileHeader& header) {
  if (buffer.headerCrc(header.hasFlag(FileComment)) == header.headerCrc) return;
  currentWarning = true;
  if (header.blockType != FileHeaderType) {
    const size_t length = std::strlen(header.name);
    std::memcpy(header.name + length, "- ???",
                length + 6 <= kNameBufferSize ? 6 : kNameBufferSize - length);
    header.name[kNameBufferSize - 1] = 0;
  }
  // The look-ahead of locate reads these headers once more than the walk
  // that follows it; the damage is reported by that walk.
  if (lookingAhead)
    damaged = true;
  else
    reportCorruptHeader(OemToAnsiStatic(header.name), Warning);
}

void ArchiveReader::readFileFields(HeaderBuffer& buffer, FileHeader& header) {
  static_cast<BlockHeader&>(header) = rawHeader;
  header.blockData.clear();
  readSizes(buffer, header);
  uint8_t field[kMaxNameField + 1];
  size_t textLength = 0;
  const size_t kept = readName(buffer, header, field, textLength);
  if (rawHeader.blockType == SubBlockType) {
    // 8.3: the sub-block's data behind the name (and the salt).
    int dataCount = static_cast<int>(header.headerSize) - static_cast<int>(header.nameLength) -
                    kFileHeaderFixed;
    if (header.hasFlag(FileSalt)) dataCount -= kSaltSize;
    if (dataCount > 0) {
      header.blockData.resize(static_cast<size_t>(dataCount));
      buffer.getBytes(header.blockData.data(), header.blockData.size());
    }
  } else {
    applyFileFixes(header, field, kept, textLength);
  }
  if (header.wideName[0] == 0) header.blockFlags &= ~FileUnicodeName;
  // 8.5: the salt.
  if (header.hasFlag(FileSalt)) buffer.getBytes(header.salt, kSaltSize);
  readTimes(buffer, header);
  // 8.7: the data follow the header. A size that wraps the position around
  // counts as pointing nowhere.
  followingBlockPos = header.packedSize > ~uint64_t{0} - followingBlockPos
                          ? 0
                          : followingBlockPos + header.packedSize;
  checkFileHeaderCrc(buffer, header);
}

// ---------------------------------------------------------------------------
// Moving between headers

void ArchiveReader::skip() {
  if (!isOpen()) return;
  // A damaged size may point anywhere, also beyond what the file system can
  // hold, where the seek itself would fail and end the run as a seek error.
  // A block that claims to end behind the end of the file ends at the end of
  // the file instead, so the next header read reports the cut-off archive.
  const int64_t length = volume.QueryLength();
  if (length >= 0 && followingBlockPos > static_cast<uint64_t>(length))
    volume.Seek(0, SeekEnd);
  else
    volume.Seek(static_cast<int64_t>(followingBlockPos), SeekBegin);
}

HeaderResult ArchiveReader::skipTo(int type) {
  for (unsigned count = 1;; ++count) {
    const HeaderResult result = next();
    if (!GotHeader(result)) return result;
    if (count % 128 == 0) CurrentArchivePrompts().pollCancel();
    if (currentType == static_cast<uint32_t>(type)) return result;
    if (currentType == EndArchiveType) return HeaderResult::End;
    skip();
  }
}

bool ArchiveReader::findNamedSubBlock(const char* name) {
  for (unsigned count = 1;; ++count) {
    if (!GotHeader(next())) return false;
    if (count % 128 == 0) CurrentArchivePrompts().pollCancel();
    if (currentType == SubBlockType && std::strcmp(subHeader.name, name) == 0) return true;
    if (currentType == EndArchiveType) return false;
    skip();
  }
}

void ArchiveReader::readCurrentAgain() {
  volume.Seek(static_cast<int64_t>(blockStartPos), SeekBegin);
}

bool ArchiveReader::isVolumeLabel() const {
  return fileHeader.hostOs <= HostWin32 && (fileHeader.attributes & kAttrVolumeLabel) != 0;
}

void ArchiveReader::fixForeignAttributes() {
  if (fileHeader.hostOs >= HostUnix)
    fileHeader.attributes = isDirectory() ? kAttrDirectory : kAttrArchive;
}

// ---------------------------------------------------------------------------
// The current entry's data

void ArchiveReader::toEntryData() {
  volume.Seek(static_cast<int64_t>(followingBlockPos - fileHeader.packedSize), SeekBegin);
}

void ArchiveReader::feed(DataChannel& channel, bool sub) {
  const FileHeader& header = sub ? subHeader : fileHeader;
  channel.source = this;
  channel.subHeader = sub ? &subHeader : nullptr;
  channel.packedLeft = header.packedSize;
  channel.continuesInNextVolume = header.hasFlag(FileSplitAfter);
}

bool ArchiveReader::readSubBlockData(ByteBuffer* buffer, DiskFile* destination) {
  const FileHeader& sub = subHeader;
  if (buffer) buffer->clear();
  // 1, 2. The header's checksum, the method and the version.
  if (computedHeaderCrc != sub.headerCrc) {
    Reporter().record(CrcError);
    return false;
  }
  if (sub.method < MethodStore || sub.method > MethodBest ||
      sub.extractVersion > kMaxSupportedVersion)
    return false;
  // 3. No data.
  if (sub.packedLow == 0 && !sub.hasFlag(FileSplitAfter)) return true;
  if (!isOpen()) return false;

  // 4 to 7. The channel: where the data go, decryption, the packed bytes.
  channel.reset();
  if (!destination) channel.setMemorySink(buffer, sub.unpackedLow);
  if (sub.hasFlag(FileEncrypted)) {
    if (options.password[0] == 0) return false;  // no prompt here
    channel.setDecryption(sub.extractVersion, options.password, sub.extractVersion >= 36,
                          sub.hasFlag(FileSalt) ? sub.salt : nullptr);
  }
  channel.showProgress = false;
  channel.setFiles(nullptr, destination);
  feed(channel, true);
  channel.packedLeft = sub.packedLow;  // sub-block data are read by their low size word

  // 8. Stored data are copied; packed ones go through a decoder of their own.
  if (sub.method == MethodStore) {
    channel.copyStored(sub.unpackedLow);
  } else {
#if VOKSFX_HAVE_LZ
    LzDecoder* decoder = new (std::nothrow) LzDecoder(channel);
    if (!decoder) Reporter().memoryError();
    decoder->setWindow(nullptr);
    decoder->targetSize = sub.unpackedLow;
    decoder->run(sub.extractVersion, false);
    delete decoder;
#endif
    // Without a decoder nothing is unpacked and the CRC test below fails.
  }
  // 9. The data's checksum.
  const uint32_t dataCrc = subHeader.dataCrc;
  channel.subHeader = nullptr;
  if (~channel.unpackedCrc != dataCrc) {
    Reporter().record(CrcError);
    if (buffer) ByteBuffer().swap(*buffer);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Places and volumes

void ArchiveReader::toFirstBlock() {
  volume.Seek(static_cast<int64_t>(start) + kMarkerSize + mainHeader.headerSize, SeekBegin);
}

void ArchiveReader::toEmbeddedComment() { volume.Seek(start + kFirstBlockOffset, SeekBegin); }

void ArchiveReader::close() { volume.Close(); }

bool ArchiveReader::openVolume(const char* name, const WideChar* wide) {
  return volume.Open(name, wide);
}

bool ArchiveReader::returnToVolume(const char* name, const WideChar* wide, int64_t position) {
  if (!volume.Open(name, wide)) return false;
  volume.Seek(position, SeekBegin);
  return true;
}

}  // namespace voksfx
