#pragma once
// Taking names and paths apart, making archived names safe for the disk and
// matching names against masks. Nothing here touches the disk. Narrow
// functions marked "stepping" walk multi-byte code pages character by
// character (see StepChar).

#include <cstddef>

#include "platform/Platform.hpp"

namespace voksfx {

inline bool IsSeparatorChar(int c) { return c == '\\' || c == '/'; }
inline bool IsColonChar(int c) { return c == ':'; }

// Stepping: after the last separator, else after a leading drive prefix.
const char* NamePartOf(const char* path);
char* NamePartOf(char* path);
const WideChar* NamePartOf(const WideChar* path);
WideChar* NamePartOf(WideChar* path);
// Stepping: the start of the last character.
const char* LastCharOf(const char* s);
// Stepping: the last "." of the name part, or null.
const char* ExtensionOf(const char* name);
char* ExtensionOf(char* name);
bool HasExtension(const char* name, const char* ext);
bool HasWildcards(const char* narrow, const WideChar* wide);
// Copies everything before NamePartOf (at most NameSize - 1 characters).
void CopyFolderPart(const char* path, char* buffer);
// Ends the path before its name part, keeping a drive root.
void CutNamePart(char* path);

// Where the part of path that stays inside the destination starts; with a
// buffer (NameSize, may be path itself) that part is also copied there.
const char* StripToRelative(const char* path, char* buffer);
const WideChar* StripToRelative(const WideChar* path, WideChar* buffer);

bool IsUsableNarrowName(const char* name);
// The name part names a device on Windows, in any folder: CON, PRN, AUX,
// NUL, COM0 to COM9 and LPT0 to LPT9 (case-insensitive, blanks before the
// extension ignored), with or without an extension.
bool IsWindowsDeviceName(const char* name);
bool IsWindowsDeviceName(const WideChar* name);
// Replaces "?*" (strict: also "<>|\"" and control characters) and every ":"
// from the third byte on by "_".
void ReplaceForbiddenChars(char* name, bool strict);
// "/" -> "\\". Into a buffer other than path: an empty result when path does
// not fit in bufferSize; null buffer: in place.
char* ForwardToBackSlashes(char* path, char* buffer, size_t bufferSize);
bool StartsWithDriveLetter(const char* path);
// "X:\\" or "\\\\server\\share\\" of the path into buffer (NameSize), else empty.
void RootOf(const char* path, char* buffer);
// The number after the last ";" of the name(s); cut ends the name(s) there.
int TakeVersionSuffix(char* narrow, WideChar* wide, bool cut);

bool WildcardMatch(const char* mask, const char* name);
bool MaskMatchesPath(const char* mask, const char* path);

}  // namespace voksfx
