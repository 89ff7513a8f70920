/*
 * Answers the session's questions with message boxes that have no owner window and with one
 * password dialog whose template is assembled as an array of words. Two strings carry state
 * between calls: logLine and logError add to them while the run goes on, and the closing boxes
 * read them back at its end. Box shows the message boxes and returns the button pressed, which
 * each method turns into its own answer.
 */
#include "ui/ModuleUi.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "messages/Messages.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

namespace {

const char* Caption() { return "Quodra self-extracting archive"; }

// A null caption falls back to Caption(). With no owner window, MB_SETFOREGROUND is what asks for
// the box to come to the front.
int Box(const std::string& text, UINT style, const char* caption = nullptr) {
  return MessageBoxA(nullptr, text.c_str(), caption ? caption : Caption(),
                     style | MB_SETFOREGROUND);
}

// Long logs are cut to their end, so the box stays on the screen.
std::string Tail(const std::string& text) {
  const size_t limit = 3000;
  // A text of 3000 characters passes unchanged; one of 3001 loses its first character and gains
  // the four-character mark, "..." and a line break.
  return text.size() <= limit ? text : "...\n" + text.substr(text.size() - limit);
}

// The password prompt "GETPASSWORD1", built in memory: the module has no
// dialog resources yet.
struct PasswordRequest {
  // The caller's memory, written only when the user presses OK.
  char* buffer;
  int size;
  const char* fileName;
};

constexpr int kPasswordEdit = 101;
constexpr int kPasswordName = 102;

// Dialog templates hold UTF-16 text, so each byte becomes one word. The cast to unsigned char
// prevents sign extension: 0xE9 becomes 0x00E9 and not 0xFFE9. An empty text adds just the
// terminator.
void AppendText(std::vector<WORD>& out, const char* text) {
  while (*text) out.push_back(static_cast<unsigned char>(*text++));
  out.push_back(0);
}

void AppendItem(std::vector<WORD>& out, DWORD style, short x, short y, short cx, short cy, WORD id,
                WORD classAtom, const char* text) {
  // The size counts words of two bytes, so an odd count means the next item would start between
  // two DWORDs.
  if (out.size() % 2) out.push_back(0);  // items start on a DWORD boundary
  DLGITEMTEMPLATE item = {};
  item.style = style | WS_CHILD | WS_VISIBLE;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.id = id;
  const WORD* words = reinterpret_cast<const WORD*>(&item);
  out.insert(out.end(), words, words + sizeof(item) / sizeof(WORD));
  // 0xFFFF announces that the next word is a class atom and not the first letter of a class name.
  out.push_back(0xFFFF);
  out.push_back(classAtom);
  AppendText(out, text);
  out.push_back(0);  // no creation data
}

// Lays the words out in the fixed order the system reads: header, menu, class, title, font, then
// the items. Nothing may be inserted between them.
std::vector<WORD> PasswordTemplate() {
  std::vector<WORD> out;
  DLGTEMPLATE dialog = {};
  dialog.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // Must equal the number of AppendItem calls below, since the system reads exactly that many
  // items.
  dialog.cdit = 5;
  dialog.cx = 183;
  dialog.cy = 67;
  const WORD* words = reinterpret_cast<const WORD*>(&dialog);
  out.insert(out.end(), words, words + sizeof(dialog) / sizeof(WORD));
  out.push_back(0);  // no menu
  out.push_back(0);  // default class
  AppendText(out, "Enter password");
  // The point size and face name belong here only because DS_SETFONT is set; without that style
  // they would be read as the start of the first item.
  out.push_back(8);
  AppendText(out, "MS Sans Serif");
  // The predefined atoms of the system's button, edit and static classes.
  const WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
  AppendItem(out, SS_LEFT, 6, 8, 170, 8, 0xFFFF, kStatic,
             "&Enter password for the encrypted file:");
  AppendItem(out, SS_LEFT | SS_PATHELLIPSIS, 6, 16, 170, 8, kPasswordName, kStatic, "");
  AppendItem(out, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 6, 26, 170, 12,
             kPasswordEdit, kEdit, "");
  AppendItem(out, BS_DEFPUSHBUTTON | WS_TABSTOP, 36, 48, 50, 14, IDOK, kButton, "OK");
  AppendItem(out, BS_PUSHBUTTON | WS_TABSTOP, 96, 48, 50, 14, IDCANCEL, kButton, "Cancel");
  return out;
}

// The request pointer is null until WM_INITDIALOG stores it. Earlier messages therefore must not
// touch it, and they fall through to FALSE.
INT_PTR CALLBACK PasswordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PasswordRequest* request =
      reinterpret_cast<PasswordRequest*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
      request = reinterpret_cast<PasswordRequest*>(lParam);
      SetDlgItemTextA(window, kPasswordName, request->fileName);
      // The field takes 127 characters at most; GetDlgItemTextA also cuts to size - 1, so a
      // smaller buffer is not overrun.
      SendDlgItemMessageA(window, kPasswordEdit, EM_LIMITTEXT, 127, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(window, kPasswordEdit, request->buffer, request->size);
        // The field's text is not left behind in the window.
        SetDlgItemTextA(window, kPasswordEdit, "");
        EndDialog(window, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void ModuleUi::logLine(const char* text) {
  log += text;
  log += '\n';
}

// Writes to both strings: the log keeps the error in its place among the other lines, and the
// summary can show errors alone.
void ModuleUi::logError(const char* text) {
  log += text;
  log += '\n';
  errors += text;
  errors += '\n';
}

// Handles at most one message. The peek leaves the message in the queue and guards GetMessageA,
// which would otherwise block while the queue is empty.
void ModuleUi::pumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void ModuleUi::waitForCloseAfterFatalError() {
  // With no script and no logged line there is nothing to tell the user, so no box appears.
  if (Session().scriptLength == 0 && log.empty()) return;
  Box(Tail(log), MB_OK | MB_ICONERROR, LoadMessage(MsgError));
}

bool ModuleUi::askPassword(char* buffer, int size, const char* fileName) {
  if (size <= 0) return false;
  PasswordRequest request{buffer, size, fileName};
  // Cleared before the dialog runs, so Cancel or a dialog that fails to open leaves an empty
  // string.
  buffer[0] = 0;
  std::vector<WORD> dialog = PasswordTemplate();
  // The call is modal, so the request and the template on this stack frame outlive every use of
  // them by the dialog.
  INT_PTR result = DialogBoxIndirectParamA(
      GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(dialog.data()), nullptr,
      PasswordProc, reinterpret_cast<LPARAM>(&request));
  return result == IDOK;
}

// The buffer is only read: OK means trying the same volume name again, as this box offers no way
// to change it.
int ModuleUi::askNextVolume(char* buffer) {
  std::string text = "You need to have the following volume to continue extraction:\n";
  text += buffer;
  text +=
      "\n\nInsert a disk with this volume and press \"OK\" to try again or press \"Cancel\" "
      "to break extraction";
  return Box(text, MB_OKCANCEL | MB_ICONQUESTION, "Next volume is required") == IDOK ? 1 : 0;
}

// Size and time are not shown here. Replace, Skip and Cancel are the only answers this box can
// give; No and a box that fails to open both end as Skip.
OverwriteAnswer ModuleUi::askOverwrite(char* name, uint32_t, uint32_t) {
  std::string text = "The following file already exists\n";
  text += name;
  text += "\n\nWould you like to replace the existing file with this one ?";
  switch (Box(text, MB_YESNOCANCEL | MB_ICONQUESTION, "Confirm file replace")) {
    case IDYES:
      return OverwriteAnswer::Replace;
    case IDCANCEL:
      return OverwriteAnswer::Cancel;
    default:
      return OverwriteAnswer::Skip;
  }
}

bool ModuleUi::askRetryWrite(const char* message) {
  return Box(message, MB_RETRYCANCEL | MB_ICONEXCLAMATION, LoadMessage(MsgError)) == IDRETRY;
}

bool ModuleUi::askLicense(const char* caption, const char* text) {
  std::string body = text ? text : "";
  body += "\n\nDo you accept the licence agreement?";
  return Box(Tail(body), MB_YESNO | MB_ICONQUESTION, caption && *caption ? caption : "License") ==
         IDYES;
}

bool ModuleUi::askYesNo(const char* question, const char* caption) {
  // A null caption reaches Box, which puts its default in place.
  return Box(question ? question : "", MB_YESNO | MB_ICONQUESTION, caption) == IDYES;
}

bool ModuleUi::confirmInstall(const char* destination) {
  std::string text = "Install into this folder?\n\n";
  text += destination;
  return Box(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void ModuleUi::showSummary(int exitCode) {
  int message = exitCode == CreateError ? MsgFilesNotCreated
                : exitCode == CrcError  ? MsgFilesCorrupt
                                        : MsgErrorsEncountered;
  std::string text = LoadMessage(message);
  text += "\n\n";
  // Only the error lines are shortened, so the message chosen by the exit code stays at the top.
  text += Tail(errors);
  Box(text, MB_OK | MB_ICONEXCLAMATION, LoadMessage(MsgError));
}

}  // namespace voksfx
