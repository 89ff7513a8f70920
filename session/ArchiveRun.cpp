// The two driver operations that touch the archive: reading the comment and
// running the extraction.

#include <cstring>
#include <new>
#include <vector>

#include "archive/ArchiveComment.hpp"
#include "archive/ArchiveReader.hpp"
#include "archive/ExtractOptions.hpp"
#include "extract/Extractor.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

void loadArchiveComment(const char* moduleName) {
  SfxSession& session = Session();
  session.errors.reset();
  ArchiveReader reader;
  const bool located = reader.openAndLocate(moduleName, nullptr);
  session.headerPasswordRefused = reader.headerDecryptFailed();
  if (!located) return;
  ByteBuffer comment;
  if (!readComment(reader, comment)) return;
  session.scriptLength = static_cast<int>(comment.size());
  // Without memory for the copy the session keeps a length but no text, and
  // every script pass finds nothing to do.
  session.scriptText = new (std::nothrow) char[comment.size() + 1];
  if (!session.scriptText) return;
  std::memcpy(session.scriptText, comment.data(), comment.size());
  session.scriptText[comment.size()] = 0;
}

void runExtraction(const char* moduleName) {
  SfxSession& session = Session();
  session.errors.reset();
  ExtractOptions options;
  std::strcpy(options.command, "X");
  options.fileMasks = {"*"};
  options.archiveNames = {ExtractOptions::ArchiveName{moduleName, {}}};
  options.restoreSecurity = true;
  options.headerFailureReported = session.headerPasswordRefused;
  Extractor extractor;
  extractor.run(options);
}

}  // namespace voksfx
