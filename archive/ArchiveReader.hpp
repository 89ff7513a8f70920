#pragma once
// Opens a file holding a Vok archive, finds where the archive starts (offset
// 0, or behind a module image), checks the main header and hands out one
// block header after another: checksums, encrypted headers, names, sizes and
// times. Its clients (the extractor, the comment reader, the volume switch,
// the data channel) see the headers and the places the reader offers; only
// the reader moves in its file.

#include <cstddef>
#include <cstdint>

#include "archive/DataChannel.hpp"
#include "archive/ExtractOptions.hpp"
#include "archive/Format.hpp"
#include "crypt/ArchiveCipher.hpp"
#include "platform/CheckedAllocator.hpp"
#include "platform/DiskFile.hpp"

namespace voksfx {

// The marker must lie completely within this many bytes of the file start.
inline constexpr int kMarkerSearchBuffer = 524288;
inline constexpr int kMarkerSearchRange = kMarkerSearchBuffer - 16 + kMarkerSize;  // 524,279

// The read-ahead buffer of the reader's file.
inline constexpr int kReaderBufferSize = 65536;

// Writes message id (one without arguments) as an error line.
void ReportArchiveMessage(int id);

// What reading the next header gave.
enum class HeaderResult {
  Ok,       // a header
  Warning,  // a file or sub-block header whose checksum failed: reported
            // (exit code 1) and handed out all the same
  End,      // no further header: the end of the file (an archive cut off
            // inside a block has been reported, exit code 1)
  Fatal,    // no header can be read here: a broken header or a failed
            // decryption has been reported (exit code 3), or the file is closed
};

// A header was read (Ok or Warning).
inline bool GotHeader(HeaderResult result) {
  return result == HeaderResult::Ok || result == HeaderResult::Warning;
}

class HeaderBuffer;

class ArchiveReader {
 public:
  explicit ArchiveReader(ExtractOptions* jobOptions = nullptr);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // --- The archive -------------------------------------------------------
  // Opens the file read-only; "Cannot open %s" on failure (no exit code).
  bool openArchive(const char* name, const WideChar* wide);
  // openArchive and locate without tolerance; on a failed locate writes
  // "The archive is either in unknown format or damaged" and closes the file.
  bool openAndLocate(const char* name, const WideChar* wide);
  // Finds the marker, reads and checks the main header, sets the archive flags.
  bool locate(bool tolerateBadMainHeader);
  // locate with tolerance after a volume switch; a file that is no archive
  // ends the run with a fatal error.
  void checkVolume();
  bool isOpen() const { return volume.IsOpen(); }
  // The current volume file: its names (as opened) and its length.
  const char* fileName() const { return volume.narrowName; }
  const WideChar* fileWideName() const { return volume.wideName; }
  int64_t fileLength() { return volume.QueryLength(); }

  // What locate found.
  const MainHeader& main() const { return mainHeader; }
  uint32_t archiveStart() const { return start; }
  bool isSolid() const { return solid; }
  bool hasComment() const { return comment; }
  bool encryptedHeaders() const { return encrypted; }
  // A header failed its checks since the reader was made (never cleared).
  bool headerDamaged() const { return damaged; }
  // An encrypted header did not decrypt with the password (it was reported,
  // unless the job's options.headerFailureReported said it had been).
  bool headerDecryptFailed() const { return decryptFailed; }
  // The password of encrypted headers (in the job's settings; empty until asked).
  const char* password() const { return options.password; }

  // --- Headers, one after another ------------------------------------------
  // Reads the block header at the current place. Afterwards type() and the
  // record of that type describe the block; on End or Fatal they are those of
  // the header read before.
  HeaderResult next();
  uint32_t type() const { return currentType; }
  // The file header read last. The extractor takes its name into the system
  // code page in place, and the volume switch's messages show it so.
  FileHeader& entry() { return fileHeader; }
  const FileHeader& entry() const { return fileHeader; }
  // The named sub-block read last.
  const FileHeader& subBlock() const { return subHeader; }
  // The end-of-archive block read last.
  const EndHeader& end() const { return endHeader; }
  // To the block after the current header (past its data).
  void skip();
  // Reads headers until one of type; End at the end-of-archive block (unless
  // that is the type asked for) or when no header can be read.
  HeaderResult skipTo(int type);
  // Reads headers until a named sub-block called name; false at the end of
  // the archive or when no header can be read.
  bool findNamedSubBlock(const char* name);
  // The next call of next() reads the current header once more.
  void readCurrentAgain();

