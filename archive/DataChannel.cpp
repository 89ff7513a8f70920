#include "archive/DataChannel.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "archive/ArchivePrompts.hpp"
#include "archive/ArchiveReader.hpp"
#include "archive/Volumes.hpp"
#include "crypt/Crc32.hpp"
#include "messages/ErrorReporter.hpp"
#include "platform/DiskFile.hpp"

namespace voksfx {

DataChannel::DataChannel() { reset(); }

DataChannel::~DataChannel() = default;

void DataChannel::reset() {
  sinkToMemory = false;
  memorySink = nullptr;
  memoryFree = 0;
  testOnly = false;
  noUnpackedCrc = false;
  continuesInNextVolume = false;
  volumeFailed = false;
  showProgress = true;
  packedLeft = 0;
  packedRead = 0;
  unpackedWritten = 0;
  source = nullptr;
  destination = nullptr;
  subHeader = nullptr;
  commandLetter = 0;
  unpackedCrc = 0xFFFFFFFFu;
  partCrc = 0xFFFFFFFFu;
  decryptVersion = 0;
}

void DataChannel::setFiles(ArchiveReader* newSource, DiskFile* newDestination) {
  if (newSource) source = newSource;
  if (newDestination) destination = newDestination;
}

void DataChannel::setMemorySink(ByteBuffer* sink, uint32_t limit) {
  sinkToMemory = true;
  memorySink = sink;
  memoryFree = limit;
}

void DataChannel::setDecryption(int version, const char* password, bool newKey,
                                const uint8_t* salt) {
  decryptVersion = (password && password[0]) ? version : 0;
  decryptCipher.PrepareKey(password, salt, newKey, version < 29);
}

const FileHeader* DataChannel::currentEntry() const {
  if (subHeader) return subHeader;
  return source ? &source->entry() : nullptr;
}

int DataChannel::readPacked(uint8_t* buffer, int count) {
  // At the end of an entry that does not go on in another volume nothing is
  // left to read. The decoder asks again for every symbol it takes from its
  // last bytes (some tens of times per file); the progress report and the
  // cancel poll would follow each of those empty reads, and in the module
  // each costs a call into the window system.
  if (count > 0 && packedLeft == 0 && !continuesInNextVolume && source && source->isOpen())
    return 0;
  int total = 0;
  bool failed = false;
  while (count > 0) {
    if (!source || !source->isOpen()) {
      failed = true;
      break;
    }
    int n = count;
    if (static_cast<uint64_t>(n) > packedLeft) n = static_cast<int>(packedLeft);
    int got = n > 0 ? source->volume.Read(buffer + total, n) : 0;
    if (got < 0) {
      failed = true;
      break;
    }
    const FileHeader* entry = currentEntry();
    if (entry && entry->hasFlag(FileSplitAfter))
      partCrc = Crc32Update(partCrc, buffer + total, got);
    packedRead += static_cast<uint64_t>(got);
    total += got;
    packedLeft -= static_cast<uint64_t>(got);
    count -= got;
    if (packedLeft == 0 && continuesInNextVolume) {
      // The entry goes on in the next volume; its bytes continue in this buffer.
      if (!switchToNextVolume(*source, this, commandLetter)) {
        volumeFailed = true;
        failed = true;
        break;
      }
      continue;
    }
    break;  // one read per call, even a short one
  }

  if (source && showProgress)
    CurrentArchivePrompts().showProgress(static_cast<int64_t>(progressTotal),
                                         static_cast<int64_t>(source->blockStartPos + packedRead));
  if (failed) {
    CurrentArchivePrompts().pollCancel();
    return -1;
  }
  if (decryptVersion != 0 && total > 0) {
    // Whole AES blocks; the chain runs on across calls and volumes. The
    // rounded length never goes past the caller's count (a multiple of 16).
    int length = (total + 15) & ~15;
    if (length > total + count) length = total & ~15;
    decryptCipher.DecryptInPlace(buffer, length);
  }
  CurrentArchivePrompts().pollCancel();
  return total;
}

void DataChannel::writeUnpacked(const uint8_t* data, size_t count) {
  if (sinkToMemory) {
    // A piece that does not fit into what is left is dropped whole.
    if (memorySink && count <= memoryFree) {
      // The sink's allocator ends the run when memory is short.
      memorySink->insert(memorySink->end(), data, data + count);
      memoryFree -= static_cast<uint32_t>(count);
    }
  } else if (!testOnly && destination) {
    const uint8_t* p = data;
    size_t left = count;
    while (left > 0) {
      const int piece = left > 0x40000000u ? 0x40000000 : static_cast<int>(left);
      destination->Write(p, piece);
      p += piece;
      left -= static_cast<size_t>(piece);
    }
  }
  unpackedWritten += count;
  if (!noUnpackedCrc) unpackedCrc = Crc32Update(unpackedCrc, data, count);
  CurrentArchivePrompts().pollCancel();
}

void DataChannel::copyStored(int64_t size) {
  constexpr int kBufferSize = kStoredCopyPiece;
  if (!copyBuffer) copyBuffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!copyBuffer) Reporter().memoryError();
  uint8_t* buffer = copyBuffer.get();
  for (;;) {
    const int got = readPacked(buffer, kBufferSize);
    if (got <= 0) break;
    if (size < 0) {
      writeUnpacked(buffer, static_cast<size_t>(got));
      continue;
    }
    const int64_t piece = got < size ? got : size;
    writeUnpacked(buffer, static_cast<size_t>(piece));
    size -= piece;
  }
}

}  // namespace voksfx
