#pragma once
// Turns the archive(s) of a job into files and folders below the current
// folder: walks the block headers the archive reader hands out, creates
// outputs through the overwrite policy, moves each entry's data through the
// data channel (stored copy or the LZ decoder), checks CRCs, restores times
// and attributes and applies the sub-blocks that follow an extracted file.

#include <memory>

#include "archive/DataChannel.hpp"
#include "archive/ExtractOptions.hpp"
#include "platform/Platform.hpp"

namespace voksfx {

class ArchiveReader;
class DiskFile;
class LinkGuard;
class LzDecoder;
enum class HeaderResult;
struct FileHeader;

class Extractor {
 public:
  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Extracts every archive of options.archiveNames. Fatal errors end the run.
  void run(ExtractOptions& options);

  // Files and folders whose extraction was started, over all archives.
  int extractedCount = 0;

 private:
  // What is decided about the entry being handled.
  struct Entry {
    char workName[NameSize] = {};      // the name shown and, made safe, extracted to
    WideChar workWide[NameSize] = {};  // its 16-bit form, when the entry has one
    bool wideNames = false;            // the 16-bit name is used
    bool selected = false;             // the masks select it
    bool extract = false;              // its data are decoded
    bool skipSolid = false;            // decoded only to keep the solid state
    bool writeNothing = false;         // decoded without output
    bool encrypted = false;
  };

  void extractArchive(ExtractOptions& options, const ExtractOptions::ArchiveName& archive);
  // Handles what next() gave; false ends the archive.
  bool processHeader(ExtractOptions& options, ArchiveReader& reader, HeaderResult result);
  bool processFileHeader(ExtractOptions& options, ArchiveReader& reader);
  // The steps of a file header, in their order.
  void takeNames(const ExtractOptions& options, FileHeader& header, Entry& entry);
  bool havePassword(const char* name);
  void takeDestination(const Entry& entry);
  void makeFolder(ExtractOptions& options, ArchiveReader& reader);
  bool createFile(ExtractOptions& options, const FileHeader& header, DiskFile& output);
  void extractData(ArchiveReader& reader, DiskFile& output, const Entry& entry);
  bool afterEntry(ArchiveReader& reader, bool extracted);

  DataChannel channel;
  std::unique_ptr<LzDecoder> decoder;
  // The destination (the current folder when run starts): outputs are never
  // made through a link that leads out of it.
  std::unique_ptr<LinkGuard> destination;
  char commandLetter = 0;
  char archiveName[NameSize] = {};
  WideChar archiveWideName[NameSize] = {};
  char password[128] = {};
  bool lastExtracted = false;
  bool stopAtEnd = false;
  char destName[NameSize] = {};
  WideChar destWideName[NameSize] = {};
};

}  // namespace voksfx
