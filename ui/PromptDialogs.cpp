/*
 * Runs the prompts as modal dialogs from resource templates, and wraps the system's folder and
 * file choosers. A Run function passes a pointer, to a request on its own stack or to the caller's
 * buffer, as the parameter of WM_INITDIALOG. Procedures that need the pointer later keep it in
 * DWLP_USER and write the user's text straight into the caller's buffer. The number given to
 * EndDialog comes back from DialogBoxParamA, where the Run function maps it to its answer; 0 or -1
 * can also mean that the dialog failed to open.
 */
#include "ui/PromptDialogs.hpp"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "messages/Messages.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "ui/DialogText.hpp"
#include "ui/HtmlView.hpp"
#include "ui/ResourceIds.hpp"
#include "ui/UiText.hpp"
#include "ui/WindowState.hpp"

namespace voksfx {
namespace {

// The size assumed for the name buffers handed in by callers. The dialogs write up to this many
// bytes, terminator included, so a caller's buffer must not be smaller.
constexpr int NameBuffer = 1024;

// --- "LICENSEDLG" ----------------------------------------------------------

struct LicenseRequest {
  const char* caption;  // empty or null: the template's own
  const char* text;
};

// The return value decides the focus: TRUE lets the system choose the first control, FALSE keeps
// the focus set here.
INT_PTR OnLicenseInit(HWND dialog, const LicenseRequest& request) {
  WindowState& windows = Windows();
  if (windows.appBitmap != nullptr)
    SendDlgItemMessageA(dialog, IDC_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(windows.appBitmap));
  if (request.caption != nullptr && request.caption[0] != 0)
    SetWindowTextA(dialog, request.caption);
  if (request.text == nullptr) {
    EndDialog(dialog, 1);  // no licence: accepted without being shown
    return TRUE;
  }
  HWND control = GetDlgItem(dialog, IDC_LICENSE_TEXT);
  if (windows.licenseView != nullptr) {
    windows.licenseView->Show(windows.instance, control, request.text);
    // A loaded view has taken over the display, so the focus is left to the system. If it did not
    // load, control falls through and the text control gets the focus.
    if (windows.licenseView->Loaded()) return TRUE;
  } else {
    SetWindowTextA(control, request.text);
  }
  // The text control shows the licence itself: it takes the focus, so that
  // Page Down and the arrows scroll it; Tab goes on to Accept, and Enter
  // there presses it, as the default button.
  SetFocus(control);
  return FALSE;
}

// The request is needed only during WM_INITDIALOG, so its pointer is not stored in the window.
INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareDialog(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      return OnLicenseInit(dialog, *reinterpret_cast<const LicenseRequest*>(lParam));
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      // Escape and the close box arrive as IDCANCEL too, so they count as a decline.
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// --- "GETPASSWORD1" --------------------------------------------------------

struct PasswordRequest {
  char* buffer;
  int size;
  const char* fileName;
};

// Works on the caller's buffer through the request kept in DWLP_USER. That slot is null before
// WM_INITDIALOG, so only the command branches, which come later, rely on it.
INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareDialog(dialog, message, "GETPASSWORD1");
  auto* request = reinterpret_cast<PasswordRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      request = reinterpret_cast<PasswordRequest*>(lParam);
      SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, request->fileName ? request->fileName : "");
      // Limits typing to 127 characters whatever the buffer's size; on OK, GetDlgItemTextA still
      // cuts the text to size - 1.
      SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, 127, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // Has to come before the field is emptied, or an empty password would be returned.
        GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, request->buffer, request->size);
        SetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, "");  // no copy left in the window
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// --- "ASKNEXTVOL" ----------------------------------------------------------

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareDialog(dialog, message, "ASKNEXTVOL");
  // One buffer serves both ways: it holds the proposed volume name on entry and the name to try
  // after OK.
  char* buffer = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_NEXTVOL_NAME, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_NEXTVOL_BROWSE:
          // The current name part is offered as the filter, so the chooser first lists files with
          // the expected name. A chosen path goes into the buffer and then the field; the dialog
          // stays open for OK.
          if (ChooseVolumeFile(dialog, LoadMessage(MsgNextVolume), buffer, NamePartOf(buffer)))
            SetDlgItemTextA(dialog, IDC_NEXTVOL_NAME, buffer);
          return TRUE;
        case IDOK:
          // The field is read again, so changes typed by hand after browsing count.
          GetDlgItemTextA(dialog, IDC_NEXTVOL_NAME, buffer, NameBuffer);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// --- "REPLACEFILEDLG" and "RENAMEDLG" --------------------------------------

struct ReplaceRequest {
  const char* name;
  uint32_t size;
  // A packed DOS stamp: the date in the high word, the time in the low word.
  uint32_t dosTime;
};

// "%s %s %s": "modified on", the date and the time (without seconds).
void ShowDate(HWND dialog, int id, const SYSTEMTIME& time) {
  // Zero-filled, so a format call that fails leaves an empty part in the line and not random
  // bytes.
  char date[51] = {};
  char clock[51] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, 50);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 50);
  char text[256];
  FormatText(text, sizeof text, "%s %s %s", LoadMessage(MsgModifiedOn), date, clock);
  SetDlgItemTextA(dialog, id, text);
}

