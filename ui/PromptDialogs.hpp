#pragma once
// The small modal dialogs through which the module asks the user something,
// and the two system dialogs behind the Browse buttons. Each is owned by the
// start dialog (or by no window when it does not exist).

#include <windows.h>

#include <cstdint>

#include "session/SessionUi.hpp"

namespace voksfx {

// "LICENSEDLG" with caption (empty: the template's own) and text: true when
// accepted, or when there is no text (the dialog ends before it is shown).
bool RunLicenseDialog(HWND owner, const char* caption, const char* text);

// "GETPASSWORD1": the password for fileName into buffer (size bytes); false
// on Cancel (or when the dialog cannot be shown).
bool RunPasswordDialog(char* buffer, int size, const char* fileName);
// "ASKNEXTVOL": 1 when buffer (1024 bytes) holds the name to try, 0 on Cancel,
// the system's failure value when the dialog cannot be shown.
INT_PTR RunNextVolumeDialog(char* buffer);
// "REPLACEFILEDLG" (and "RENAMEDLG" behind its Rename button): the answer for
// the existing file name (a 1024-byte buffer); Yes to All and No to All are
// answered as such.
OverwriteAnswer RunReplaceDialog(char* name, uint32_t size, uint32_t dosTime);

// The folder browser: true with the chosen folder in path (MAX_PATH bytes).
bool BrowseForFolder(HWND owner, const char* title, char* path);
// The file chooser: true with the chosen file in name (1024 bytes, also the
// proposed name); pattern (or null) is offered first as a filter.
bool ChooseVolumeFile(HWND owner, const char* title, char* name, const char* pattern);

}  // namespace voksfx
