#pragma once
// The one path by which packed data leave the archive and unpacked data reach
// their destination. On the input side it reads an entry's packed bytes, never
// more than the entry holds in the current volume, follows the entry into the
// next volume, keeps the CRC of the packed bytes of split parts and decrypts
// in whole AES blocks. On the output side it writes to the output file, into a
// memory buffer or nowhere (test mode), and keeps the CRC-32 and byte count.
// Every read and write ends with the session's cancel poll.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypt/ArchiveCipher.hpp"
#include "platform/CheckedAllocator.hpp"
#include "unpack/UnpackChannel.hpp"

namespace voksfx {

// copyStored moves the data in pieces of this many bytes.
inline constexpr int kStoredCopyPiece = 65536;

class ArchiveReader;
class DiskFile;
struct FileHeader;

class DataChannel : public UnpackChannel {
 public:
  DataChannel();
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  // Clears the per-entry state; progressTotal is kept.
  void reset();
  // Each one given replaces the stored one; null leaves it as it is.
  void setFiles(ArchiveReader* newSource, DiskFile* newDestination);
  // Unpacked bytes are appended to sink, at most limit of them in all. The
  // sink grows only with the data that really arrive, so a damaged size
  // cannot make it reserve memory for bytes that never come.
  void setMemorySink(ByteBuffer* sink, uint32_t limit);
  // Key set-up for the entry's data. version 0 or an empty password: no
  // decryption. Versions below 29 skip the key set-up, so such an entry is
  // decrypted with whatever key the cipher still holds and fails its CRC.
  void setDecryption(int version, const char* password, bool newKey, const uint8_t* salt);

  // Up to count packed bytes into buffer (count a multiple of 16 for
  // decryption, the buffer with room for the count rounded up to 16).
  // Returns the bytes placed, 0 at the end of the entry, -1 on failure (the
  // archive file is closed, or a needed volume could not be opened).
  int readPacked(uint8_t* buffer, int count) override;
  void writeUnpacked(const uint8_t* data, size_t count) override;
  // Copies a stored entry of the given unpacked size (a negative size
  // copies everything read).
  void copyStored(int64_t size);

  // The entry whose flags govern the reads: subHeader, else the source's
  // current file header; null without a source.
  const FileHeader* currentEntry() const;

  bool sinkToMemory = false;
  ByteBuffer* memorySink = nullptr;
  uint32_t memoryFree = 0;  // room left in the memory sink
  uint64_t packedLeft = 0;
  bool showProgress = true;
  bool testOnly = false;
  bool noUnpackedCrc = false;
  ArchiveReader* source = nullptr;
  DiskFile* destination = nullptr;
  const FileHeader* subHeader = nullptr;
  ArchiveCipher decryptCipher;
  char commandLetter = 0;
  bool continuesInNextVolume = false;
  bool volumeFailed = false;
  uint64_t progressTotal = 0;
  uint64_t packedRead = 0;
  uint64_t unpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t partCrc = 0xFFFFFFFFu;
  int decryptVersion = 0;

 private:
  // The piece buffer of copyStored, taken at its first use and kept for the
  // entries after (archives of many small stored files would otherwise ask
  // for one per file).
  std::unique_ptr<uint8_t[]> copyBuffer;
};

}  // namespace voksfx