  bool isDirectory() const { return fileHeader.isDirectory(); }
  bool isVolumeLabel() const;
  // Attributes of other systems than DOS, OS/2 and Windows become those of a
  // plain folder or file.
  void fixForeignAttributes();

  // --- The current entry's data --------------------------------------------
  // To the start of the current file header's data.
  void toEntryData();
  // Hands the current entry's packed data to channel: its source, the bytes
  // in this volume and whether the entry goes on in the next. sub: the
  // current named sub-block's, else the current file header's.
  void feed(DataChannel& channel, bool sub);
  // Unpacks and checks the data of the current named sub-block; the reader
  // must stand at the start of its data (as next() leaves it). Into buffer
  // when no destination file is given, else into the file. A wrong header or
  // data CRC records a CRC error (and empties the buffer); an unsupported
  // method or an encrypted sub-block without a password gives false quietly.
  bool readSubBlockData(ByteBuffer* buffer, DiskFile* destination);

  // --- Places ---------------------------------------------------------------
  // The first block after the main header, and the comment block embedded in
  // a main header with flag 0x0002.
  void toFirstBlock();
  void toEmbeddedComment();
  // Keeps the reader's place and returns to it when it goes, unless the
  // volume was changed in between.
  class Bookmark {
   public:
    explicit Bookmark(ArchiveReader& reader) : saver(reader.volume) {}

   private:
    PositionSaver saver;
  };

  // --- Volumes --------------------------------------------------------------
  // Where the next header would be read.
  int64_t position() { return volume.Tell(); }
  void close();
  // Opens name as the current volume (the reader must be closed); false, with
  // no message, when it cannot be opened.
  bool openVolume(const char* name, const WideChar* wide);
  // Back to a volume left earlier, at its position; false when it cannot be
  // opened again.
  bool returnToVolume(const char* name, const WideChar* wide, int64_t position);

 private:
  friend class DataChannel;  // reads the packed bytes through the reader's file

  bool findMarker();
  bool readMarkerAndMainHeader(bool tolerateBadMainHeader);
  void lookAheadForComment();
  bool prepareHeaderKey();
  HeaderResult readCommonFields(HeaderBuffer& buffer, bool encryptedHeader);
  bool encryptedEndAccepted();
  bool fixedFieldsRead(const HeaderBuffer& buffer) const;
  void readFields(HeaderBuffer& buffer);
  void readFileFields(HeaderBuffer& buffer, FileHeader& header);
  void readSizes(HeaderBuffer& buffer, FileHeader& header);
  size_t readName(HeaderBuffer& buffer, FileHeader& header, uint8_t* field, size_t& textLength);
  void applyFileFixes(FileHeader& header, const uint8_t* field, size_t kept, size_t textLength);
  void readTimes(HeaderBuffer& buffer, FileHeader& header);
  void readExtendedTimes(HeaderBuffer& buffer, FileHeader& header);
  void checkFileHeaderCrc(const HeaderBuffer& buffer, FileHeader& header);
  HeaderResult decryptionFailed();
  HeaderResult corruptHeader();
  void reportCorruptHeader(const char* name, int exitCode);

  DiskFile volume;  // the current volume file
  ArchiveCipher headerCipher;
  uint8_t headerSalt[kSaltSize] = {};
  DataChannel channel;  // for the data of named sub-blocks
  ExtractOptions ownOptions;
  ExtractOptions& options;
  uint8_t markerBytes[kMarkerSize] = {};
  uint32_t currentType = 0;
  BlockHeader rawHeader;
  MainHeader mainHeader;
  FileHeader fileHeader;
  FileHeader subHeader;
  EndHeader endHeader;
  uint64_t blockStartPos = 0;
  uint64_t followingBlockPos = 0;
  bool solid = false;
  bool comment = false;
  bool encrypted = false;
  uint32_t start = 0;
  bool damaged = false;
  bool decryptFailed = false;
  uint16_t computedHeaderCrc = 0;
  bool lookingAhead = false;    // inside locate's look-ahead over sub-blocks
  bool currentWarning = false;  // the header being read failed its checksum
};

}  // namespace voksfx
