#pragma once
// Shell services of the setup script: environment expansion, starting
// programs and documents, shortcuts in the user's special folders, the
// remembered destinations, removing folder trees and files at restart.
//
// The win32 backend uses the system's shell, registry and COM services. The
// POSIX backend gives the nearest equivalents: programs through posix_spawn,
// shortcuts as desktop entry files, remembered destinations in a small file
// under the user's configuration folder.

#include <cstdint>

namespace voksfx {

// --- Environment.
// Copies text into buffer with every %NAME% of a defined variable replaced by
// its value; other percent signs stay as written. false when the result does
// not fit in size bytes (buffer is then emptied).
bool ExpandEnvironment(const char* text, char* buffer, int size);

// --- Registry-like settings.
// The system's program-files folder ("ProgramFilesDir"); false when the
// system has none (the POSIX backend) or it cannot be read.
bool ReadProgramFilesFolder(char* buffer, int size);
// The remembered destination stored under valueName; false when there is none.
bool ReadRememberedPath(const char* valueName, char* buffer, int size);
// Stores value under valueName (failures are not reported).
bool WriteRememberedPath(const char* valueName, const char* value);

// --- Programs.
enum class StartResult {
  Started,      // process holds the started process (0 when the shell gave none)
  Failed,       // the system could not start it
  Unsupported,  // this system cannot run that kind of file (a Windows program here)
};
// Starts program (a program or a document opened by its association) with
// parameters (may be empty) and verb (null: the default verb). showErrors
// lets the shell show its own messages and choices.
StartResult StartProgram(const char* program, const char* parameters, const char* verb,
                         bool showErrors, intptr_t& process);
// Waits until the started process has ended. While it runs, pending window
// messages of the thread are taken off the queue and dropped, so that the
// start dialog gets no input meanwhile.
void WaitForProgram(intptr_t process);
// true when path names a program rather than a document (a ".exe" file; on
// POSIX an executable file).
bool NamesProgram(const char* path);
void CloseProgram(intptr_t process);
void SleepMilliseconds(uint32_t ms);

// --- Files.
// Removes a file or a folder with everything in it, without asking; links
// (symbolic links, junctions) are removed themselves where the system can,
// never followed. false when something stayed.
bool DeleteTree(const char* path);
// Schedules a file for deletion at the next restart; false where the system
// has no such service.
bool DeleteAtRestart(const char* path);

// --- Shortcuts.
enum class ShortcutFolder { Desktop, Programs, StartMenu, Startup };
// The user's folder of that kind, without a trailing separator; false when
// the system has no folder of that kind or it cannot be found.
bool SpecialFolderPath(ShortcutFolder kind, char* buffer, int size);
// The extension of a shortcut file (".lnk", or ".desktop" for desktop entries).
const char* ShortcutExtension();
// Creates the shortcut file link that starts target (a full path) with
// arguments; description and icon may be null. The working folder is the
// target's folder.
bool CreateShortcut(const char* target, const char* link, const char* description,
                    const char* arguments, const char* icon);
// Tells the shell that the contents of folder changed.
void NotifyFolderChanged(const char* folder);

}  // namespace voksfx
