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

Extractor::Extractor() : decoder(std::make_unique<LzDecoder>(*this)) {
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
  commandLetter = options.command[0];
  destination = std::make_unique<LinkGuard>();
  for (const ExtractOptions::ArchiveName& archive : options.archiveNames) {
    extractArchive(options, archive);
  }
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

  ArchiveReader reader(&options);
  if (!reader.openArchive(archiveName, wide)) {
    errors.record(OpenError);
    return;
  }
  if (!reader.locate(true)) {
    if (HasExtension(archiveName, "vok")) errors.record(Warning);
    return;
  }
  if (!reader.IsOpen()) return;  // a header failed to decrypt

  progressTotal = static_cast<uint64_t>(reader.QueryLength());
  if (options.password[0]) std::memcpy(password, options.password, sizeof(password));
  continuesInNextVolume = false;
  lastExtracted = false;
  stopAtEnd = false;
  while (processHeader(options, reader, reader.readHeader())) {
  }
}

bool Extractor::processHeader(ExtractOptions& options, ArchiveReader& reader, size_t headerSize) {
  ErrorReporter& errors = Reporter();
  if (headerSize == 0) {
    if (!continuesInNextVolume) return false;
    if (!switchToNextVolume(reader, nullptr, commandLetter)) {
      errors.record(Warning);
      return false;
    }
    stopAtEnd = false;
  }
  switch (reader.currentType) {
    case FileHeaderType:
      return processFileHeader(options, reader);
    case OldType76:
    case OldType79:
      stopAtEnd = true;
      break;
    case SubBlockType:
      if (reader.subHeader.isSubBlock("AV")) stopAtEnd = true;
      if (lastExtracted) {
        ApplySubBlock(options, reader, destName, destWideName[0] ? destWideName : nullptr);
      }
      break;
    case EndArchiveType:
      if (!(reader.endHeader.blockFlags & EndNextVolume)) return false;
      if (!switchToNextVolume(reader, nullptr, commandLetter)) {
        errors.record(Warning);
        return false;
      }
      stopAtEnd = false;
      // The switch has read the first header of the new volume; read it again.
      reader.Seek(static_cast<int64_t>(reader.blockStartPos), SeekBegin);
      return true;
    default:
      break;
  }
  reader.skipBlock();
  return true;
}

