#include "archive/ArchiveComment.hpp"

#include <cstring>
#include <new>

#include "archive/ArchiveReader.hpp"
#include "messages/ErrorReporter.hpp"
#include "platform/Text.hpp"

#if __has_include("unpack/LzDecoder.hpp")
#include "unpack/LzDecoder.hpp"
#define VOKSFX_HAVE_LZ 1
#else
#define VOKSFX_HAVE_LZ 0
#endif

namespace voksfx {

namespace {

// Turns the bytes of a 16-bit comment (low byte first) into text in the
// system code page. A last odd byte is ignored; the text ends at the first
// zero character.
bool WideCommentToNarrow(ByteBuffer& buffer) {
  const size_t count = buffer.size() / 2;
  WideChar* wide = new (std::nothrow) WideChar[count + 1];
  if (!wide) Reporter().memoryError();
  size_t used = 0;
  while (used < count) {
    const WideChar c = static_cast<WideChar>(buffer[2 * used] | (buffer[2 * used + 1] << 8));
    if (c == 0) break;
    wide[used++] = c;
  }
  wide[used] = 0;
  buffer.assign(4 * count + 1, 0);  // the allocator ends the run when memory is short
  const int room = static_cast<int>(4 * count < 0x7FFFFFFF ? 4 * count + 1 : 0x7FFFFFFF);
  ToNarrow(wide, reinterpret_cast<char*>(buffer.data()), room);
  buffer.back() = 0;
  buffer.resize(std::strlen(reinterpret_cast<const char*>(buffer.data())));
  delete[] wide;
  return true;
}

}  // namespace

bool readSubBlockData(ArchiveReader& reader, ByteBuffer* buffer, DiskFile* destination) {
  const FileHeader& sub = reader.subHeader;
  if (buffer) buffer->clear();
  if (reader.computedHeaderCrc != sub.headerCrc) {
    Reporter().record(CrcError);
    return false;
  }
  if (sub.method < MethodStore || sub.method > MethodBest ||
      sub.extractVersion > kMaxSupportedVersion)
    return false;
  if (sub.packedLow == 0 && !sub.hasFlag(FileSplitAfter)) return true;
  if (!reader.IsOpen()) return false;

  DataChannel& channel = reader.channel;
  channel.reset();
  if (!destination) channel.setMemorySink(buffer, sub.unpackedLow);
  if (sub.hasFlag(FileEncrypted)) {
    if (reader.options.password[0] == 0) return false;  // no prompt here
    channel.setDecryption(sub.extractVersion, reader.options.password, sub.extractVersion >= 36,
                          sub.hasFlag(FileSalt) ? sub.salt : nullptr);
  }
  channel.packedLeft = sub.packedLow;
  channel.showProgress = false;
  channel.setFiles(&reader, destination);
  channel.continuesInNextVolume = sub.hasFlag(FileSplitAfter);
  channel.subHeader = &reader.subHeader;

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
  const uint32_t dataCrc = reader.subHeader.dataCrc;
  channel.subHeader = nullptr;
  if (~channel.unpackedCrc != dataCrc) {
    Reporter().record(CrcError);
    if (buffer) ByteBuffer().swap(*buffer);
    return false;
  }
  return true;
}

bool readComment(ArchiveReader& reader, ByteBuffer& buffer) {
  buffer.clear();
  if (!reader.hasComment || !reader.IsOpen()) return false;
  PositionSaver saver(reader);
  if (reader.mainHeader.blockFlags & MainOldComment) {
    // The old-style comment embedded in the main header is not decoded.
    reader.Seek(reader.archiveStart + kFirstBlockOffset, SeekBegin);
    reader.readHeader();
    return false;
  }
  reader.Seek(
      static_cast<int64_t>(reader.archiveStart) + kMarkerSize + reader.mainHeader.headerSize,
      SeekBegin);
  if (reader.findNamedSubBlock("CMT") == 0) return false;
  // A setup script is a few kilobytes; one far larger is not read (nor
  // unpacked, nor walked by every pass of the script).
  if (reader.subHeader.unpackedLow > kCommentLimit) {
    LogLine("Comment not read: %u bytes, a script holds at most %u", reader.subHeader.unpackedLow,
            kCommentLimit);
    return false;
  }
  const bool wideText = (reader.subHeader.attributes & kCommentWideText) != 0;
  if (!readSubBlockData(reader, &buffer, nullptr)) {
    buffer.clear();
    return false;
  }
  if (wideText) WideCommentToNarrow(buffer);
  return !buffer.empty();
}

}  // namespace voksfx
