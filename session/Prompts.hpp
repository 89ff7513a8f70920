#pragma once
// The run's side of the prompts: the session's remembered answers (the
// password, Yes to All / No to All) short-cut the questions, and a Cancel
// marks the run as cancelled. The questions themselves go to the session's ui.

#include <cstdint>

#include "session/SessionUi.hpp"

namespace voksfx {

// Password for an encrypted file or header into result (128 bytes). Asks only
// while the session holds no password; the first answer is kept for the run.
// A cancelled prompt empties result, cancels the run and gives false; an empty
// answer gives false and is asked again next time.
bool AskPassword(char* result, const char* fileName);

// Replace prompt for an existing file (name: 1024-byte buffer, a Rename answer
// leaves the new name in it). overwriteAll answers Replace and skipExisting
// Skip without asking. The ui's answer for all files sets overwriteAll or
// skipExisting and gives Replace or Skip; Cancel cancels the run. A prompt
// that cannot be shown answers Skip.
OverwriteAnswer AskOverwrite(char* name, uint32_t size, uint32_t dosTime);

// The start line of an entry: "Extracting %s", or "Skipping %s" for an entry
// that is only decoded to keep a solid archive's state; then one pending
// message is dispatched. false once the run has been cancelled.
bool ReportFileStart(const char* name, bool skipping);

// Next volume prompt: 1 when buffer (1024 bytes) holds the name to try, 0 on Cancel.
int AskNextVolume(char* buffer);

}  // namespace voksfx
