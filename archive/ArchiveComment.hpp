#pragma once
// The archive comment (the module's script) and the general reader of named
// sub-block data, which also serves the "ACL" and "STM" sub-blocks.

#include <cstdint>

#include "platform/CheckedAllocator.hpp"

namespace voksfx {

class ArchiveReader;
class DiskFile;

// Comments larger than this (their unpacked size) are not read: far beyond
// any setup script, whose texts hold 64 KiB each.
constexpr uint32_t kCommentLimit = 4u << 20;

// Reads the archive's "CMT" sub-block as 8-bit text in the system code page
// (16-bit comments are converted). True when buffer holds at least one byte;
// false with a log line for a comment above kCommentLimit. The reader's file
// position is kept.
bool readComment(ArchiveReader& reader, ByteBuffer& buffer);

// Unpacks and checks the data of the named sub-block the reader read last
// (reader.subHeader); the reader's file must stand at the start of its data.
// The data go into buffer when no destination file is given, else into the
// file. A wrong data CRC records a CRC error and empties the buffer.
bool readSubBlockData(ArchiveReader& reader, ByteBuffer* buffer, DiskFile* destination);

}  // namespace voksfx
