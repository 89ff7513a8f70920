// The entry of voksfx.exe: one run of the installer from process start to
// exit, in the session's order (RunSession). The module's part is its
// windows: the icon, the bitmap, the libraries and COM, the two HTML views
// and the start dialog, inside which the run is prepared and installed.

#include <ole2.h>
#include <windows.h>

#include <memory>

#include "platform/Process.hpp"
#include "session/SessionRun.hpp"
#include "session/SfxSession.hpp"
#include "ui/DialogText.hpp"
#include "ui/HtmlView.hpp"
#include "ui/ResourceIds.hpp"
#include "ui/StartDialog.hpp"
#include "ui/WindowState.hpp"

namespace voksfx {
namespace {

class ModuleUi final : public StartDialogUi {
 public:
  explicit ModuleUi(HINSTANCE instance) { Windows().instance = instance; }

  bool runStartDialog() override {
    WindowState& windows = Windows();
    windows.appIcon = static_cast<HICON>(LoadImageA(windows.instance, MAKEINTRESOURCEA(IDI_MODULE),
                                                    IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    // The small one from the image of that size, when the icon has one.
    windows.appSmallIcon = static_cast<HICON>(
        LoadImageA(windows.instance, MAKEINTRESOURCEA(IDI_MODULE), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windows.appBitmap = LoadBitmapA(windows.instance, MAKEINTRESOURCEA(IDB_MODULE));
    LoadUiLibraries();
    // COM for the whole time the dialogs exist: the path completion of the
    // destination field is attached before the first HTML view starts it.
    com = SUCCEEDED(OleInitialize(nullptr));
    commentView = std::make_unique<HtmlView>();
    licenseView = std::make_unique<HtmlView>();
    windows.commentView = commentView.get();
    windows.licenseView = licenseView.get();
    const bool shown = StartDialogUi::runStartDialog();
    if (!shown) return false;  // the run goes on without a window, the views kept
    forgetWindows();
    return true;
  }

  void closeWindows() override {
    forgetWindows();
    commentView.reset();
    licenseView.reset();
    if (com) OleUninitialize();
    com = false;
    FreeUiLibraries();
  }

  // After the shutdown steps.
  void releaseResources() {
    WindowState& windows = Windows();
    if (windows.appIcon != nullptr) DestroyIcon(windows.appIcon);
    if (windows.appSmallIcon != nullptr) DestroyIcon(windows.appSmallIcon);
    if (windows.appBitmap != nullptr) DeleteObject(windows.appBitmap);
  }

 private:
  void forgetWindows() {
    WindowState& windows = Windows();
    windows.mainWindow = nullptr;
    windows.commentView = nullptr;
    windows.licenseView = nullptr;
  }

  bool com = false;
  std::unique_ptr<HtmlView> commentView;
  std::unique_ptr<HtmlView> licenseView;
};

}  // namespace
}  // namespace voksfx

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace voksfx;
  RestrictDllSearch();
  char modulePath[sizeof Session().modulePath];
  GetModulePath(modulePath, sizeof modulePath);
  RunRequest request;
  request.commandLine = CommandLineString();
  request.modulePath = modulePath;
  ModuleUi ui(instance);
  const int code = RunSession(request, ui);
  ui.releaseResources();
  EndProcess(code);
}