// A 32-bit size has at most ten digits, so 20 characters leave room for separators and the
// terminator.
void ShowSize(HWND dialog, int id, uint32_t size) {
  char count[20];
  FormatCount(size, count);
  char text[128];
  FormatText(text, sizeof text, "%s %s", count, LoadMessage(MsgBytes));
  SetDlgItemTextA(dialog, id, text);
}

// Fills the prompt from two sources: the existing item is looked up on disk, while the new one is
// described by the request alone.
void OnReplaceInit(HWND dialog, const ReplaceRequest& request) {
  char name[NameBuffer];
  // Slashes are changed in a copy, because request.name is the caller's buffer and must keep its
  // form.
  CopyTextFit(name, request.name, sizeof name);
  ForwardToBackSlashes(name, nullptr, 0);
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);
  SHFILEINFOA info = {};
  // SHGFI_ICON hands over an icon that the caller must destroy. It lives as long as the dialog
  // shows it, and ReplaceProc frees it. If the call fails, the zeroed structure gives a null
  // handle.
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // When nothing is found, only the name and the first icon have been set.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FILETIME local;
  SYSTEMTIME time;
  // File times on disk are in UTC, so this one is converted to local time before it is shown.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &time))
    ShowDate(dialog, IDC_REPLACE_OLD_DATE, time);
  if (!folder) ShowSize(dialog, IDC_REPLACE_OLD_SIZE, found.nFileSizeLow);
  // Both icon controls share one handle, which is why it is destroyed once only.
  SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(info.hIcon), 0);
  // The archived time is shown as stored: no time-zone change.
  FILETIME archived;
  // The low word packs the hour in its top five bits: 0x6000 gives 12:00. A stamp that does not
  // convert leaves the date field alone.
  if (DosDateTimeToFileTime(HIWORD(request.dosTime), LOWORD(request.dosTime), &archived) &&
      FileTimeToSystemTime(&archived, &time))
    ShowDate(dialog, IDC_REPLACE_NEW_DATE, time);
  // A new size of 0 is left out when the existing item is a folder; for an existing file, 0 is
  // shown.
  if (!(folder && request.size == 0)) ShowSize(dialog, IDC_REPLACE_NEW_SIZE, request.size);
}

// Ends with a number from 1 to 6, one for each answer, which RunReplaceDialog decodes. None of
// them is 0 or -1, so a dialog that failed to open cannot be mistaken for an answer.
INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareDialog(dialog, message, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      OnReplaceInit(dialog, *reinterpret_cast<const ReplaceRequest*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      int result = 0;
      switch (LOWORD(wParam)) {
        case IDC_REPLACE_YES:
          result = 1;
          break;
        case IDC_REPLACE_NO:
          result = 2;
          break;
        case IDC_REPLACE_YES_ALL:
          result = 3;
          break;
        case IDC_REPLACE_RENAME:
          result = 4;
          break;
        case IDC_REPLACE_CANCEL:
        case IDCANCEL:
          result = 5;
          break;
        case IDC_REPLACE_NO_ALL:
          result = 6;
          break;
        default:
          // Other commands leave before the icon is destroyed, since the dialog stays open and
          // still shows it.
          return FALSE;
      }
      // Fetched back from the control, as the handle is stored nowhere else. This must happen
      // while the dialog's controls still exist.
      HICON icon = reinterpret_cast<HICON>(
          SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
      if (icon != nullptr) DestroyIcon(icon);
      EndDialog(dialog, result);
      return TRUE;
    }
  }
  return FALSE;
}

