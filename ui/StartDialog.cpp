#include "ui/StartDialog.hpp"

#include <commctrl.h>
#include <richedit.h>

#include <string>

#include "messages/ErrorReporter.hpp"
#include "messages/Messages.hpp"
#include "platform/Platform.hpp"
#include "platform/Process.hpp"
#include "session/SessionRun.hpp"
#include "session/SfxSession.hpp"
#include "ui/DialogText.hpp"
#include "ui/HtmlView.hpp"
#include "ui/PromptDialogs.hpp"
#include "ui/ResourceIds.hpp"
#include "ui/UiText.hpp"
#include "ui/WindowState.hpp"

namespace voksfx {

namespace {

// The start dialog is on the screen: it is not before it is first shown,
// while a program it waits for runs, or ever in a silent install that succeeds.
bool DialogVisible() {
  HWND dialog = Windows().mainWindow;
  return dialog != nullptr && IsWindowVisible(dialog);
}

// Shows the start dialog with its log whole: the lines that waited while it
// was hidden go into the pane first.
void ShowStartDialog(HWND dialog, int how) {
  FlushLog();
  ShowWindow(dialog, how);
}

// Set once the start dialog was ended, so that a dialog ended while it was
// being set up (a silent install runs inside WM_INITDIALOG) is never shown.
bool dialogEnded = false;

void EndStartDialog(HWND dialog, INT_PTR result) {
  dialogEnded = true;
  EndDialog(dialog, result);
}

constexpr int DestinationSize = 1024;
constexpr int HelpTextSize = 2048;
constexpr COLORREF ErrorColor = RGB(160, 0, 0);
constexpr LPARAM LogTextLimit = 4194304;

// The start dialog as the window of the Dialog, TempFolder, Presetup, Delete
// and Shortcuts passes.
class StartWindow : public ScriptWindow {
 public:
  explicit StartWindow(HWND dialog) : dialog(dialog) {}
  void setCaption(const char* text) override { SetWindowTextA(dialog, text); }
  void setDestination(const char* text) override {
    SetDlgItemTextA(dialog, IDC_START_DESTINATION, text);
  }
  void addDestinationChoice(const char* text) override {
    SendDlgItemMessageA(dialog, IDC_START_DESTINATION, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(text));
  }
  // The dialog steps aside while a Presetup program runs and is waited for.
  bool hideWhileWaiting() override {
    if (!IsWindowVisible(dialog)) return false;
    ShowWindow(dialog, SW_HIDE);
    return true;
  }
  void showAfterWaiting() override { ShowStartDialog(dialog, SW_SHOW); }

 private:
  HWND dialog;
};

// Replaces the plain edit of the text pane by a rich edit with the same
// place, identifier and tab position; the edit stays when that fails.
void ReplaceTextPane(HWND dialog) {
  HWND edit = GetDlgItem(dialog, IDC_START_TEXT);
  if (edit == nullptr) return;
  RECT r;
  GetWindowRect(edit, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  SetWindowLongPtrA(edit, GWLP_ID, 0);
  HWND rich = CreateWindowExA(0, "RichEdit", "",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP |
                                  ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE,
                              r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_START_TEXT)),
                              Windows().instance, nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(edit, GWLP_ID, IDC_START_TEXT);
    return;
  }
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(edit);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, LogTextLimit);
}

void ShowInView(HtmlView* view, HWND dialog, const char* text) {
  FlushLog();
  HWND pane = GetDlgItem(dialog, IDC_START_TEXT);
  if (view != nullptr) {
    view->Show(Windows().instance, pane, text);
  } else {
    SetWindowTextA(pane, text);
  }
}

int ShowBox(HWND owner, const char* text, const char* caption, UINT style) {
  return MessageBoxA(owner, text, caption, style);
}

// The summary after an installation with errors, by the exit code so far.
void ShowSummary(HWND dialog) {
  FlushLog();
  WindowState& windows = Windows();
  windows.installDone = true;
  SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
  const int code = Session().errors.exitCode;
  const int message = code == CreateError ? MsgFilesNotCreated
                      : code == CrcError  ? MsgFilesCorrupt
                                          : MsgErrorsEncountered;
  ShowBox(dialog, LoadMessage(message), LoadMessage(MsgError), MB_ICONEXCLAMATION);
}

