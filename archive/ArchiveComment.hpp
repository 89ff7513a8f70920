#pragma once
// The archive comment (the module's script), read through the archive reader.
// The data of named sub-blocks in general ("CMT", "ACL", "STM") are read by
// ArchiveReader::readSubBlockData.

#include <cstdint>

#include "platform/CheckedAllocator.hpp"

namespace voksfx {

class ArchiveReader;

// Comments larger than this (their unpacked size) are not read: far beyond
// any setup script, whose texts hold 64 KiB each.
constexpr uint32_t kCommentLimit = 4u << 20;

// Reads the archive's "CMT" sub-block as 8-bit text in the system code page
// (16-bit comments are converted). True when buffer holds at least one byte;
// false with a log line for a comment above kCommentLimit. The reader's place
// is kept.
bool readComment(ArchiveReader& reader, ByteBuffer& buffer);

}  // namespace voksfx