bool Extractor::processFileHeader(ExtractOptions& options, ArchiveReader& reader) {
  ErrorReporter& errors = Reporter();
  FileHeader& header = reader.fileHeader;

  lastExtracted = false;
  if (stopAtEnd) return false;

  OemToAnsi(header.name, header.name);
  char workName[NameSize];
  CopyName(workName, header.name);

  bool selected = false;
  for (const std::string& mask : options.fileMasks) {
    if (MaskMatchesPath(mask.c_str(), workName)) {
      selected = true;
      break;
    }
  }

  // Both name forms are made relative and safe; the narrow form of the
  // 16-bit name stands in for the 8-bit one when it converts cleanly.
  WideChar workWide[NameSize] = {};
  bool wideNames = header.hasFlag(FileUnicodeName);
  if (wideNames) {
    StripToRelative(header.wideName, workWide);
    // ".." alone would name the destination's parent; the narrow form drops
    // it as well.
    if (workWide[0] == '.' && workWide[1] == '.' && workWide[2] == 0) workWide[0] = 0;
    char converted[NameSize];
    if (ToNarrow(workWide, converted, NameSize) && IsUsableNarrowName(converted)) {
      CopyName(workName, converted);
    }
  }
  StripToRelative(workName, workName);

  if (reader.isVolumeLabel()) return true;
  if (header.hasFlag(FileVersion)) selected = false;
  reader.fixForeignAttributes();

  continuesInNextVolume = header.hasFlag(FileSplitAfter);
  volumeFailed = false;
  reader.Seek(static_cast<int64_t>(reader.followingBlockPos - header.packedSize), SeekBegin);

  bool extract = false;
  bool skipSolid = false;
  bool writeNothing = false;
  if (!selected) {
    skipSolid = reader.isSolid;
    if (!reader.isSolid) {
      if (volumeFailed || !reader.IsOpen()) return false;
      reader.skipBlock();
      return true;
    }
  }

  if (!CurrentExtractPrompts().reportFileStart(workName, skipSolid)) return false;

  bool encrypted = header.hasFlag(FileEncrypted);
  if (encrypted && password[0] == 0) {
    CurrentArchivePrompts().askPassword(password, workName);
    if (password[0] == 0) {
      LogError(nullptr);
      LogError(LoadMessage(MsgWrongPassword), workName);
      return false;
    }
  }

  CopyName(destName, workName);
  destWideName[0] = 0;
  if (wideNames) std::memcpy(destWideName, workWide, sizeof(destWideName));
  WideChar* destWide = destWideName[0] ? destWideName : nullptr;

  extract = !skipSolid && !header.hasFlag(FileSplitBefore);
  if (!IsDecodableVersion(header.extractVersion) && header.method != MethodStore) {
    ReportErrorLine(LoadMessage(MsgUnknownMethod), workName);
    extract = false;
    errors.record(Warning);
  }

  DiskFile output;
  if (reader.isDirectory()) {
    if (extract) makeFolder(options, reader);
    reader.skipBlock();
    return true;
  }

  if (extract && !options.testOnly) {
    bool userSkipped = false;
    // A name that stands for a device is no output: the data would go
    // there (or nowhere).
    if (NamesDevice(destName, destWide)) errors.writeError(destName);
    // A folder along the name that is a link leading out of the destination
    // is not written through: the output cannot be made (no fallback name
    // either, it would take the same way).
    const bool admitted = destination->Admits(destName, destWide, false);
    if (!admitted || !createOutput(options, &output, destName, header.dosModTime,
                                   header.unpackedSize, userSkipped, destWide)) {
      extract = false;
      if (!admitted) {
        errors.createError(destName);
        errors.record(CreateError);
      } else if (!userSkipped) {
        errors.createError(destName);
        errors.record(CreateError);
        if (!IsUsableNarrowName(destName)) {
          ReplaceForbiddenChars(destName, true);
          MakeFolderPath(destName, nullptr, true);
          destWideName[0] = 0;
          destWide = nullptr;
          if (createOutput(options, &output, destName, header.dosModTime, header.unpackedSize,
                           userSkipped, nullptr)) {
            extract = true;
          } else {
            errors.createError(destName);
          }
        }
      }
    }
  }

  if (!extract && reader.isSolid) {
    // The data must still pass through the decoder to keep the solid state.
    skipSolid = true;
    writeNothing = true;
    extract = true;
  }
  if (options.testOnly) writeNothing = true;

  if (extract) {
    if (!skipSolid) {
      if (output.IsCharDeviceOrPipe()) errors.writeError(destName);
      ++extractedCount;
    }
    packedRead = 0;
    unpackedWritten = 0;
    unpackedCrc = 0xFFFFFFFFu;
    partCrc = 0xFFFFFFFFu;
    packedLeft = header.packedSize;
    subHeader = nullptr;
    sinkToMemory = false;
    setFiles(&reader, &output);
    testOnly = writeNothing;
    noUnpackedCrc = skipSolid;
    setDecryption(encrypted ? header.extractVersion : 0, password, header.extractVersion >= 36,
                  header.hasFlag(FileSalt) ? header.salt : nullptr);

    // A plausible size is given to the file in advance, so it need not grow
    // piece by piece (compared without overflow: unpacked < packed * 2048).
    // A file that one piece of the stored copy fills never grows piece by
    // piece; giving it its length first would cost three calls for nothing.
    if (!writeNothing && !reader.headerDamaged &&
        header.unpackedSize > uint64_t{kStoredCopyPiece} &&
        header.unpackedSize / 2048 < header.packedSize &&
        (header.unpackedSize < 100000000 ||
         static_cast<uint64_t>(reader.QueryLength()) > header.packedSize)) {
      output.PresetLength(static_cast<int64_t>(header.unpackedSize));
    }
    output.deleteOnAbort = true;

    if (!header.hasFlag(FileSplitBefore)) {
      if (header.method == MethodStore) {
        copyStored(static_cast<int64_t>(header.unpackedSize));
      } else {
        decoder->targetSize = static_cast<int64_t>(header.unpackedSize);
        if (decoder->targetSize > build::kEntryOutputLimit)
          decoder->targetSize = build::kEntryOutputLimit;
        decoder->run(header.extractVersion, header.hasFlag(FileSolid));
      }
    }
    if (reader.IsOpen()) reader.skipBlock();

    bool crcFailed = false;
    // Data that end before the declared size are damaged too, whatever
    // their CRC; the output never keeps a length it did not receive.
    const bool cut = unpackedWritten < header.unpackedSize;
    if (cut && !writeNothing) output.SetEndAtPosition();
    if (!skipSolid && (cut || (unpackedCrc ^ 0xFFFFFFFFu) != header.dataCrc)) {
      ReportErrorLine(LoadMessage(encrypted ? MsgCrcFailedEncrypted : MsgCrcFailed), workName);
      errors.record(CrcError);
      crcFailed = true;
    }
    if (!writeNothing && !crcFailed) {
      output.ApplyTimes(&header.modificationTime, nullptr, nullptr);
      output.Close();
      output.ApplyAttributes(header.attributes);
      lastExtracted = true;
    }
  }
  // An output that was created but not closed (its CRC failed) is removed
  // when output goes out of scope.
  if (volumeFailed || !reader.IsOpen()) return false;
  if (!extract) reader.skipBlock();
  return true;
}

void Extractor::makeFolder(ExtractOptions& options, ArchiveReader& reader) {
  FileHeader& header = reader.fileHeader;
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