bool dialogCreated = false;

INT_PTR OnInitDialog(HWND dialog) {
  SfxSession& session = Session();
  WindowState& windows = Windows();
  dialogCreated = true;
  windows.mainWindow = dialog;
  if (windows.appIcon != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windows.appIcon));
  if (windows.appSmallIcon != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windows.appSmallIcon));
  if (windows.appBitmap != nullptr)
    SendDlgItemMessageA(dialog, IDC_START_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(windows.appBitmap));
  ReplaceTextPane(dialog);

  char current[DestinationSize] = {};
  GetCurrentFolder(current, sizeof current);
  SetDlgItemTextA(dialog, IDC_START_DESTINATION, current);
  AttachPathCompletion(GetDlgItem(dialog, IDC_START_DESTINATION));

  windows.logStarted = false;
  StartWindow window(dialog);
  const Prepared prepared = PrepareRun(window);
  if (prepared == Prepared::Ended) {
    EndStartDialog(dialog, 1);
    return TRUE;
  }

  if (session.destinationLocked()) EnableControl(dialog, IDC_START_DESTINATION, false);
  if (session.tempMode) {
    EnableControl(dialog, IDC_START_BROWSE, false);
    EnableControl(dialog, IDC_START_DESTINATION, false);
  }
  if (prepared == Prepared::InstallNow) {
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);  // installs before the dialog is ever shown
  } else if (prepared == Prepared::InstallOnceShown) {
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);  // the dialog is shown first
  }
  if (windows.fatalWait) SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
  return TRUE;
}

