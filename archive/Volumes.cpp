#include "archive/Volumes.hpp"

#include <cstring>

#include "archive/ArchivePrompts.hpp"
#include "archive/ArchiveReader.hpp"
#include "archive/DataChannel.hpp"
#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace voksfx {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Increments the decimal number whose last digit stands at position last:
// a digit that passes '9' becomes '0' and carries to its left; when the
// carry meets the start or a character that is no digit, a '1' is inserted.
void IncrementNumber(char* name, size_t last) {
  size_t pos = last;
  for (;;) {
    if (++name[pos] != '9' + 1) return;
    name[pos] = '0';
    if (pos == 0 || !IsDigit(name[pos - 1])) {
      const size_t length = std::strlen(name);
      if (length + 1 >= kNameBufferSize) return;  // no room for another digit
      std::memmove(name + pos + 1, name + pos, length - pos + 1);
      name[pos] = '1';
      return;
    }
    --pos;
  }
}

}  // namespace

bool followingVolumeName(char* name, bool oldNumbering) {
  char* dot = ExtensionOf(name);
  if (!dot) {
    if (std::strlen(name) + 4 < kNameBufferSize) std::strcat(name, ".vok");
  } else if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 ||
             CompareNoCase(dot + 1, "sfx") == 0) {
    if ((dot - name) + 4 < kNameBufferSize) std::strcpy(dot + 1, "vok");
  }

  if (!oldNumbering) {
    // The number is looked for in the name part only: a digit of a folder
    // ("v9\\setup.exe") or the drive letter is never counted up.
    const char* part = NamePartOf(name);
    const size_t partStart = static_cast<size_t>(part - name);
    size_t last = std::strlen(name);
    while (last > partStart && !IsDigit(name[last - 1])) --last;
    if (last == partStart) return false;
    size_t numberEnd = last - 1;
    size_t runStart = numberEnd;
    while (runStart > partStart && IsDigit(name[runStart - 1])) --runStart;
    const char* firstDot = std::strchr(part, '.');
    for (size_t pos = runStart; pos > partStart; --pos) {
      const char c = name[pos - 1];
      if (c == '.') break;
      if (IsDigit(c)) {
        if (firstDot && name + pos - 1 > firstDot) numberEnd = pos - 1;
        break;
      }
    }
    IncrementNumber(name, numberEnd);
    return true;
  }

  dot = ExtensionOf(name);
  if (!dot) return true;
  char* ext = dot + 1;
  const size_t extLength = std::strlen(ext);
  if (extLength < 3 || !IsDigit(ext[1]) || !IsDigit(ext[2])) {
    if ((ext - name) + 3 >= static_cast<ptrdiff_t>(kNameBufferSize)) return true;
    if (extLength == 0) ext[0] = 'v';  // not reached: the extension is never empty here
    ext[1] = '0';
    ext[2] = '0';
    ext[3] = 0;
    return true;
  }
  if (++ext[2] != '9' + 1) return true;
  ext[2] = '0';
  if (++ext[1] != '9' + 1) return true;
  ext[1] = '0';
  if (++ext[0] == '9' + 1) ext[0] = 'A';
  return true;
}

bool switchToNextVolume(ArchiveReader& reader, DataChannel* channel, char commandLetter) {
  (void)commandLetter;
  const bool lastWasSubBlock = reader.currentType == SubBlockType;
  const bool lastWasEntry = lastWasSubBlock || reader.currentType == FileHeaderType;
  const FileHeader& entry = lastWasSubBlock ? reader.subHeader : reader.fileHeader;
  const bool continues = lastWasEntry && entry.hasFlag(FileSplitAfter);

  if (channel && continues && entry.extractVersion >= 20 && entry.dataCrc != 0xFFFFFFFFu &&
      ~channel->partCrc != entry.dataCrc)
    ReportErrorLine(LoadMessage(MsgPackedCrcFailed), entry.name);

  const int64_t position = reader.Tell();
  char previousName[kNameBufferSize];
  WideChar previousWide[kNameBufferSize];
  std::memcpy(previousName, reader.narrowName, sizeof(previousName));
  std::memcpy(previousWide, reader.wideName, sizeof(previousWide));
  reader.Close();

  const bool oldNumbering = (reader.mainHeader.blockFlags & MainNewNumbering) == 0;
  char nextName[kNameBufferSize];
  std::memcpy(nextName, previousName, sizeof(nextName));
  // Without a number in its name, the new numbering gives no name to try:
  // the old numbering and the user are left.
  bool tryName = followingVolumeName(nextName, oldNumbering);

  bool triedOldNumbering = false;
  while (!tryName || !reader.Open(nextName, nullptr)) {
    tryName = true;
    if (!triedOldNumbering) {
      triedOldNumbering = true;
      char oldName[kNameBufferSize];
      std::memcpy(oldName, previousName, sizeof(oldName));
      followingVolumeName(oldName, true);
      if (reader.Open(oldName, nullptr)) break;
    }
    if (CurrentArchivePrompts().askNextVolume(nextName) != 1) {
      ReportArchiveMessage(MsgVolumeAbsent);
      if (reader.Open(previousName, previousWide[0] ? previousWide : nullptr))
        reader.Seek(position, SeekBegin);
      return false;
    }
    nextName[kNameBufferSize - 1] = 0;
  }

  reader.checkVolume();
  char line[kNameBufferSize + 64];
  FormatText(line, sizeof(line), LoadMessage(MsgExtractingFrom), NamePartOf(reader.narrowName));
  LogText(line);

  if (continues) {
    if (reader.skipToBlockType(lastWasSubBlock ? SubBlockType : FileHeaderType) == 0) {
      // No continuation part in this volume: the entry cannot go on.
      if (channel) {
        channel->packedLeft = 0;
        channel->continuesInNextVolume = false;
      }
      return false;
    }
  } else if (reader.readHeader() == 0) {
    if (channel) {
      channel->packedLeft = 0;
      channel->continuesInNextVolume = false;
    }
    return true;
  }
  if (reader.currentType == FileHeaderType) {
    reader.fixForeignAttributes();
    reader.Seek(static_cast<int64_t>(reader.followingBlockPos - reader.fileHeader.packedSize),
                SeekBegin);
  }
  if (!channel) return true;

  const FileHeader& part =
      reader.currentType == SubBlockType ? reader.subHeader : reader.fileHeader;
  channel->continuesInNextVolume = part.hasFlag(FileSplitAfter);
  channel->packedLeft = part.packedSize;
  const int64_t length = reader.QueryLength();
  channel->progressTotal = length > 0 ? static_cast<uint64_t>(length) : 0;
  channel->packedRead = 0;
  channel->partCrc = 0xFFFFFFFFu;
  return true;
}

}  // namespace voksfx
