#pragma once
// The part of the run that belongs to the module's windows: the resources the
// start dialog shows, the dialog itself and its flags, and the two HTML views.
// One record per process, next to the session record. The start dialog and
// the prompt dialogs both use it; it uses neither.

#include <windows.h>

namespace voksfx {

class HtmlView;

struct WindowState {
  HINSTANCE instance = nullptr;
  HICON appIcon = nullptr;      // icon 100, the start dialog's large icon
  HICON appSmallIcon = nullptr;  // icon 100 at the small size (caption, task bar)
  HBITMAP appBitmap = nullptr;  // bitmap 101, or null
  HWND mainWindow = nullptr;    // the start dialog while it exists
  bool extracting = false;      // the install sequence is running
  bool installDone = false;     // the install button has become "Close"
  bool fatalWait = false;       // a fatal error waits for the user to close
  bool logStarted = false;      // the log pane has received its first line
  HtmlView* commentView = nullptr;
  HtmlView* licenseView = nullptr;
};

WindowState& Windows();

// The window prompts and message boxes are owned by: the start dialog, or
// none when it does not exist.
inline HWND PromptOwner() { return Windows().mainWindow; }

// Dispatches at most one pending message (keyboard messages of the start
// dialog go through its dialog navigation first); false when there was none
// or it was the quit message, which stays queued for the modal loop.
bool PumpOneMessage();

// Enables or disables one control of a dialog.
void EnableControl(HWND window, int id, bool enable);

}  // namespace voksfx