void OnInstall(HWND dialog) {
  SfxSession& session = Session();
  WindowState& windows = Windows();
  if (windows.extracting) return;  // never a second installation inside the first

  char destination[DestinationSize] = {};
  GetDlgItemTextA(dialog, IDC_START_DESTINATION, destination, sizeof destination);
  if (windows.installDone) {
    if (windows.fatalWait) session.cancelState = Closing;
    EndStartDialog(dialog, 1);
    return;
  }
  if (windows.fatalWait) {
    session.cancelState = Closing;
  } else {
    FlushLog();
    HWND pane = GetDlgItem(dialog, IDC_START_TEXT);
    if (session.dialogErrors == 0) {
      SendMessageA(pane, EM_SETSEL, 0, -1);
      SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    SetFocus(pane);

    StartWindow window(dialog);
    if (!InstallRun(destination, &window)) {
      EndStartDialog(dialog, 0);  // the destination cannot be entered
      return;
    }
  }

  if (session.dialogErrors > 0) {
    ShowSummary(dialog);
  } else {
    EndStartDialog(dialog, 1);
  }
}

void OnCancel(HWND dialog) {
  SfxSession& session = Session();
  WindowState& windows = Windows();
  if (windows.extracting) session.cancelState = CancelRequested;
  if (!windows.extracting || session.dialogErrors == 0) {
    session.cancelState = Closing;
    EndStartDialog(dialog, 0);
  }
}

void OnBrowse(HWND dialog) {
  char folder[MAX_PATH] = {};
  if (BrowseForFolder(dialog, LoadMessage(MsgSelectDestination), folder))
    SetDlgItemTextA(dialog, IDC_START_DESTINATION, folder);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PrepareDialog(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG: {
      // The template is not visible: the dialog is shown here once it is set
      // up, unless the run ended inside (a silent install before it is ever
      // shown). A visible template would be shown after WM_INITDIALOG even
      // then: the window flashes, and under Wine without a window manager
      // its hiding waits two seconds for the X server.
      dialogEnded = false;
      const INT_PTR result = OnInitDialog(dialog);
      if (!dialogEnded && IsWindow(dialog)) ShowStartDialog(dialog, SW_SHOWNORMAL);
      return result;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnInstall(dialog);
          return TRUE;
        case IDCANCEL:
          OnCancel(dialog);
          return TRUE;
        case IDC_START_BROWSE:
          OnBrowse(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

namespace {

// Normal log lines wait here (each with its line break) until they go into
// the pane together: the rich edit lays out and redraws the whole pane for
// every insertion, under Wine several milliseconds a line once a few
// thousand lines are in, far more than extracting a small file costs. A line
// goes in at once when none went in for kLogFlushMs, so a slow run still
// shows each line as it comes; during a fast run the pane catches up every
// kLogFlushMs, from the message pump, and before anything that shows or asks.
// While the dialog is hidden (a silent install) nobody can read the pane, so
// the lines only wait: they go in before the dialog is shown or an error
// line is written, and a silent install that succeeds never lays them out
// (under Wine some 200 us a line even in batches).
constexpr uint32_t kLogFlushMs = 100;
std::string pendingLog;
uint32_t lastLogFlush = 0;
bool logFlushed = false;  // lastLogFlush holds a time

// Inserts text at the end of the pane, bold and dark red for an error, and
// then a line break in the pane's default look.
void InsertIntoPane(HWND pane, const char* text, bool error) {
  SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format = {};
  format.cbSize = 60;
  SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD;
  if (error) {
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = ErrorColor;
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  if (!error) return;  // normal text brings its line breaks
  SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
  format.dwEffects |= CFE_AUTOCOLOR;
  format.dwEffects &= ~CFE_BOLD;
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

HWND LogPane() {
  HWND dialog = Windows().mainWindow;
  return dialog != nullptr ? GetDlgItem(dialog, IDC_START_TEXT) : nullptr;
}

bool LogFlushDue() {
  return (!logFlushed || TickCount() - lastLogFlush >= kLogFlushMs) && DialogVisible();
}

}  // namespace

void FlushLog() {
  if (pendingLog.empty()) return;
  HWND pane = LogPane();
  if (pane != nullptr) InsertIntoPane(pane, pendingLog.c_str(), false);
  pendingLog.clear();
  lastLogFlush = TickCount();
  logFlushed = true;
}

void AppendLogLine(const char* text, bool error) {
  WindowState& windows = Windows();
  HWND pane = LogPane();
  if (pane == nullptr) return;
  if (!windows.logStarted) {
    if (windows.commentView != nullptr) windows.commentView->CloseWindow();
    ShowWindow(pane, SW_SHOW);
    SetWindowTextA(pane, "");
    windows.logStarted = true;
  }
  if (error) {
    // Errors keep their place after the lines before them, and show at once.
    FlushLog();
    InsertIntoPane(pane, text, true);
    return;
  }
  pendingLog += text;
  pendingLog += "\r\n";
  if (LogFlushDue()) FlushLog();
}

void AttachPathCompletion(HWND control) {
  if (control == nullptr || NtMajorVersion() < 5) return;
  using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
  static AutoComplete complete = nullptr;
  if (complete == nullptr) {
    // Only when the library is already in the process: it is never loaded for this.
    HMODULE shell = GetModuleHandleA("shlwapi.dll");
    if (shell != nullptr)
      complete = reinterpret_cast<AutoComplete>(
          reinterpret_cast<void*>(GetProcAddress(shell, "SHAutoComplete")));
  }
  if (complete == nullptr) return;
  char name[16] = {};
  GetClassNameA(control, name, sizeof name);
  HWND edit = control;
  if (lstrcmpiA(name, "EDIT") != 0) edit = FindWindowExA(control, nullptr, "EDIT", nullptr);
  if (edit != nullptr) complete(edit, 0x10 /* SHACF_FILESYS_ONLY */);
}

// --- StartDialogUi ---------------------------------------------------------

bool StartDialogUi::runStartDialog() {
  dialogCreated = false;
  DialogBoxParamA(Windows().instance, "STARTDLG", nullptr, StartDialogProc, 0);
  return dialogCreated;
}

// Only the start dialog asks: without it, nothing can be.
bool StartDialogUi::answersQuestions() { return Windows().mainWindow != nullptr; }

void StartDialogUi::showHelpText() {
  WindowState& windows = Windows();
  HWND dialog = windows.mainWindow;
  // A log that has begun (the comment could not be read) stays.
  if (dialog == nullptr || windows.logStarted) return;
  char help[HelpTextSize];
  BuildHelpText(help, sizeof help);
  ShowInView(windows.commentView, dialog, help);
}

void StartDialogUi::showText(const char* text) {
  HWND dialog = Windows().mainWindow;
  if (dialog != nullptr) ShowInView(Windows().commentView, dialog, text);
}

void StartDialogUi::installStarts() {
  WindowState& windows = Windows();
  HWND dialog = windows.mainWindow;
  if (dialog == nullptr) return;
  windows.extracting = true;
  EnableControl(dialog, IDC_START_BROWSE, false);
  EnableControl(dialog, IDC_START_DESTINATION, false);
  EnableControl(dialog, IDOK, false);
}

void StartDialogUi::installEnds() {
  WindowState& windows = Windows();
  HWND dialog = windows.mainWindow;
  if (dialog == nullptr) return;
  if (DialogVisible()) FlushLog();  // a hidden one flushes before it is shown
  EnableControl(dialog, IDOK, true);
  windows.extracting = false;
}

bool StartDialogUi::showDestinationFailure(const char* message) {
  HWND dialog = Windows().mainWindow;
  if (dialog == nullptr) return false;
  ShowBox(dialog, message, LoadMessage(MsgError), MB_ICONEXCLAMATION);
  return true;
}

void StartDialogUi::logLine(const char* text) { AppendLogLine(text, false); }

void StartDialogUi::logError(const char* text) { AppendLogLine(text, true); }

bool StartDialogUi::pumpOneMessage() {
  if (LogFlushDue()) FlushLog();
  return PumpOneMessage();
}

// Called after every packed read: the bar and the queue are only touched
// when the percentage moved (the cancel poll dispatches in between).
void StartDialogUi::showProgress(int64_t total, int64_t done) {
  const int percent = Percent(static_cast<uint32_t>(done), static_cast<uint32_t>(total));
  if (percent == shownPercent) return;
  shownPercent = percent;
  if (LogFlushDue()) FlushLog();
  HWND dialog = Windows().mainWindow;
  if (dialog != nullptr) SendDlgItemMessageA(dialog, IDC_START_PROGRESS, PBM_SETPOS, percent, 0);
  PumpOneMessage();
}

void StartDialogUi::waitForCloseAfterFatalError() {
  SfxSession& session = Session();
  WindowState& windows = Windows();
  HWND dialog = windows.mainWindow;
  windows.installDone = true;
  if (dialog != nullptr) {
    SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
    // The button was disabled while the extraction ran: "Close" must work.
    EnableControl(dialog, IDOK, true);
  }
  windows.extracting = false;
  windows.fatalWait = true;
  // A dialog the user has already closed is not brought back.
  if (dialog == nullptr || session.cancelState == Closing) return;
  ShowStartDialog(dialog, SW_SHOWNORMAL);
  if (session.scriptLength == 0 && !windows.logStarted) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  while (session.cancelState != Closing && IsWindow(dialog)) {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      WaitMessage();  // sleeps until the user does something
      continue;
    }
    PumpOneMessage();
  }
}

bool StartDialogUi::askPassword(char* buffer, int size, const char* fileName) {
  FlushLog();
  return RunPasswordDialog(buffer, size, fileName);
}

int StartDialogUi::askNextVolume(char* buffer) {
  FlushLog();
  return static_cast<int>(RunNextVolumeDialog(buffer));
}

OverwriteAnswer StartDialogUi::askOverwrite(char* name, uint32_t size, uint32_t dosTime) {
  FlushLog();
  return RunReplaceDialog(name, size, dosTime);
}

bool StartDialogUi::askRetryWrite(const char* message) {
  FlushLog();
  return ShowBox(PromptOwner(), message, LoadMessage(MsgError),
                 MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

bool StartDialogUi::askLicense(const char* caption, const char* text) {
  FlushLog();
  return RunLicenseDialog(PromptOwner(), caption, text);
}

bool StartDialogUi::askYesNo(const char* question, const char* caption) {
  FlushLog();
  return ShowBox(PromptOwner(), question ? question : "", caption ? caption : "",
                 MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace voksfx