// Edits the name in place: the caller's buffer fills both fields at the start and receives the new
// name on OK. Cancel leaves it unchanged.
INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareDialog(dialog, message, "RENAMEDLG");
  char* buffer = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_RENAME_OLD, reinterpret_cast<const char*>(lParam));
      SetDlgItemTextA(dialog, IDC_RENAME_NEW, reinterpret_cast<const char*>(lParam));
      // 1023 characters and the terminator fill the buffer exactly, so OK never cuts a typed name.
      SendDlgItemMessageA(dialog, IDC_RENAME_NEW, EM_LIMITTEXT, NameBuffer - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The whole name the user typed (the name buffer holds 1024 bytes).
        GetDlgItemTextA(dialog, IDC_RENAME_NEW, buffer, NameBuffer);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool RunLicenseDialog(HWND owner, const char* caption, const char* text) {
  const LicenseRequest request = {caption, text};
  // Only a decline ends the dialog with 0: a dialog that cannot be shown
  // counts as accepted.
  return DialogBoxParamA(Windows().instance, "LICENSEDLG", owner, LicenseProc,
                         reinterpret_cast<LPARAM>(&request)) != 0;
}

bool RunPasswordDialog(char* buffer, int size, const char* fileName) {
  if (size <= 0) return false;
  // Emptied first, so a false result leaves no old text in the buffer.
  buffer[0] = 0;
  PasswordRequest request = {buffer, size, fileName};
  return DialogBoxParamA(Windows().instance, "GETPASSWORD1", PromptOwner(), PasswordProc,
                         reinterpret_cast<LPARAM>(&request)) == 1;
}

INT_PTR RunNextVolumeDialog(char* buffer) {
  return DialogBoxParamA(Windows().instance, "ASKNEXTVOL", PromptOwner(), NextVolumeProc,
                         reinterpret_cast<LPARAM>(buffer));
}

// Name is both shown and changed: after Rename it holds the new name for the caller, and for the
// other answers it is as it came in.
OverwriteAnswer RunReplaceDialog(char* name, uint32_t size, uint32_t dosTime) {
  const ReplaceRequest request = {name, size, dosTime};
  // Repeats only when the rename dialog does not end with OK. The request still points to the
  // unchanged name, so the prompt returns with the same file.
  for (;;) {
    const INT_PTR result = DialogBoxParamA(Windows().instance, "REPLACEFILEDLG", PromptOwner(),
                                           ReplaceProc, reinterpret_cast<LPARAM>(&request));
    switch (result) {
      case 1:
        return OverwriteAnswer::Replace;
      case 3:
        return OverwriteAnswer::ReplaceAll;
      case 2:
        return OverwriteAnswer::Skip;
      case 6:
        return OverwriteAnswer::SkipAll;
      case 4:
        if (DialogBoxParamA(Windows().instance, "RENAMEDLG", PromptOwner(), RenameProc,
                            reinterpret_cast<LPARAM>(name)) == 1)
          return OverwriteAnswer::Rename;
        continue;  // the replace prompt is shown anew
      case 5:
        return OverwriteAnswer::Cancel;
      default:
        return OverwriteAnswer::Skip;  // the prompt could not be shown
    }
  }
}

bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  // The new dialog style needs COM on this thread.
  const bool com = SUCCEEDED(OleInitialize(nullptr));
  // The shell writes the display name here; it is not used, as the full path is taken from the
  // returned item list.
  char display[MAX_PATH] = {};
  BROWSEINFOA browse = {};
  browse.hwndOwner = owner;
  browse.pszDisplayName = display;
  browse.lpszTitle = title;
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST items = SHBrowseForFolderA(&browse);
  bool chosen = false;
  if (items != nullptr) {
    // An item without a file system path makes this fail, and the result is then false as for
    // Cancel.
    chosen = SHGetPathFromIDListA(items, path) != FALSE;
    // The item list belongs to the caller and has to go back to the shell's allocator.
    allocator->Free(items);
  }
  allocator->Release();
  if (com) OleUninitialize();
  return chosen;
}

// Builds the filter list, runs the system dialog on the caller's buffer, and tries a second time
// if the proposed name is refused.
bool ChooseVolumeFile(HWND owner, const char* title, char* name, const char* pattern) {
  char filters[512];
  size_t used = 0;
  auto add = [&](const char* text) {
    const size_t n = std::strlen(text) + 1;
    // Here n counts the text's own terminator, and the extra 1 keeps room for the zero that ends
    // the list. With 500 bytes used, a text of 10 characters just fits (500 + 11 + 1 = 512); one
    // of 11 is left out whole.
    if (used + n + 1 > sizeof filters) return;
    std::memcpy(filters + used, text, n);
    used += n;
  };
  // The pattern may point into name, as it does for the next-volume prompt. It is copied into the
  // filters before the dialog can overwrite name.
  if (pattern != nullptr && pattern[0] != 0) {
    // Filters come in pairs, a label and then its pattern; here the same text serves as both.
    add(pattern);
    add(pattern);
  }
  add(LoadMessage(MsgAllFiles));
  add("*");
  // The list ends with a second zero after the last string's own.
  filters[used] = 0;

  char folder[NameBuffer] = {};
  OPENFILENAMEA open = {};
  open.lStructSize = 76;  // the original structure size, understood everywhere
  open.hwndOwner = owner;
  open.hInstance = Windows().instance;
  open.lpstrFilter = filters;
  // Proposes the name on entry and receives the chosen path, up to nMaxFile bytes.
  open.lpstrFile = name;
  open.nMaxFile = NameBuffer;
  open.lpstrTitle = title;
  open.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  // A bare name starts the dialog in the current folder. A name with a folder part keeps
  // lpstrInitialDir null, so that its own folder can apply.
  if (NamePartOf(name) == name && GetCurrentDirectoryA(sizeof folder, folder) > 0)
    open.lpstrInitialDir = folder;
  if (GetOpenFileNameA(&open)) return true;
  // The dialog refuses to open when the proposed name is not valid. The name is then emptied and
  // the dialog opened once more; a plain Cancel gives no such error and returns false.
  if (CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    name[0] = 0;
    return GetOpenFileNameA(&open) != FALSE;
  }
  return false;
}

}  // namespace voksfx
