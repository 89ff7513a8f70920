#pragma once
// Security descriptors ("ACL") and alternate data streams ("STM") stored in
// the named sub-blocks that follow a file. They are restored only on systems
// of the NT family; elsewhere they are passed over without reading them.

#include <cstddef>
#include <cstdint>

#include "platform/Platform.hpp"

namespace voksfx {

class ArchiveReader;
struct ExtractOptions;

// Applies the reader's current sub-block to the file it follows (narrow name,
// 16-bit name or null). Other sub-block names do nothing.
void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* narrow,
                   const WideChar* wide);

void ApplySecurity(ArchiveReader& reader, const char* narrow, const WideChar* wide);
void WriteStream(ArchiveReader& reader, const char* narrow, const WideChar* wide);

// A stream name as stored: a colon and a plain name (not empty; no separator,
// no further colon, no "..", no control character).
bool IsPlainStreamName(const WideChar* name, size_t length);

// The stream path: the file name (".\\" in front of a one-letter name, so it
// is not read as a drive) followed by the stream name, into path (room for
// 1026 characters). false when it would be longer than 1025 characters.
bool BuildStreamPath(const WideChar* file, const WideChar* streamName, size_t streamLength,
                     WideChar* path);

// A self-relative security descriptor whose owner, group and present lists
// all lie inside the size bytes.
bool SelfRelativeDescriptorFits(const uint8_t* data, size_t size);

// Requests the security privileges (once per process) and tells whether
// "SeSecurityPrivilege" is held, so the audit part is applied too.
bool SecurityPrivilegeHeld();

}  // namespace voksfx
