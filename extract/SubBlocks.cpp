#include "extract/SubBlocks.hpp"

#include <cstring>
#include <vector>

#include "archive/ArchiveComment.hpp"
#include "archive/ArchiveReader.hpp"
#include "archive/ExtractOptions.hpp"
#include "messages/ErrorReporter.hpp"
#include "platform/DiskFile.hpp"
#include "platform/FileOps.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Security.hpp"
#include "platform/Text.hpp"

namespace voksfx {

namespace {

// Requested at most once per process.
bool privilegesTried = false;
bool securityPrivilegeHeld = false;

void EnableSecurityPrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  const char* names[2] = {"SeSecurityPrivilege", "SeRestorePrivilege"};
  bool held[2] = {false, false};
  if (!EnableProcessPrivileges(names, held, 2)) return;
  securityPrivilegeHeld = held[0];
}

constexpr uint32_t kOwnerGroupDacl = 7;  // owner, group and DACL information
constexpr uint32_t kSacl = 8;            // the audit part, with SeSecurityPrivilege only
// The design allows 1025 characters, but file names are kept in NameSize
// buffers: stream paths stay within 1023 characters.
constexpr size_t kStreamPathLimit = NameSize;

}  // namespace

void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* narrow,
                   const WideChar* wide) {
  if (!options.restoreSecurity) return;
  const char* name = reader.subHeader.name;
  if (std::strcmp(name, "ACL") == 0) {
    ApplySecurity(reader, narrow, wide);
  } else if (std::strcmp(name, "STM") == 0) {
    WriteStream(reader, narrow, wide);
  }
}

void ApplySecurity(ArchiveReader& reader, const char* narrow, const WideChar* wide) {
  if (NtMajorVersion() == 0) return;
  ByteBuffer descriptor;
  if (!readSubBlockData(reader, &descriptor, nullptr)) return;
  EnableSecurityPrivileges();
  uint32_t information = kOwnerGroupDacl | (securityPrivilegeHeld ? kSacl : 0);
  if (descriptor.empty() || !SetFileSecurityData(narrow, wide, information, descriptor.data())) {
    Reporter().record(Warning);
  }
}

bool BuildStreamPath(const WideChar* file, const WideChar* streamName, size_t streamLength,
                     WideChar* path) {
  size_t fileLength = WideLength(file);
  size_t prefix = fileLength == 1 ? 2 : 0;
  if (prefix + fileLength + streamLength >= kStreamPathLimit) return false;
  size_t at = 0;
  if (prefix) {
    path[at++] = '.';
    path[at++] = '\\';
  }
  for (size_t i = 0; i < fileLength; ++i) path[at++] = file[i];
  for (size_t i = 0; i < streamLength; ++i) path[at++] = streamName[i];
  path[at] = 0;
  return true;
}

void WriteStream(ArchiveReader& reader, const char* narrow, const WideChar* wide) {
  if (NtMajorVersion() == 0) return;
  ErrorReporter& errors = Reporter();

  WideChar target[NameSize] = {};
  if (wide && wide[0]) {
    WideCopyN(target, wide, NameSize - 1);
    target[NameSize - 1] = 0;
  } else if (!ToWide(narrow, target, NameSize)) {
    target[0] = 0;
  }

  // The stream name: 16-bit characters, low byte first, no terminator.
  const std::vector<uint8_t>& data = reader.subHeader.blockData;
  size_t streamLength = data.size() / 2;
  std::vector<WideChar> streamName(streamLength + 1, 0);
  for (size_t i = 0; i < streamLength; ++i) {
    streamName[i] = static_cast<WideChar>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  WideChar streamPath[kStreamPathLimit] = {};
  if (!BuildStreamPath(target, streamName.data(), streamLength, streamPath)) {
    errors.record(CrcError);
    return;
  }

  FoundFile found;
  bool haveFile = FindSingle(narrow, wide, found);
  bool attributesChanged = false;
  if (haveFile && (found.attributes & AttrReadOnly)) {
    attributesChanged = WriteAttributes(narrow, wide, found.attributes & ~AttrReadOnly);
  }

  char narrowStreamPath[NameSize] = {};
  ToNarrow(streamPath, narrowStreamPath, NameSize);
  DiskFile stream;
  DiskFile file;
  if (stream.CreateOrReport(narrowStreamPath, streamPath)) {
    if (readSubBlockData(reader, nullptr, &stream)) stream.Close();
  }
  if (haveFile && file.Open(narrow, wide, true, true)) {
    // Writing a stream changes the file's times; they are put back.
    ActiveFileOps().setTimes(file.handle, &found.rawCreated, &found.rawAccessed,
                             &found.rawModified);
  }
  if (attributesChanged) WriteAttributes(narrow, wide, found.attributes);
  // stream: a stream whose data could not be read completely is still open
  // and, created here, is removed when it goes out of scope.
}

}  // namespace voksfx
