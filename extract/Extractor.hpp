#pragma once
// Turns the archive(s) of a job into files and folders below the current
// folder: walks the block headers, creates outputs through the overwrite
// policy, moves each entry's data through the data channel (stored copy or
// the LZ decoder), checks CRCs, restores times and attributes and applies the
// sub-blocks that follow an extracted file.

#include <memory>

#include "archive/DataChannel.hpp"
#include "archive/ExtractOptions.hpp"
#include "platform/Platform.hpp"

namespace voksfx {

class ArchiveReader;
class LinkGuard;
class LzDecoder;

class Extractor : public DataChannel {
 public:
  Extractor();
  ~Extractor();

  // Extracts every archive of options.archiveNames. Fatal errors end the run.
  void run(ExtractOptions& options);

  // Files and folders whose extraction was started, over all archives.
  int extractedCount = 0;

 private:
  void extractArchive(ExtractOptions& options, const ExtractOptions::ArchiveName& archive);
  // Handles the header readHeader returned (headerSize 0: none); false ends the archive.
  bool processHeader(ExtractOptions& options, ArchiveReader& reader, size_t headerSize);
  bool processFileHeader(ExtractOptions& options, ArchiveReader& reader);
  void makeFolder(ExtractOptions& options, ArchiveReader& reader);

  std::unique_ptr<LzDecoder> decoder;
  // The destination (the current folder when run starts): outputs are never
  // made through a link that leads out of it.
  std::unique_ptr<LinkGuard> destination;
  char archiveName[NameSize] = {};
  WideChar archiveWideName[NameSize] = {};
  char password[128] = {};
  bool lastExtracted = false;
  bool stopAtEnd = false;
  char destName[NameSize] = {};
  WideChar destWideName[NameSize] = {};
};

}  // namespace voksfx
