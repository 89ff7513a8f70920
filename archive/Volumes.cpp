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

namespace {

// Steps 4 and 5: the following volume's name is opened, the old numbering's
// name once as well, then whatever name the user gives. false when the user
// gives up.
bool OpenFollowingVolume(ArchiveReader& reader, const char* previousName) {
  const bool oldNumbering = (reader.main().blockFlags & MainNewNumbering) == 0;
  char nextName[kNameBufferSize];
  std::memcpy(nextName, previousName, sizeof(nextName));
  // Without a number in its name, the new numbering gives no name to try:
  // the old numbering and the user are left.
  bool tryName = followingVolumeName(nextName, oldNumbering);
  bool triedOldNumbering = false;
  while (!tryName || !reader.openVolume(nextName, nullptr)) {
    tryName = true;
    if (!triedOldNumbering) {
      triedOldNumbering = true;
      char oldName[kNameBufferSize];
      std::memcpy(oldName, previousName, sizeof(oldName));
      followingVolumeName(oldName, true);
      if (reader.openVolume(oldName, nullptr)) return true;
    }
    if (CurrentArchivePrompts().askNextVolume(nextName) != 1) return false;
    nextName[kNameBufferSize - 1] = 0;
  }
  return true;
}

// Steps 9 to 12 in the new volume: the part that continues the entry (or the
// first block after the main header), and the channel set up for it.
bool TakeContinuation(ArchiveReader& reader, DataChannel* channel, bool continues, bool subBlock) {
  const bool found = continues ? GotHeader(reader.skipTo(subBlock ? SubBlockType : FileHeaderType))
                               : GotHeader(reader.next());
  if (!found) {
    // No continuation part in this volume: the entry cannot go on.
    if (channel) {
      channel->packedLeft = 0;
      channel->continuesInNextVolume = false;
    }
    return !continues;
  }
  if (reader.type() == FileHeaderType) {
    reader.fixForeignAttributes();
    reader.toEntryData();
  }
  if (!channel) return true;
  reader.feed(*channel, reader.type() == SubBlockType);
  const int64_t length = reader.fileLength();
  channel->progressTotal = length > 0 ? static_cast<uint64_t>(length) : 0;
  channel->packedRead = 0;
  channel->partCrc = 0xFFFFFFFFu;
  return true;
}

}  // namespace

bool switchToNextVolume(ArchiveReader& reader, DataChannel* channel, char commandLetter) {
  (void)commandLetter;
  // 1. The entry in question and whether it goes on.
  const bool lastWasSubBlock = reader.type() == SubBlockType;
  const bool lastWasEntry = lastWasSubBlock || reader.type() == FileHeaderType;
  const FileHeader& entry = lastWasSubBlock ? reader.subBlock() : reader.entry();
  const bool continues = lastWasEntry && entry.hasFlag(FileSplitAfter);

  // 2. The packed CRC of the part that ends here.
  if (channel && continues && entry.extractVersion >= 20 && entry.dataCrc != 0xFFFFFFFFu &&
      ~channel->partCrc != entry.dataCrc)
    ReportErrorLine(LoadMessage(MsgPackedCrcFailed), entry.name);

  // 3. The place in this volume, which is closed.
  const int64_t position = reader.position();
  char previousName[kNameBufferSize];
  WideChar previousWide[kNameBufferSize];
  std::memcpy(previousName, reader.fileName(), sizeof(previousName));
  std::memcpy(previousWide, reader.fileWideName(), sizeof(previousWide));
  reader.close();

  // 4 to 6. The next volume, or back to this one at the same place.
  if (!OpenFollowingVolume(reader, previousName)) {
    ReportArchiveMessage(MsgVolumeAbsent);
    reader.returnToVolume(previousName, previousWide[0] ? previousWide : nullptr, position);
    return false;
  }

  // 7, 8. The new volume is checked and named in the log.
  reader.checkVolume();
  char line[kNameBufferSize + 64];
  FormatText(line, sizeof(line), LoadMessage(MsgExtractingFrom), NamePartOf(reader.fileName()));
  LogText(line);

  // 9 to 12.
  return TakeContinuation(reader, channel, continues, lastWasSubBlock);
}

}  // namespace voksfx
