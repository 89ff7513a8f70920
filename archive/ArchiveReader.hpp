#pragma once
// Opens a file holding a Vok archive, finds where the archive starts (offset
// 0, or behind a module image), checks the main header and reads one block
// header at a time: checksums, encrypted headers, names, sizes and times. It
// never reads packed data itself; the data channel reads them through the
// reader's file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/DataChannel.hpp"
#include "archive/ExtractOptions.hpp"
#include "archive/Format.hpp"
#include "crypt/ArchiveCipher.hpp"
#include "platform/DiskFile.hpp"

namespace voksfx {

// The marker must lie completely within this many bytes of the file start.
inline constexpr int kMarkerSearchBuffer = 524288;
inline constexpr int kMarkerSearchRange = kMarkerSearchBuffer - 16 + kMarkerSize;  // 524,279

// The read-ahead buffer of the reader's file.
inline constexpr int kReaderBufferSize = 65536;

class ArchiveReader;

// Writes message id (one without arguments) as an error line.
void ReportArchiveMessage(int id);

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

  // Decrypted bytes that are not part of the header (the padding).
  size_t padding() const { return data.size() - dataSize; }

  std::vector<uint8_t> data;
  size_t dataSize = 0;
  size_t readPos = 0;

 private:
  DiskFile& file;
  ArchiveCipher* cipher;
};

class ArchiveReader : public DiskFile {
 public:
  explicit ArchiveReader(ExtractOptions* jobOptions = nullptr);
  ~ArchiveReader() override;

  // Opens the file read-only; "Cannot open %s" on failure (no exit code).
  bool openArchive(const char* name, const WideChar* wide);
  // openArchive and locate without tolerance; on a failed locate writes
  // "The archive is either in unknown format or damaged" and closes the file.
  bool openAndLocate(const char* name, const WideChar* wide);
  // Finds the marker, reads and checks the main header, sets the archive flags.
  bool locate(bool tolerateBadMainHeader);
  // locate with tolerance after a volume switch; a file that is no archive
  // ends the run with a fatal error.
  void checkVolume();
  // Reads the block header at the current position. Returns the header bytes
  // read, 0 when no further header could be read.
  size_t readHeader();
  void skipBlock();
  // Reads headers until one of type; 0 at the end-of-archive block (unless
  // that is the type asked for) or when no header can be read.
  size_t skipToBlockType(int type);
  // Reads headers until a named sub-block called name; 0 at the end of the
  // archive or when no header can be read.
  size_t findNamedSubBlock(const char* typeName);
  bool isDirectory() const { return fileHeader.isDirectory(); }
  bool isVolumeLabel() const;
  void fixForeignAttributes();

  ArchiveCipher headerCipher;
  uint8_t headerSalt[kSaltSize] = {};
  DataChannel channel;
  ExtractOptions ownOptions;
  ExtractOptions& options;
  uint8_t markerBytes[kMarkerSize] = {};
  uint32_t currentType = 0;
  BlockHeader rawHeader;
  MainHeader mainHeader;
  FileHeader fileHeader;
  FileHeader subHeader;
  EndHeader endHeader;
  uint64_t blockStartPos = 0;
  uint64_t followingBlockPos = 0;
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  uint32_t archiveStart = 0;
  bool headerDamaged = false;
  // An encrypted header did not decrypt with the password (it was reported,
  // unless options.headerFailureReported said it had been).
  bool headerDecryptFailed = false;
  uint16_t computedHeaderCrc = 0;

 private:
  bool lookingAhead = false;  // inside locate's look-ahead over sub-blocks

  bool findMarker();
  void readFileFields(HeaderBuffer& buffer, FileHeader& header);
  void readExtendedTimes(HeaderBuffer& buffer, FileHeader& header);
  void reportCorruptHeader(const char* name, int exitCode);
};

}  // namespace voksfx
