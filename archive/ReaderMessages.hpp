/*
 * Maps message ids to fixed texts, some of them format patterns.
 */
#pragma once
// Messages written by the archive reader, the comment reader and the volume
// switch.

namespace voksfx {

enum ReaderMessageId {
  MsgUnknownFormat,
  MsgArchiveHeaderCorrupt,
  MsgUnexpectedEnd,
  MsgFileHeaderCorrupt,
  MsgEncryptedCrcFailed,
  MsgPackedCrcFailed,
  MsgVolumeAbsent,
  MsgExtractingFrom,
};

// A text with %s needs exactly one string argument when it is formatted, so changing a placeholder
// means changing the callers as well.
inline const char* ReaderMessage(ReaderMessageId id) {
  switch (id) {
    case MsgUnknownFormat:
      return "The archive is either in unknown format or damaged";
    case MsgArchiveHeaderCorrupt:
      return "The archive header is corrupt";
    case MsgUnexpectedEnd:
      return "Unexpected end of archive";
    case MsgFileHeaderCorrupt:
      return "The file \"%s\" header is corrupt";
    case MsgEncryptedCrcFailed:
      return "CRC failed in the encrypted file %s (wrong password ?)";
    case MsgPackedCrcFailed:
      return "Packed data CRC failed in %s";
    case MsgVolumeAbsent:
      return "The required volume is absent";
    case MsgExtractingFrom:
      return "Extracting from %s";
  }
  // Reached only by a value without a case, such as a cast integer; the caller gets an empty text,
  // not null.
  return "";
}

}  // namespace voksfx
