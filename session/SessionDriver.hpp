#pragma once
// One run of the module from start to exit: command line, the comment, the
// extraction, the cancel poll and the shutdown steps. The windowed module and
// the headless program both drive their run through these operations.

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
// user has cancelled, otherwise dispatches one pending window message. Calls
// in the first 100 ms after the first one do nothing, unless the immediate
// mode of the headless run is on.
void pollCancel();
// The headless run has no message loop: every poll checks cancelState.
void SetPollImmediate(bool immediate);
// Forgets the first-call tick (tests only).
void ResetPollCancel();

// Runs one pass of the comment script on window (the start dialog, the
// licence dialog in the License pass; null for passes without a window). The
// script commands are not part of the module yet, so every pass finds nothing
// to do; this is the one place where they will be run.
void RunScriptPass(ScriptPass pass, ScriptWindow* window = nullptr);

// The start of a run: the command line, the module's path (also published as
// "sfxname"), the comment and the passes that run before the destination is
// chosen (Flags, Dialog, License, TempFolder).
void StartSession(const char* commandLine, const char* modulePath);
// Makes the destination (every folder on its way) and enters it, then runs
// Presetup (unless runPrograms is false), Delete, the extraction and
// Shortcuts. false when the destination cannot be entered: the error is
// recorded and counted and nothing is installed.
bool RunInstall(const char* destination, bool runPrograms);
// The end of a run: the Setup pass when nothing was cancelled and no error
// was counted (and runPrograms), then the shutdown steps. Returns the exit code.
int EndSession(bool runPrograms);

// The shutdown steps after the dialog (or the headless run) has ended:
// temporary folder, password wipe, freeing the comment, the user-break rule.
// Returns the exit code the process ends with.
int FinishSession();

}  // namespace voksfx
