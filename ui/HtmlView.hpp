#pragma once
// Shows a text (the script's Text or License, or the built-in help) as an
// HTML page in the system's web browser control, hosted in a child window
// laid over a dialog's text control. When the control cannot be created or
// cannot load the page, the text control itself shows a plain rendering.

#include <windows.h>

struct IWebBrowser2;

namespace voksfx {

class BrowserSite;

class HtmlView {
 public:
  HtmlView() = default;
  ~HtmlView();
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  // Shows text over textControl (replacing an earlier page). The caller may
  // free the text afterwards.
  void Show(HINSTANCE instance, HWND textControl, const char* text);
  // Destroys the view window, if any, and forgets it.
  void CloseWindow();

  // True when the last Show loaded its page into the browser.
  bool Loaded() const { return loaded; }
  HWND Window() const { return window; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void EmbedBrowser(HWND window);
  void LoadPage(const char* text);

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  BrowserSite* site = nullptr;
  IWebBrowser2* browser = nullptr;
  const char* text = nullptr;  // read only while the window is created
  bool oleStarted = false;
  bool loaded = false;
};

}  // namespace voksfx
