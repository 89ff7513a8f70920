#include "extract/OutputPolicy.hpp"

#include <cstring>

#include "archive/ExtractOptions.hpp"
#include "extract/ExtractPrompts.hpp"
#include "messages/ErrorReporter.hpp"
#include "platform/DiskFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace voksfx {

namespace {

// Copies text into the part of a NameSize buffer that starts at at, cut so
// that the buffer never overflows.
void CopyInto(char* buffer, char* at, const char* text) {
  size_t room = NameSize - static_cast<size_t>(at - buffer);
  CopyTextFit(at, text, room);
}

}  // namespace

bool createOutput(ExtractOptions& options, DiskFile* output, char* name, uint32_t dosTime,
                  uint64_t unpackedSize, bool& userSkipped, WideChar* wide) {
  (void)options;
  userSkipped = false;
  // Most outputs are new: a file made only where nothing of its name exists
  // needs no look of its own first. Whatever is in the way (a file, a
  // folder, a link, a short name) goes through the policy below.
  if (output && output->CreateNew(name, wide)) return true;
  bool shortNameTried = false;
  while (Exists(name, wide)) {
    if (!shortNameTried) {
      shortNameTried = true;
      if (resolveShortNameClash(name, wide)) continue;
    }
    char answerName[NameSize];
    CopyTextFit(answerName, name, sizeof(answerName));
    OverwriteAnswer answer = CurrentExtractPrompts().askOverwrite(
        answerName, static_cast<uint32_t>(unpackedSize), dosTime);
    if (answer == OverwriteAnswer::Replace) {
      // A file is replaced only once the new one is whole: until then the
      // user keeps it as it is, whatever ends the run. The new file takes
      // the place of a link or of one name of a file with other names
      // itself, so what they lead to or share is never reached.
      if (output && IsPlainFile(name, wide)) return output->CreateReplacement(name, wide);
      // Anything else (a folder, a device, a link that cannot be looked at)
      // goes the way below; a link or another name of a file goes itself.
      if (!ClearWayForNewFile(name, wide)) return false;
      break;
    }
    if (answer == OverwriteAnswer::Rename) {
      answerName[NameSize - 1] = 0;
      if (NamePartOf(answerName) == answerName) {
        CopyInto(name, NamePartOf(name), answerName);  // stays in its folder
      } else {
        CopyInto(name, name, answerName);
      }
      if (wide) wide[0] = 0;
      continue;
    }
    if (answer == OverwriteAnswer::Cancel) {
      Reporter().stop(UserBreak);
    }
    // Skip, or a prompt that could not be shown: the existing file stays.
    userSkipped = answer == OverwriteAnswer::Skip;
    return false;
  }
  if (output && output->Create(name, wide)) return true;
  if (!ClearWayForNewFile(name, wide)) return false;
  MakeFolderPath(name, wide, true);
  if (output) return output->Create(name, wide);
  return RemoveFile(name, wide);
}

bool resolveShortNameClash(const char* name, const WideChar* wide) {
  FoundFile found;
  if (!FindSingle(name, wide, found)) return false;
  if (found.shortName[0] == 0) return false;
  const char* longName = NamePartOf(found.narrowName);
  if (*longName == 0) return false;
  if (CompareNoCase(longName, found.shortName) == 0) return false;
  if (CompareNoCase(NamePartOf(name), found.shortName) != 0) return false;

  char tempName[NameSize];
  CopyTextFit(tempName, name, sizeof(tempName));
  char* tempPart = NamePartOf(tempName);
  bool haveTemp = false;
  for (int number = 0; number < 10000; number += 123) {
    char part[32];
    FormatText(part, sizeof(part), "rtmp%d", number);
    CopyInto(tempName, tempPart, part);
    if (!Exists(tempName, nullptr)) {
      haveTemp = true;
      break;
    }
  }
  if (!haveTemp) return false;

  char longPath[NameSize];
  CopyTextFit(longPath, name, sizeof(longPath));
  CopyInto(longPath, NamePartOf(longPath), longName);
  if (!RenameFile(longPath, nullptr, tempName, nullptr)) return false;

  DiskFile placeholder;
  bool created = false;
  if (!Exists(name, wide)) created = placeholder.Create(name, wide);
  RenameFile(tempName, nullptr, longPath, nullptr);
  if (created) {
    placeholder.Close();
    placeholder.CloseAndRemove();
  }
  return true;
}

}  // namespace voksfx
