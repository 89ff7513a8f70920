#include "extract/Extractor.hpp"

#include <cstring>
#include <exception>

#include "archive/ArchiveReader.hpp"
#include "archive/Format.hpp"
#include "archive/Volumes.hpp"
#include "crypt/Wipe.hpp"
#include "extract/ExtractPrompts.hpp"
#include "extract/OutputPolicy.hpp"
#include "extract/SubBlocks.hpp"
#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/BuildLimits.hpp"
#include "platform/DiskFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "unpack/LzDecoder.hpp"

namespace voksfx {

namespace {

void CopyName(char* destination, const char* source) { CopyTextFit(destination, source, NameSize); }

bool IsDecodableVersion(int version) { return version == 29 || version == 36; }

// With kKeepBuffersAcrossRuns: the one window of every extractor of the
// process, and how much of it may not be zero.
uint8_t* keptWindow = nullptr;
uint32_t keptWindowDirty = 0;

}  // namespace

Extractor::Extractor() : decoder(std::make_unique<LzDecoder>(channel)) {
  if constexpr (build::kKeepBuffersAcrossRuns) {
    // Fuzz builds make one extractor per input: the window is taken once per
    // process and starts each input zeroed, as a fresh one would. Only the
    // part the previous extractor wrote is cleared again.
    if (keptWindow == nullptr)
      keptWindow = static_cast<uint8_t*>(AllocateZeroed(LzDecoder::kWindowSize));
    if (keptWindow == nullptr) ReportOutOfMemory();
    FillBytes(keptWindow, 0, keptWindowDirty);
    keptWindowDirty = LzDecoder::kWindowSize;
    decoder->setWindow(keptWindow);
  } else {
    decoder->setWindow(nullptr);
  }
}

Extractor::~Extractor() {
  if constexpr (build::kKeepBuffersAcrossRuns) {
    // A run ended by an exception (a fatal end in a fuzz entry) may have
    // written after the decoder's last flush: then all of it is cleared.
    if (std::uncaught_exceptions() == 0) keptWindowDirty = decoder->windowWrittenEnd();
  }
  decoder.reset();
  WipeObject(password);
}

void Extractor::run(ExtractOptions& options) {
  // 1. The command letter for the volume switch.
  commandLetter = options.command[0];
  channel.commandLetter = commandLetter;
  destination = std::make_unique<LinkGuard>();
  // 2. Every archive of the job.
  for (const ExtractOptions::ArchiveName& archive : options.archiveNames) {
    extractArchive(options, archive);
  }
  // 3. Nothing extracted is a warning.
  if (extractedCount == 0) Reporter().record(Warning);
}

void Extractor::extractArchive(ExtractOptions& options,
                               const ExtractOptions::ArchiveName& archive) {
  ErrorReporter& errors = Reporter();
  CopyName(archiveName, archive.narrow.c_str());
  archiveWideName[0] = 0;
  if (!archive.wide.empty() && archive.wide.size() < NameSize) {
    std::memcpy(archiveWideName, archive.wide.c_str(),
                (archive.wide.size() + 1) * sizeof(WideChar));
  }
  const WideChar* wide = archiveWideName[0] ? archiveWideName : nullptr;

  // 1 to 3. Open and locate the archive, tolerating a damaged main header.
  ArchiveReader reader(&options);
  if (!reader.openArchive(archiveName, wide)) {
    errors.record(OpenError);
    return;
  }
  if (!reader.locate(true)) {
    if (HasExtension(archiveName, "vok")) errors.record(Warning);
    return;
  }
  if (!reader.isOpen()) return;  // a header failed to decrypt

  // 4. The channel for this archive.
  channel.progressTotal = static_cast<uint64_t>(reader.fileLength());
  if (options.password[0]) std::memcpy(password, options.password, sizeof(password));
  channel.continuesInNextVolume = false;
  lastExtracted = false;
  stopAtEnd = false;
  // 5. Header after header.
  while (processHeader(options, reader, reader.next())) {
  }
}

bool Extractor::processHeader(ExtractOptions& options, ArchiveReader& reader, HeaderResult result) {
  ErrorReporter& errors = Reporter();
  // 1. No further header: the file handled last may go on in the next volume.
  if (!GotHeader(result)) {
    if (!channel.continuesInNextVolume) return false;
    if (!switchToNextVolume(reader, nullptr, commandLetter)) {
      errors.record(Warning);
      return false;
    }
    stopAtEnd = false;
  }
  // 2, 3. By the block's type.
  switch (reader.type()) {
    case FileHeaderType:
      return processFileHeader(options, reader);
    case OldType76:
    case OldType79:
      stopAtEnd = true;
      break;
    case SubBlockType:
      if (reader.subBlock().isSubBlock("AV")) stopAtEnd = true;
      if (lastExtracted) {
        ApplySubBlock(options, reader, destName, destWideName[0] ? destWideName : nullptr);
      }
      break;
    case EndArchiveType:
      if (!(reader.end().blockFlags & EndNextVolume)) return false;
      if (!switchToNextVolume(reader, nullptr, commandLetter)) {
        errors.record(Warning);
        return false;
      }
      stopAtEnd = false;
      // The switch has read the first header of the new volume; it is read again.
      reader.readCurrentAgain();
      return true;
    default:
      break;
  }
  reader.skip();
  return true;
}

// Steps 2 to 5: the working names (the 8-bit one in the system code page,
// the 16-bit one when the entry has it), both made relative and safe, and
// whether the masks select the entry.
void Extractor::takeNames(const ExtractOptions& options, FileHeader& header, Entry& entry) {
  OemToAnsi(header.name, header.name);
  CopyName(entry.workName, header.name);
  for (const std::string& mask : options.fileMasks) {
    if (MaskMatchesPath(mask.c_str(), entry.workName)) {
      entry.selected = true;
      break;
    }
  }
  // The narrow form of the 16-bit name stands in for the 8-bit one when it
  // converts cleanly.
  entry.wideNames = header.hasFlag(FileUnicodeName);
  if (entry.wideNames) {
    StripToRelative(header.wideName, entry.workWide);
    // ".." alone would name the destination's parent; the narrow form drops
    // it as well.
    WideChar* wide = entry.workWide;
    if (wide[0] == '.' && wide[1] == '.' && wide[2] == 0) wide[0] = 0;
    char converted[NameSize];
    if (ToNarrow(wide, converted, NameSize) && IsUsableNarrowName(converted)) {
      CopyName(entry.workName, converted);
    }
  }
  StripToRelative(entry.workName, entry.workName);
}

// Step 12: the password of encrypted files, asked once; false when there is
// none (the prompt was cancelled or answered with nothing).
bool Extractor::havePassword(const char* name) {
  if (password[0] != 0) return true;
  CurrentArchivePrompts().askPassword(password, name);
  if (password[0] != 0) return true;
  LogError(nullptr);
  LogError(LoadMessage(MsgWrongPassword), name);
  return false;
}

// Step 13: the output names, relative to the destination (the current folder).
void Extractor::takeDestination(const Entry& entry) {
  CopyName(destName, entry.workName);
  destWideName[0] = 0;
  if (entry.wideNames) std::memcpy(destWideName, entry.workWide, sizeof(destWideName));
}

bool Extractor::processFileHeader(ExtractOptions& options, ArchiveReader& reader) {
  ErrorReporter& errors = Reporter();
  FileHeader& header = reader.entry();
  // 1. Sub-blocks that follow apply to this entry only once it is extracted.
  lastExtracted = false;
  if (stopAtEnd) return false;

  // 2 to 5.
  Entry entry;
  takeNames(options, header, entry);
  // 6. A volume label carries no data: the reader stands at the next header.
  if (reader.isVolumeLabel()) return true;
  // 7, 8.
  if (header.hasFlag(FileVersion)) entry.selected = false;
  reader.fixForeignAttributes();
  // 9. Whether the entry goes on in the next volume; to its data.
  channel.continuesInNextVolume = header.hasFlag(FileSplitAfter);
  channel.volumeFailed = false;
  reader.toEntryData();

  // 10. An entry not selected is passed over, in a solid archive decoded.
  if (!entry.selected) {
    entry.skipSolid = reader.isSolid();
    if (!reader.isSolid()) return afterEntry(reader, false);
  }
  // 11. "Extracting %s" or "Skipping %s"; false once the user has cancelled.
  if (!CurrentExtractPrompts().reportFileStart(entry.workName, entry.skipSolid)) return false;
  // 12.
  entry.encrypted = header.hasFlag(FileEncrypted);
  if (entry.encrypted && !havePassword(entry.workName)) return false;
  // 13.
  takeDestination(entry);
  // 14, 15. Extracted unless only decoded or continued from the previous
  // volume; a packing version the decoder does not know is reported.
  entry.extract = !entry.skipSolid && !header.hasFlag(FileSplitBefore);
  if (!IsDecodableVersion(header.extractVersion) && header.method != MethodStore) {
    ReportErrorLine(LoadMessage(MsgUnknownMethod), entry.workName);
    entry.extract = false;
    errors.record(Warning);
  }

  // 16, 17. A folder has no data.
  DiskFile output;
  if (reader.isDirectory()) {
    if (entry.extract) makeFolder(options, reader);
    reader.skip();
    return true;
  }
  // 18. The output file.
  if (entry.extract && !options.testOnly) entry.extract = createFile(options, header, output);
  // 19. In a solid archive the data must still pass through the decoder.
  if (!entry.extract && reader.isSolid()) {
    entry.skipSolid = true;
    entry.writeNothing = true;
    entry.extract = true;
  }
  if (options.testOnly) entry.writeNothing = true;
  // 20.
  if (entry.extract) extractData(reader, output, entry);
  // 21. An output that was created but not closed (its CRC failed) is
  // removed when output goes out of scope; of a replacement only the new
  // file goes.
  return afterEntry(reader, entry.extract);
}

// Steps 22, 23: the archive ends when a volume could not be opened or the
// reader's file is closed; otherwise on to the next header (past the data of
// an entry that was not decoded).
bool Extractor::afterEntry(ArchiveReader& reader, bool extracted) {
  if (channel.volumeFailed || !reader.isOpen()) return false;
  if (!extracted) reader.skip();
  return true;
}

// Step 18: the output through the overwrite policy; a name the system refuses
// is tried once more with its forbidden characters replaced. false when no
// output was made (reported unless the user chose to skip the file).
bool Extractor::createFile(ExtractOptions& options, const FileHeader& header, DiskFile& output) {
  ErrorReporter& errors = Reporter();
  WideChar* destWide = destWideName[0] ? destWideName : nullptr;
  // A name that stands for a device is no output: the data would go there
  // (or nowhere).
  if (NamesDevice(destName, destWide)) errors.writeError(destName);
  // A folder along the name that is a link leading out of the destination is
  // not written through: the output cannot be made (no fallback name either,
  // it would take the same way).
  if (!destination->Admits(destName, destWide, false)) {
    errors.createError(destName);
    errors.record(CreateError);
    return false;
  }
  bool userSkipped = false;
  if (createOutput(options, &output, destName, header.dosModTime, header.unpackedSize, userSkipped,
                   destWide))
    return true;
  if (userSkipped) return false;
  errors.createError(destName);
  errors.record(CreateError);
  if (IsUsableNarrowName(destName)) return false;
  ReplaceForbiddenChars(destName, true);
  MakeFolderPath(destName, nullptr, true);
  destWideName[0] = 0;
  if (createOutput(options, &output, destName, header.dosModTime, header.unpackedSize, userSkipped,
                   nullptr))
    return true;
  errors.createError(destName);
  return false;
}

// Step 20: the data through the channel, then the CRC, times and attributes.
void Extractor::extractData(ArchiveReader& reader, DiskFile& output, const Entry& entry) {
  ErrorReporter& errors = Reporter();
  const FileHeader& header = reader.entry();
  // 20.1. A device or pipe is no output.
  if (!entry.skipSolid) {
    if (output.IsCharDeviceOrPipe()) errors.writeError(destName);
    ++extractedCount;
  }
  // 20.2, 20.3. The channel: the entry's packed bytes into output (or
  // nowhere), decrypted with the password when the entry is encrypted.
  channel.reset();
  channel.commandLetter = commandLetter;
  reader.feed(channel, false);
  channel.setFiles(nullptr, &output);
  channel.testOnly = entry.writeNothing;
  channel.noUnpackedCrc = entry.skipSolid;
  channel.setDecryption(entry.encrypted ? header.extractVersion : 0, password,
                        header.extractVersion >= 36,
                        header.hasFlag(FileSalt) ? header.salt : nullptr);

  // 20.4. A plausible size is given to the file in advance, so it need not
  // grow piece by piece (compared without overflow: unpacked < packed *
  // 2048). A file that one piece of the stored copy fills never grows piece
  // by piece; giving it its length first would cost three calls for nothing.
  if (!entry.writeNothing && !reader.headerDamaged() &&
      header.unpackedSize > uint64_t{kStoredCopyPiece} &&
      header.unpackedSize / 2048 < header.packedSize &&
      (header.unpackedSize < 100000000 ||
       static_cast<uint64_t>(reader.fileLength()) > header.packedSize)) {
    output.PresetLength(static_cast<int64_t>(header.unpackedSize));
  }
  // 20.5.
  output.deleteOnAbort = true;

  // 20.6. The stored copy, or the decoder.
  if (!header.hasFlag(FileSplitBefore)) {
    if (header.method == MethodStore) {
      channel.copyStored(static_cast<int64_t>(header.unpackedSize));
    } else {
      decoder->targetSize = static_cast<int64_t>(header.unpackedSize);
      if (decoder->targetSize > build::kEntryOutputLimit)
        decoder->targetSize = build::kEntryOutputLimit;
      decoder->run(header.extractVersion, header.hasFlag(FileSolid));
    }
  }
  // 20.7.
  if (reader.isOpen()) reader.skip();

  // 20.8. The CRC of the unpacked data. Data that end before the declared
  // size are damaged too, whatever their CRC; the output never keeps a
  // length it did not receive.
  bool crcFailed = false;
  const bool cut = channel.unpackedWritten < header.unpackedSize;
  if (cut && !entry.writeNothing) output.SetEndAtPosition();
  if (!entry.skipSolid && (cut || (channel.unpackedCrc ^ 0xFFFFFFFFu) != header.dataCrc)) {
    ReportErrorLine(LoadMessage(entry.encrypted ? MsgCrcFailedEncrypted : MsgCrcFailed),
                    entry.workName);
    errors.record(CrcError);
    crcFailed = true;
  }
  // 20.9. Time, close, attributes; a replacement takes the old file's place
  // first, and when it cannot (the old file is in use) the old file stays.
  if (!entry.writeNothing && !crcFailed) {
    output.ApplyTimes(&header.modificationTime, nullptr, nullptr);
    output.Close();
    if (!output.CommitReplacement()) {
      errors.createError(destName);
      errors.record(CreateError);
      return;
    }
    output.ApplyAttributes(header.attributes);
    lastExtracted = true;
  }
}

// Step 17: the folder, through the overwrite policy when a file stands where
// it is to be.
void Extractor::makeFolder(ExtractOptions& options, ArchiveReader& reader) {
  const FileHeader& header = reader.entry();
  WideChar* wide = destWideName[0] ? destWideName : nullptr;
  ++extractedCount;
  if (options.testOnly) return;
  // Neither a folder along the name nor the name itself may be a link that
  // leads out of the destination (its times and attributes are set).
  if (!destination->Admits(destName, wide, true)) {
    ReportErrorLine(LoadMessage(MsgCannotCreateFolder), destName);
    Reporter().record(CreateError);
    return;
  }
  if (MakeFolder(destName, wide, header.attributes) == 0) {
    lastExtracted = true;
  } else {
    bool wasFolder = false;
    if (Exists(destName, wide)) {
      if (IsFolderAttribute(ReadAttributes(destName, wide))) {
        wasFolder = true;
      } else {
        bool userSkipped = false;
        createOutput(options, nullptr, destName, header.dosModTime, header.unpackedSize,
                     userSkipped, wide);
      }
    }
    MakeFolderPath(destName, wide, true);
    if (MakeFolder(destName, wide, header.attributes) == 0) {
      lastExtracted = true;
    } else if (wasFolder) {
      WriteAttributes(destName, wide, header.attributes);
      lastExtracted = true;
    } else {
      ReportErrorLine(LoadMessage(MsgCannotCreateFolder), destName);
      Reporter().record(CreateError);
    }
  }
  if (lastExtracted) ApplyFolderTimes(destName, &header.modificationTime, nullptr, nullptr);
}

}  // namespace voksfx
