#pragma once
// What reading an archive needs of the run: the cancel poll, the password
// and next-volume prompts and the progress display. The session installs its
// implementation at start-up; without one nothing is asked, no password is
// known and the poll does nothing.

#include <cstdint>

namespace voksfx {

class ArchivePrompts {
 public:
  virtual ~ArchivePrompts() = default;
  // Ends the run as a user break once it has been cancelled; otherwise may
  // dispatch one pending window message.
  virtual void pollCancel() {}
  // Password for an encrypted file or header into result (128 bytes). A
  // cancelled or empty answer empties result and gives false.
  virtual bool askPassword(char* result, const char* fileName) {
    result[0] = 0;
    return false;
  }
  // Next volume: buffer (1024 bytes) holds the name to try; 1 OK, 0 Cancel.
  virtual int askNextVolume(char* buffer) { return 0; }
  // Progress of the data channel (bytes of the current archive file).
  virtual void showProgress(int64_t total, int64_t done) {}
};

ArchivePrompts& CurrentArchivePrompts();
// Installs prompts (null: back to the silent defaults).
void SetArchivePrompts(ArchivePrompts* prompts);

}  // namespace voksfx
