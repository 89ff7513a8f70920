#include "archive/ArchiveComment.hpp"

#include <cstring>
#include <new>

#include "archive/ArchiveReader.hpp"
#include "messages/ErrorReporter.hpp"
#include "platform/Text.hpp"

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

bool readComment(ArchiveReader& reader, ByteBuffer& buffer) {
  buffer.clear();
  // 1, 2. An archive without a comment; the place is kept.
  if (!reader.hasComment() || !reader.isOpen()) return false;
  ArchiveReader::Bookmark place(reader);
  // 3. The old-style comment embedded in the main header is not decoded.
  if (reader.main().blockFlags & MainOldComment) {
    reader.toEmbeddedComment();
    reader.next();
    return false;
  }
  // 4. The "CMT" sub-block behind the main header, and its text.
  reader.toFirstBlock();
  if (!reader.findNamedSubBlock("CMT")) return false;
  // A setup script is a few kilobytes; one far larger is not read (nor
  // unpacked, nor walked by every pass of the script).
  if (reader.subBlock().unpackedLow > kCommentLimit) {
    LogLine("Comment not read: %u bytes, a script holds at most %u", reader.subBlock().unpackedLow,
            kCommentLimit);
    return false;
  }
  const bool wideText = (reader.subBlock().attributes & kCommentWideText) != 0;
  if (!reader.readSubBlockData(&buffer, nullptr)) {
    buffer.clear();
    return false;
  }
  if (wideText) WideCommentToNarrow(buffer);
  return !buffer.empty();
}

}  // namespace voksfx
