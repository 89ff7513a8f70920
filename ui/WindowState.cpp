// The window side of the run, shared by the start dialog and the prompts.

#include "ui/WindowState.hpp"

namespace voksfx {

WindowState& Windows() {
  static WindowState state;
  return state;
}

void EnableControl(HWND window, int id, bool enable) {
  EnableWindow(GetDlgItem(window, id), enable ? TRUE : FALSE);
}

bool PumpOneMessage() {
  // One look that also takes the message: each look is a round trip to the
  // window system.
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(message.wParam));  // leave it for the modal loop
    return false;
  }
  // Tab, Enter and Esc of the start dialog work while the work runs.
  HWND dialog = Windows().mainWindow;
  if (dialog != nullptr && IsDialogMessageA(dialog, &message)) return true;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

}  // namespace voksfx
