#include "extract/SubBlocks.hpp"

#include <cstring>
#include <vector>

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
// Stream paths hold at most 1025 characters; a longer one is refused before
// anything is touched. (DiskFile itself takes names below 1024 characters, so
// paths of 1024 and 1025 characters end as "Cannot create %s".)
constexpr size_t kStreamPathLimit = 1026;
constexpr const char* kBadStreamName = "Bad stream name in %s";

constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kSaclPresent = 0x0010;
constexpr uint16_t kSelfRelative = 0x8000;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(Read16(p)) | (static_cast<uint32_t>(Read16(p + 2)) << 16);
}

// A SID at offset (0: none) lies inside size bytes.
bool SidFits(uint32_t offset, size_t size, const uint8_t* data) {
  if (offset == 0) return true;
  if (offset > size || size - offset < 8) return false;
  const size_t subAuthorities = data[offset + 1];
  return subAuthorities <= 15 && size - offset >= 8 + 4 * subAuthorities;
}

// An access control list at offset (0: none) lies inside size bytes.
bool AclFits(uint32_t offset, size_t size, const uint8_t* data) {
  if (offset == 0) return true;
  if (offset > size || size - offset < 8) return false;
  const size_t aclSize = Read16(data + offset + 2);
  return aclSize >= 8 && size - offset >= aclSize;
}

}  // namespace

bool SelfRelativeDescriptorFits(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 20 || data[0] != 1) return false;
  const uint16_t control = Read16(data + 2);
  // Without the self-relative bit the system would take the offsets for
  // pointers.
  if ((control & kSelfRelative) == 0) return false;
  return SidFits(Read32(data + 4), size, data) && SidFits(Read32(data + 8), size, data) &&
         (!(control & kSaclPresent) || AclFits(Read32(data + 12), size, data)) &&
         (!(control & kDaclPresent) || AclFits(Read32(data + 16), size, data));
}

bool SecurityPrivilegeHeld() {
  EnableSecurityPrivileges();
  return securityPrivilegeHeld;
}

void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* narrow,
                   const WideChar* wide) {
  if (!options.restoreSecurity) return;
  const char* name = reader.subBlock().name;
  if (std::strcmp(name, "ACL") == 0) {
    ApplySecurity(reader, narrow, wide);
  } else if (std::strcmp(name, "STM") == 0) {
    WriteStream(reader, narrow, wide);
  }
}

void ApplySecurity(ArchiveReader& reader, const char* narrow, const WideChar* wide) {
  if (NtMajorVersion() == 0) return;
  ByteBuffer descriptor;
  if (!reader.readSubBlockData(&descriptor, nullptr)) return;
  EnableSecurityPrivileges();
  uint32_t information = kOwnerGroupDacl | (securityPrivilegeHeld ? kSacl : 0);
  // The system reads the descriptor without knowing its length: one whose
  // parts point outside the sub-block's data is refused like a failed call.
  if (!SelfRelativeDescriptorFits(descriptor.data(), descriptor.size()) ||
      !SetFileSecurityData(narrow, wide, information, descriptor.data())) {
    Reporter().record(Warning);
  }
}

bool IsPlainStreamName(const WideChar* name, size_t length) {
  if (length < 2 || name[0] != ':') return false;
  for (size_t i = 1; i < length; ++i) {
    const WideChar c = name[i];
    if (c < 32 || c == ':' || c == '\\' || c == '/') return false;
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
  }
  return true;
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
  const std::vector<uint8_t>& data = reader.subBlock().blockData;
  size_t streamLength = data.size() / 2;
  std::vector<WideChar> streamName(streamLength + 1, 0);
  for (size_t i = 0; i < streamLength; ++i) {
    streamName[i] = static_cast<WideChar>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  // Anything but a colon and a plain name could lead the path to another
  // file, anywhere (or be the file itself).
  if (!IsPlainStreamName(streamName.data(), streamLength)) {
    ReportErrorLine(kBadStreamName, narrow);
    errors.record(CrcError);
    return;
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

  char narrowStreamPath[4 * kStreamPathLimit] = {};
  ToNarrow(streamPath, narrowStreamPath, static_cast<int>(sizeof(narrowStreamPath)));
  // The file is held open: the stream is opened relative to it, and its
  // times are put back through it afterwards (writing a stream changes them).
  DiskFile file;
  const bool fileOpen = haveFile && file.Open(narrow, wide, true, true);
  DiskFile stream;
  if (stream.CreateStreamOrReport(fileOpen ? &file : nullptr, streamName.data(), narrowStreamPath,
                                  streamPath)) {
    if (reader.readSubBlockData(nullptr, &stream)) stream.Close();
  }
  if (fileOpen) {
    ActiveFileOps().setTimes(file.handle, &found.rawCreated, &found.rawAccessed,
                             &found.rawModified);
  }
  if (attributesChanged) WriteAttributes(narrow, wide, found.attributes);
  // stream: a stream whose data could not be read completely is still open
  // and, created here, is removed when it goes out of scope (before file).
}

}  // namespace voksfx
