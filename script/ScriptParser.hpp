#pragma once
// Reading the setup script: lines, the name and value of a command line,
// the six fields of a value, text blocks and the command table.

#include <cstddef>

namespace voksfx {

// A line holds at most 4095 characters, an expanded value at most 4095
// bytes, a field no more than its value and a text block at most 65535
// characters; each buffer has room for the terminator.
constexpr int ScriptLineSize = 4096;
constexpr int ScriptValueSize = 4096;
constexpr int ScriptFieldSize = 4096;
constexpr int ScriptBlockSize = 65536;
constexpr int ScriptFieldCount = 6;

// Reads the line at position into line (ScriptLineSize bytes). With a value
// buffer (ScriptValueSize bytes) the line is split at its first "=": line
// keeps the name, value receives the rest with environment references
// expanded, and hasValue tells whether there was an "=". Returns the
// position of the next line, or null when the text is exhausted. complete
// (when given) is cleared when the line was longer than 4095 characters or
// its value did not fit after expansion; the buffers then hold what fitted
// and the line must not be acted on.
const char* ReadScriptLine(const char* position, char* line, char* value, bool* hasValue,
                           bool* complete = nullptr);

// Writes the field at position into field (ScriptFieldSize bytes) and
// returns the position of the next field, or null.
const char* NextField(const char* position, char* field);

// The block of lines that follows position: a leading "{" line is skipped,
// a line starting with "}" or the end of the text ends it; every line loses
// its trailing blanks and gets "\r\n". The first line that would take the
// block past room characters (at most 65535) and every line after it are
// left out (cut, when given, tells). The caller owns the result (delete[]);
// null when there is no memory for it.
char* ReadTextBlock(const char* position, size_t room = ScriptBlockSize - 1, bool* cut = nullptr);

// The commands, in the order of the command table.
enum class ScriptCommand : int {
  Delete = 0,
  Text,
  Title,
  Path,
  Silent,
  Overwrite,
  Setup,
  TempMode,
  License,
  Presetup,
  ExtSign,
  Shortcut,
  SavePath,
  None = -1,
};

// The command whose word equals name (case-insensitive), or None.
ScriptCommand FindScriptCommand(const char* name);

}  // namespace voksfx
