#pragma once
// What every dialog of the module does first with its messages: the layout
// direction and the translated, possibly scaled texts of the message table;
// and the libraries the dialogs need, loaded only from the system folder.

#include <windows.h>

#include "ui/Messages.hpp"

namespace voksfx {

// Called first by every dialog procedure, for every message: WM_SETFONT
// applies the layout direction, WM_INITDIALOG translates the dialog.
void PrepareDialog(HWND window, UINT message, const char* templateName);
// Scale entry, caption and every child's text of the dialog, from the table.
void TranslateDialog(const MessageTable& table, HWND window, const char* templateName);
// Right-to-left layout when the table says so.
void ApplyLayoutDirection(const MessageTable& table, HWND window);

// Limits the DLL search of the process to the system folder (or, where that
// service is missing, at least takes the current folder out of it). Called
// first thing at start-up: an installer often runs from a downloads folder,
// beside whatever else was downloaded there.
void RestrictDllSearch();
// Loads a library of the system folder by its full path; null on failure.
HMODULE LoadSystemLibrary(const char* name);

// The rich edit libraries (kept loaded for the run) and the common controls.
void LoadUiLibraries();
void FreeUiLibraries();

}  // namespace voksfx
