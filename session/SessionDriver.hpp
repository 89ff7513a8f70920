#pragma once
// One run of the module from start to exit: command line, the comment, the
// extraction, the cancel poll and the shutdown steps. The windowed module and
// the headless program both drive their run through these operations.

#include <cstddef>
#include <string>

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

// The window of the passes where there is no dialog (the headless run, a
// module whose dialog cannot be made): keeps the destination the script
// proposes (Path, or the temporary folder); the caption has nowhere to go.
class DestinationRecorder : public ScriptWindow {
 public:
  void setCaption(const char*) override {}
  void setDestination(const char* text) override { destination = text; }
  void addDestinationChoice(const char*) override {}

  std::string destination;
};

// The first steps of a run: the lead-byte table, the command line, and the
// module's path, also published as "sfxname" for the script and its programs.
void BeginSession(const char* commandLine, const char* modulePath);
// The start of a run: BeginSession, the message table, the comment and the passes that run before
// the destination is chosen (Flags, Dialog, the licence question unless silentMode is 1, then
// TempFolder). window receives the Dialog and TempFolder passes' title and
// destination.
void StartSession(const char* commandLine, const char* modulePath, ScriptWindow* window = nullptr);
// Makes the destination (every folder on its way) and enters it, and
// remembers it when the script asks. false when it cannot be entered: the
// warning is recorded and failure (failureSize bytes) holds the message for
// the user.
bool EnterDestination(const char* destination, char* failure, size_t failureSize);
// Presetup, Delete, the extraction and Shortcuts into the current folder (the
// entered destination); window is the dialog the passes act on, or null.
void InstallIntoCurrentFolder(ScriptWindow* window);
// EnterDestination (the failure goes to the log as an error line), then
// InstallIntoCurrentFolder without a window: Presetup (starting nothing unless
// runPrograms), Delete, the extraction and Shortcuts. false when the destination cannot be entered:
// the error is recorded and counted and nothing is installed.
bool RunInstall(const char* destination, bool runPrograms);
// The end of a run: the Setup pass (starting nothing unless runPrograms)
// when nothing was cancelled and no error was counted, then the shutdown steps. Returns the exit
// code.
int EndSession(bool runPrograms);

// The shutdown steps after the dialog (or the headless run) has ended:
// temporary folder, password wipe, freeing the comment, the user-break rule.
// Returns the exit code the process ends with.
int FinishSession();

}  // namespace voksfx
