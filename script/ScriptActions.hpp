#pragma once
// The script commands that act on the system: programs, the temporary
// folder, deleting before extraction, shortcuts and the remembered
// destination.

#include <cstddef>

#include "platform/Platform.hpp"
#include "script/ScriptParser.hpp"
#include "script/ScriptSettings.hpp"

namespace voksfx {

class ScriptHost;

// A command with the command tail: the value, a blank and the tail.
constexpr size_t kCommandSize = ScriptValueSize + NameSize + 1;

// The program and parameters of a Presetup or Setup command. asWritten is the
// program part from the command's first character on (a leading quote kept).
struct ProgramParts {
  char program[kCommandSize];
  char asWritten[kCommandSize];
  char parameters[kCommandSize];
};
// Splits command (changed in place) into program and parameters: a quoted
// part runs to its closing quote, the first blank or a "/" after a character
// ends the program.
void SplitCommand(char* command, ProgramParts& parts);

// Presetup (isPresetup) or Setup: starts the command with the command tail
// appended.
void RunProgram(const char* command, bool isPresetup, ScriptHost& host, ScriptWindow* window);

// The temporary folder name: the system's temporary folder, "VokSFX" and the
// smallest number from 0 on that names nothing yet. false when the
// temporary folder is unknown.
bool MakeTempFolderName(char* buffer);
// TempMode in the TempFolder pass (value: the question, or empty).
void ChooseTempFolder(const char* value, const char* const* fields, ScriptHost& host,
                      ScriptWindow* window);
// Removes the temporary folder at the end of a run in temporary mode.
void RemoveTempFolder(ScriptSettings& settings);

// Delete: removes what mask (relative to the current folder) matches; a
// link is removed itself, never followed (lines for what is left).
void DeleteMatching(const char* mask, ScriptHost& host);

// Shortcut with the command's six fields.
void MakeShortcut(const char* const* fields, ScriptHost& host);

// The registry value name of a destination: ":", "\\" and "/" become "%".
void RememberedValueName(const char* path, char* buffer);
// With savePath set, replaces path (1024 bytes) by its remembered value.
void LoadRememberedPath(char* path, const ScriptSettings& settings);
// With savePath set and a script destination, remembers destination for it.
void SaveRememberedPath(const char* destination, const ScriptSettings& settings);

// Appends "\\" unless path (1024 bytes) already ends in a separator.
void AddTrailingBackslash(char* path);
// In place: "\\n" becomes a line feed and "\\\\" one backslash.
void UnescapeQuestion(char* text);

// true when name (a Delete mask, a shortcut's subfolder or name) stays
// below the folder it is taken in: not absolute, no drive, no "." or ".."
// part.
bool StaysInside(const char* name);

}  // namespace voksfx
