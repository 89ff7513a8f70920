// The entry of voksfx.exe: one run of the installer from process start to
// exit. Everything up to the end of the extraction happens inside the modal
// start dialog; afterwards the Setup pass and the shutdown steps follow.

#include <ole2.h>
#include <windows.h>

#include "messages/Messages.hpp"
#include "platform/Process.hpp"
#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"
#include "ui/DialogText.hpp"
#include "ui/HtmlView.hpp"
#include "ui/ResourceIds.hpp"
#include "ui/StartDialog.hpp"
#include "ui/WindowState.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace voksfx;
  RestrictDllSearch();

  SfxSession& session = Session();
  char modulePath[sizeof session.modulePath];
  GetModulePath(modulePath, sizeof modulePath);
  BeginSession(CommandLineString(), modulePath);

  WindowState& windows = Windows();
  windows.instance = instance;
  windows.appIcon = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(IDI_MODULE), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  windows.appBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_MODULE));
  LoadUiLibraries();
  LoadMessageTable(ProcessMessageTable(), session.modulePath);

  // COM for the whole time the dialogs exist: the path completion of the
  // destination field is attached before the first HTML view starts it.
  const bool com = SUCCEEDED(OleInitialize(nullptr));
  StartDialogUi ui;
  session.ui = &ui;
  {
    HtmlView commentView;
    HtmlView licenseView;
    windows.commentView = &commentView;
    windows.licenseView = &licenseView;
    if (!RunStartDialog()) RunWithoutWindow();
    windows.mainWindow = nullptr;
    windows.commentView = nullptr;
    windows.licenseView = nullptr;

    if (session.cancelState == Running && session.dialogErrors == 0)
      RunScriptPass(ScriptPass::Setup);
  }
  if (com) OleUninitialize();
  FreeUiLibraries();
  const int code = FinishSession();
  if (windows.appIcon != nullptr) DestroyIcon(windows.appIcon);
  if (windows.appBitmap != nullptr) DeleteObject(windows.appBitmap);
  EndProcess(code);
}
