#pragma once
// The operations a run is made of: command line, the comment, the
// extraction, the script passes, the cancel poll and the shutdown steps. The
// order in which a run takes them is SessionRun's.

#include "script/ScriptSettings.hpp"

namespace voksfx {

struct SfxSession;

// Reads the full command line (program name first) into commandTail,
// silentMode and silentSwitch. Only "-s" or "/s" standing alone is a switch;
// the whole rest of the line stays in commandTail for the setup program.
void ParseCommandLine(const char* commandLine, SfxSession& session);

// Reads the archive comment of moduleName into the session's scriptText and
// scriptLength (0 when there is no usable comment).
void loadArchiveComment(const char* moduleName);

// Extracts the archive of moduleName into the current folder. Returns when the
// extraction has ended; the outcome is in the session's errors and dialogErrors.
void runExtraction(const char* moduleName);

// The cancel poll of every long loop: ends the run as a user break once the
// user has cancelled, otherwise dispatches the pending window messages (up
// to a few dozen) when at least 10 ms have passed since it last did. Calls
// in the first 100 ms after the first one do nothing, unless the immediate
// mode of the headless run is on.
void pollCancel();
// Dispatches the pending window messages as the cancel poll does, when 10 ms
// have passed since it or this last looked into the queue (at once in the
// immediate mode); never ends the run.
void PumpWhenDue();
// The headless run has no message loop: every poll checks cancelState.
void SetPollImmediate(bool immediate);
// Forgets the first-call tick (tests only).
void ResetPollCancel();

// Runs one pass of the comment script on window (the dialog the pass acts
// on; null for none). Nothing happens without a comment.
void RunScriptPass(ScriptPass pass, ScriptWindow* window = nullptr);
// false: Presetup and Setup start no program and name each one in the log.
void SetStartPrograms(bool start);
// Removes the temporary folder of a run in temporary mode (shutdown and the
// fatal path).
void CleanUpTempFolder();

// The shutdown steps after the dialog (or the headless run) has ended:
// temporary folder, password wipe, freeing the comment, the user-break rule.
// Returns the exit code the process ends with.
int FinishSession();

}  // namespace voksfx
