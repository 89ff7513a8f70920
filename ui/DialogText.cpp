/*
 * Gets dialogs ready before they are shown and loads the system libraries they rely on.
 * PrepareDialog routes two window messages: one sets the right-to-left style, the later one
 * translates the texts and, when the table gives a scale, resizes the window and its children. The
 * library half resolves newer system calls at run time and keeps two module handles from
 * LoadUiLibraries until FreeUiLibraries.
 */
#include "ui/DialogText.hpp"

#include <commctrl.h>

#include <cstring>

#include "ui/UiText.hpp"

namespace voksfx {
namespace {

constexpr int TextSize = 1024;
constexpr int MaxChildren = 512;

HMODULE richEdit10 = nullptr;
HMODULE richEdit20 = nullptr;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

void ApplyLayoutDirection(const MessageTable& table, HWND window) {
  if (!table.rightToLeft) return;
  const LONG_PTR style = GetWindowLongPtrA(window, GWL_EXSTYLE);
  SetWindowLongPtrA(window, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
}

void TranslateDialog(const MessageTable& table, HWND window, const char* name) {
  char text[TextSize];
  Translate(table, "", text, sizeof text, name, TextKind::Dialog);
  int horizontal = 100;
  int vertical = 100;
  const bool scaling = ParseDialogScale(text, &horizontal, &vertical);

  RECT whole;
  RECT client;
  GetWindowRect(window, &whole);
  GetClientRect(window, &client);
  // Frame sizes are added back unscaled, so only the client area grows: a client width of 400 at
  // 125 percent with a frameWidth of 7 gives 507.
  const int frameWidth = Width(whole) + 1 - Width(client);
  int frameHeight = Height(whole) + 1 - Height(client);
  if (scaling) {
    SetWindowPos(window, nullptr, 0, 0, Width(client) * horizontal / 100 + frameWidth,
                 Height(client) * vertical / 100 + frameHeight, SWP_NOMOVE | SWP_NOZORDER);
  }

  if (GetWindowTextA(window, text, sizeof text) > 0) {
    Translate(table, text, text, sizeof text, name, TextKind::Dialog);
    SetWindowTextA(window, text);
  }

  // Without the bottom border, what remains of frameHeight is roughly the caption and top border,
  // the offset from the window's top to its client area. The resize above needed the full value,
  // so this must come after it.
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  const bool mirrored = (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  HWND first = GetWindow(window, GW_CHILD);
  HWND child = first;
  // The cap and the check against first both end the walk should the sibling order change under
  // it.
  for (int count = 0; child != nullptr && count < MaxChildren; count++) {
    if (GetWindowTextA(child, text, sizeof text) > 0) {
      Translate(table, text, text, sizeof text, name, TextKind::Dialog);
      SetWindowTextA(child, text);
    }
    if (scaling) {
      RECT r;
      GetWindowRect(child, &r);
      int left = r.left - whole.left - frameWidth / 2;
      if (mirrored) {
        // A mirrored dialog places its children from its right edge: take
        // the child's place in the dialog's own (mirrored) coordinates.
        RECT place = r;
        // Passing exactly two points makes the call treat them as a rectangle and swap left and
        // right for a mirrored window, so place.left stays the smaller edge.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        left = place.left;
      }
      // whole was measured before the resize, but SWP_NOMOVE kept the top left corner, so offsets
      // from it still hold. At 150 percent a left of 40 becomes 60.
      SetWindowPos(child, nullptr, left * horizontal / 100,
                   (r.top - whole.top - frameHeight) * vertical / 100,
                   (Width(r) + 1) * horizontal / 100, (Height(r) + 1) * vertical / 100,
                   SWP_NOZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void PrepareDialog(HWND window, UINT message, const char* templateName) {
  // WM_SETFONT reaches a dialog before its controls are created, so they can inherit the mirrored
  // layout; by WM_INITDIALOG they already exist.
  if (message == WM_SETFONT) {
    ApplyLayoutDirection(ProcessMessageTable(), window);
  } else if (message == WM_INITDIALOG) {
    TranslateDialog(ProcessMessageTable(), window, templateName);
  }
}

void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  using SetDirectory = BOOL(WINAPI*)(LPCSTR);
  auto setDefault = reinterpret_cast<SetDefaultDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */)) return;
  auto setDirectory = reinterpret_cast<SetDirectory>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDirectory != nullptr) setDirectory("");
}

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  const UINT n = GetSystemDirectoryA(path, MAX_PATH);
  // A result of MAX_PATH or more is a required size, not a filled buffer. The 2 covers the
  // backslash and the terminator.
  if (n == 0 || n >= MAX_PATH || std::strlen(name) + n + 2 > sizeof path) return nullptr;
  if (path[n - 1] != '\\') std::strcat(path, "\\");
  std::strcat(path, name);
  return LoadLibraryA(path);
}

void LoadUiLibraries() {
  richEdit10 = LoadSystemLibrary("riched32.dll");
  richEdit20 = LoadSystemLibrary("riched20.dll");
  InitCommonControls();
  // The common controls are already mapped (the module imports them): only
  // look the extended initialisation up, nothing is loaded for it.
  HMODULE controls = GetModuleHandleA("comctl32.dll");
  if (controls == nullptr) return;
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitEx>(
      reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
  if (init != nullptr) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, 0x7FF};
    init(&classes);
  }
}

void FreeUiLibraries() {
  // A library that failed to load left a null handle and is skipped; clearing both makes a
  // repeated call do nothing.
  if (richEdit10 != nullptr) FreeLibrary(richEdit10);
  if (richEdit20 != nullptr) FreeLibrary(richEdit20);
  richEdit10 = nullptr;
  richEdit20 = nullptr;
}

}  // namespace voksfx
