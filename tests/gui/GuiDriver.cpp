// guidrive: drives the installer module's windows from another process, the
// way a user would, for the GUI test bed. It reads a command file, starts the
// module (or attaches to a running process), and then finds the module's
// dialogs by caption, reads and types control texts, presses buttons, sends
// keys and waits for the process to end.
//
//   guidrive [--shots UNIXDIR --shot-script UNIXFILE [--shot-prefix NAME]] COMMANDFILE
//
// Windows are picked by process id: every Wine process of one prefix shares
// one window list. Control texts are read with WM_GETTEXT through
// SendMessageTimeout, because GetWindowText does not read another process's
// controls; only messages below WM_USER are used, since Wine does not carry
// the others across processes. Buttons are pressed by posting WM_COMMAND to
// their dialog, so the driver never blocks inside a handler that runs a
// modal loop (the install button extracts inside its handler).
//
// Every command line prints "ok: ..." when it passed. The first failure
// prints "FAIL: ...", the controls of the current window and the process's
// windows, takes a screenshot, ends the module process and exits with 1.

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kMessageTimeoutMs = 3000;
constexpr double kDefaultWaitSeconds = 30;

std::string shotDir;     // Unix folder for screenshots, empty: none
std::string shotScript;  // Unix shell script taking the PNG path
std::string shotPrefix;  // start of every screenshot's file name
int shotCount = 0;

HANDLE process = nullptr;
DWORD processId = 0;
HWND current = nullptr;  // the window the control commands act on
std::string currentCaption;
// Every visible window of the process seen so far, by handle.
struct Seen {
  HWND window;
  std::string caption;
};
std::vector<Seen> seenWindows;
int lineNumber = 0;
std::string lineText;

void Out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Window access across processes

bool GetText(HWND window, std::string& text) {
  text.clear();
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                           &length))
    return false;
  // Rich edit controls count characters, not bytes, of double-byte text,
  // and under a double-byte code page Wine's answers 0 to another process.
  std::vector<char> buffer(length * 2 + 2 < 8192 ? 8192 : length * 2 + 2, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(),
                           reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &copied))
    return false;
  text.assign(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
  return true;
}

std::string ClassOf(HWND window) {
  char name[128] = {};
  GetClassNameA(window, name, sizeof(name));
  return name;
}

DWORD OwnerProcess(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  return id;
}

// Lets the window's thread handle what is queued before the driver looks:
// each sent message is taken at the thread's next GetMessage or PeekMessage,
// so two in a row let one round of posted messages and painting run.
void Settle(HWND window) {
  DWORD_PTR ignored = 0;
  for (int i = 0; i < 2; ++i)
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored);
}

struct TopWindows {
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM param) {
  TopWindows* list = reinterpret_cast<TopWindows*>(param);
  if (OwnerProcess(window) == processId && IsWindowVisible(window)) list->windows.push_back(window);
  return TRUE;
}

// The visible top-level windows of the process, topmost first; each is
// remembered for "seen" and "never".
std::vector<HWND> ProcessWindows() {
  TopWindows list;
  if (processId) EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&list));
  for (HWND window : list.windows) {
    bool known = false;
    for (const Seen& seen : seenWindows) known = known || seen.window == window;
    std::string caption;
    if (!known && GetText(window, caption)) seenWindows.push_back({window, caption});
  }
  return list.windows;
}

int SeenCount(const std::string& caption) {
  ProcessWindows();
  int count = 0;
  for (const Seen& seen : seenWindows) count += seen.caption == caption;
  return count;
}

HWND FindProcessWindow(const std::string& caption) {
  for (HWND window : ProcessWindows()) {
    std::string text;
    if (GetText(window, text) && text == caption) return window;
  }
  return nullptr;
}

bool ProcessEnded() { return process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND child = GetWindow(parent, GW_CHILD); child && out.size() < 1024;
       child = GetWindow(child, GW_HWNDNEXT))
    out.push_back(child);
  return out;
}

void DumpWindow(HWND window) {
  if (!window || !IsWindow(window)) {
    Out("  (no current window)\n");
    return;
  }
  std::string caption;
  GetText(window, caption);
  Out("  window \"%s\" class %s\n", caption.c_str(), ClassOf(window).c_str());
  for (HWND child : Children(window)) {
    std::string text;
    GetText(child, text);
    int id = GetDlgCtrlID(child);
    Out("    id %d class %s%s%s text \"%s\"\n", id, ClassOf(child).c_str(),
        IsWindowVisible(child) ? "" : " hidden", IsWindowEnabled(child) ? "" : " disabled",
        text.c_str());
  }
}

// ---------------------------------------------------------------------------
// Screenshots: the harness's script grabs the X screen and renames the PNG
// into place when it is complete; the driver waits for the file.

std::string Slug(const std::string& text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "window" : out.substr(0, 48);
}

std::string WindowsPathOf(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool Screenshot(const std::string& name) {
  if (shotDir.empty()) return true;
  if (current && IsWindow(current)) Settle(current);
  char number[16];
  std::snprintf(number, sizeof(number), "%02d", ++shotCount);
  std::string file = shotDir + "/" + shotPrefix + number + "-" + Slug(name) + ".png";
  std::string command = "/bin/sh \"" + shotScript + "\" \"" + file + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  // Wine runs a Unix program directly; it gives no process handle to wait
  // on, so the finished file is what the driver waits for.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    Out("  screenshot: cannot run %s\n", shotScript.c_str());
    return false;
  }
  if (info.hProcess) CloseHandle(info.hProcess);
  if (info.hThread) CloseHandle(info.hThread);
  std::string windowsFile = WindowsPathOf(file);
  std::string errorFile = WindowsPathOf(file + ".error");
  for (DWORD waited = 0; waited < 20000; waited += kPollMs) {
    if (GetFileAttributesA(windowsFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
      Out("  screenshot %s\n", file.c_str());
      return true;
    }
    if (GetFileAttributesA(errorFile.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(kPollMs);
  }
  Out("  screenshot: %s did not appear\n", file.c_str());
  return false;
}

// ---------------------------------------------------------------------------
// Failure

[[noreturn]] void Fail(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  Out("FAIL: line %d: %s\n  command: %s\n", lineNumber, message, lineText.c_str());
  DumpWindow(current);
  Out("  windows of the process:\n");
  for (HWND window : ProcessWindows()) {
    std::string caption;
    GetText(window, caption);
    Out("    \"%s\" class %s\n", caption.c_str(), ClassOf(window).c_str());
  }
  Screenshot("FAIL-line-" + std::to_string(lineNumber));
  if (process && !ProcessEnded()) {
    TerminateProcess(process, 99);
    WaitForSingleObject(process, 5000);
  }
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Command lines

// Splits a line into words; "quoted words" take the escapes \" \\ \n \r \t.
// `rest` receives the raw text after the second word (the command tail of
// start).
std::vector<std::string> Words(const std::string& line, std::string& rest) {
  std::vector<std::string> words;
  size_t i = 0;
  rest.clear();
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (words.size() == 2) rest = line.substr(i);
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        char c = line[i++];
        if (c == '\\' && i < line.size()) {
          char e = line[i++];
          c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        word += c;
      }
      if (i >= line.size()) Fail("unterminated quote");
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

double Seconds(const std::vector<std::string>& words, size_t index) {
  if (words.size() <= index) return kDefaultWaitSeconds;
  return std::atof(words[index].c_str());
}

HWND Control(const std::string& id) {
  if (!current || !IsWindow(current)) Fail("no current window");
  if (id == "window") return current;
  char* end = nullptr;
  long number = std::strtol(id.c_str(), &end, 10);
  if (!end || *end) Fail("control id \"%s\" is no number", id.c_str());
  // A template's -1 is stored as the 16-bit 0xFFFF in a plain dialog template.
  for (HWND child : Children(current)) {
    int childId = GetDlgCtrlID(child);
    if (childId == number || (number == -1 && childId == 0xFFFF)) return child;
  }
  Fail("window \"%s\" has no control %ld", currentCaption.c_str(), number);
}

std::string TextOf(HWND window) {
  std::string text;
  if (!GetText(window, text)) Fail("the control's text could not be read");
  return text;
}

// The text of one control, or with "*" of every child, one per line.
std::string ControlText(const std::string& id) {
  if (id != "*") return TextOf(Control(id));
  if (!current || !IsWindow(current)) Fail("no current window");
  std::string all;
  for (HWND child : Children(current)) all += TextOf(child) + "\n";
  return all;
}

template <typename Condition>
bool WaitFor(double seconds, Condition condition) {
  DWORD limit = static_cast<DWORD>(seconds * 1000);
  for (DWORD start = GetTickCount();; Sleep(kPollMs)) {
    if (condition()) return true;
    if (GetTickCount() - start > limit) return false;
  }
}

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

void Need(const std::vector<std::string>& words, size_t count) {
  if (words.size() < count) Fail("%s needs %u argument(s)", words[0].c_str(), unsigned(count - 1));
}

void StartProgram(const std::string& program, const std::string& tail) {
  std::string command = "\"" + program + "\"";
  if (!tail.empty()) command += " " + tail;
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    Fail("cannot start %s (error %lu)", program.c_str(), GetLastError());
  CloseHandle(info.hThread);
  process = info.hProcess;
  processId = info.dwProcessId;
  Out("  started process %lu: %s\n", processId, command.c_str());
}

struct Key {
  const char* name;
  WPARAM code;
};
const Key kKeys[] = {{"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB},
                     {"space", VK_SPACE},   {"up", VK_UP},         {"down", VK_DOWN},
                     {"pagedown", VK_NEXT}, {"pageup", VK_PRIOR}};

// Posts a key to the window that has the keyboard focus in the process's
// user-interface thread, as the keyboard would deliver it; "alt+x" is a
// mnemonic (WM_SYSCHAR with the Alt bit).
void PostKey(const std::string& key) {
  if (!current || !IsWindow(current)) Fail("no current window");
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  DWORD thread = GetWindowThreadProcessId(current, nullptr);
  HWND target = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : current;
  if (key.size() == 5 && key.compare(0, 4, "alt+") == 0) {
    PostMessageA(target, WM_SYSCHAR, static_cast<unsigned char>(key[4]), 0x20000001);
    return;
  }
  for (const Key& k : kKeys) {
    if (key == k.name) {
      UINT scan = MapVirtualKeyA(static_cast<UINT>(k.code), 0);
      LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
      PostMessageA(target, WM_KEYDOWN, k.code, down);
      if (k.code == VK_SPACE) PostMessageA(target, WM_CHAR, ' ', down);
      PostMessageA(target, WM_KEYUP, k.code, down | 0xC0000000);
      return;
    }
  }
  Fail("unknown key \"%s\"", key.c_str());
}

// The font of the module's dialog templates (FONT 8, "MS Sans Serif"), made
// by the dialog manager itself for a hidden dialog of the same font: another
// process's font handle cannot be read, and this way the choice of face
// (which depends on the code page) is the system's, as in the module.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct DialogFont {
  DialogFont() {
    static const wchar_t face[] = L"MS Sans Serif";
    WORD words[64] = {};
    DLGTEMPLATE* header = reinterpret_cast<DLGTEMPLATE*>(words);
    header->style = DS_SETFONT | WS_POPUP;
    WORD* p = words + sizeof(DLGTEMPLATE) / sizeof(WORD);
    *p++ = 0;  // no menu
    *p++ = 0;  // the standard class
    *p++ = 0;  // no title
    *p++ = 8;  // points
    for (const wchar_t* c = face; *c; ++c) *p++ = static_cast<WORD>(*c);
    *p++ = 0;
    dialog =
        CreateDialogIndirectParamA(GetModuleHandleA(nullptr), header, nullptr, NoDialogProc, 0);
    if (dialog) handle = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    if (!handle) Fail("the dialog font cannot be made");
  }
  ~DialogFont() { DestroyWindow(dialog); }
  HWND dialog = nullptr;
  HFONT handle = nullptr;
};

void Run(const std::vector<std::string>& words, const std::string& rest) {
  const std::string& op = words[0];
  if (op == "start") {
    // start PROGRAM TAIL: the tail is handed on exactly as written.
    Need(words, 2);
    StartProgram(words[1], rest);
  } else if (op == "attach") {
    Need(words, 2);
    processId = static_cast<DWORD>(std::strtoul(words[1].c_str(), nullptr, 10));
    process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId);
    if (!process) Fail("cannot open process %lu", processId);
  } else if (op == "window") {
    // Waits for a visible window of the process with this caption.
    Need(words, 2);
    HWND found = nullptr;
    bool ok = WaitFor(Seconds(words, 2), [&] {
      found = FindProcessWindow(words[1]);
      return found != nullptr || ProcessEnded();
    });
    if (!found) Fail(ok ? "the process ended without showing the window" : "no window in time");
    current = found;
    currentCaption = words[1];
    Settle(current);
    Screenshot(words[1]);
  } else if (op == "gone") {
    // Waits until the current window is destroyed or hidden.
    HWND window = current;
    if (!WaitFor(Seconds(words, 1),
                 [&] { return !IsWindow(window) || !IsWindowVisible(window) || ProcessEnded(); }))
      Fail("the window \"%s\" is still there", currentCaption.c_str());
  } else if (op == "exit") {
    Need(words, 2);
    if (!process) Fail("no process");
    if (!WaitFor(Seconds(words, 2), [] {
          ProcessWindows();
          return ProcessEnded();
        }))
      Fail("the process did not end");
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (std::to_string(code) != words[1])
      Fail("exit code %lu, expected %s", code, words[1].c_str());
    current = nullptr;
  } else if (op == "expect" || op == "contains" || op == "lacks") {
    Need(words, 3);
    std::string text = ControlText(words[1]);
    bool has = text.find(words[2]) != std::string::npos;
    if (op == "expect" && text != words[2])
      Fail("text \"%s\", expected \"%s\"", Shown(text).c_str(), Shown(words[2]).c_str());
    if (op == "contains" && !has)
      Fail("text \"%s\" lacks \"%s\"", Shown(text).c_str(), Shown(words[2]).c_str());
    if (op == "lacks" && has)
      Fail("text \"%s\" holds \"%s\"", Shown(text).c_str(), Shown(words[2]).c_str());
  } else if (op == "waittext") {
    // Waits until a control's text holds the words.
    Need(words, 3);
    std::string text;
    if (!WaitFor(Seconds(words, 3),
                 [&] {
                   if (!IsWindow(current)) return true;
                   text = ControlText(words[1]);
                   return text.find(words[2]) != std::string::npos;
                 }) ||
        !IsWindow(current))
      Fail("text \"%s\" never held \"%s\"", Shown(text).c_str(), Shown(words[2]).c_str());
  } else if (op == "enabled" || op == "disabled") {
    Need(words, 2);
    if ((IsWindowEnabled(Control(words[1])) != FALSE) != (op == "enabled"))
      Fail("control %s is not %s", words[1].c_str(), op.c_str());
  } else if (op == "visible" || op == "hidden") {
    Need(words, 2);
    if ((IsWindowVisible(Control(words[1])) != FALSE) != (op == "visible"))
      Fail("control %s is not %s", words[1].c_str(), op.c_str());
  } else if (op == "class") {
    Need(words, 3);
    std::string name = ClassOf(Control(words[1]));
    if (lstrcmpiA(name.c_str(), words[2].c_str()) != 0)
      Fail("control %s has class %s, expected %s", words[1].c_str(), name.c_str(),
           words[2].c_str());
  } else if (op == "style" || op == "exstyle") {
    // The bits given (hexadecimal) are all set in the control's style.
    Need(words, 3);
    LONG style = GetWindowLongA(Control(words[1]), op == "style" ? GWL_STYLE : GWL_EXSTYLE);
    DWORD bits = static_cast<DWORD>(std::strtoul(words[2].c_str(), nullptr, 16));
    if ((static_cast<DWORD>(style) & bits) != bits)
      Fail("%s %08lx lacks %08lx", op.c_str(), static_cast<unsigned long>(style),
           static_cast<unsigned long>(bits));
  } else if (op == "focus") {
    Need(words, 2);
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    DWORD thread = GetWindowThreadProcessId(current, nullptr);
    HWND want = Control(words[1]);
    if (!WaitFor(Seconds(words, 2), [&] {
          return GetGUIThreadInfo(thread, &info) &&
                 (info.hwndFocus == want || GetParent(info.hwndFocus) == want);
        }))
      Fail("the focus is on control %d", info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0);
  } else if (op == "measure") {
    // Prints a control's (or the window's) screen rectangle and client size
    // as "measure ID left top width height clientwidth clientheight", for
    // the runner to compare between runs.
    Need(words, 2);
    RECT r, c;
    HWND control = Control(words[1]);
    GetWindowRect(control, &r);
    GetClientRect(control, &c);
    Out("  measure %s %ld %ld %ld %ld %ld %ld\n", words[1].c_str(), r.left, r.top, r.right - r.left,
        r.bottom - r.top, c.right - c.left, c.bottom - c.top);
  } else if (op == "inside") {
    // Every visible control lies within the window's client area, give or
    // take the pixels given (the template's separator line is wider than
    // the dialog).
    Need(words, 2);
    long slack = std::strtol(words[1].c_str(), nullptr, 10);
    RECT client;
    GetClientRect(current, &client);
    MapWindowPoints(current, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (client.left > client.right) std::swap(client.left, client.right);  // a mirrored window
    for (HWND child : Children(current)) {
      if (!IsWindowVisible(child)) continue;
      RECT r;
      GetWindowRect(child, &r);
      if (r.left < client.left - slack || r.top < client.top - slack ||
          r.right > client.right + slack || r.bottom > client.bottom + slack)
        Fail("control %d at %ld,%ld-%ld,%ld is outside the client area %ld,%ld-%ld,%ld",
             GetDlgCtrlID(child), r.left, r.top, r.right, r.bottom, client.left, client.top,
             client.right, client.bottom);
    }
  } else if (op == "lastline") {
    // lastline ID shown|hidden [SECONDS]: the last character of an edit
    // control's text is (or is not) within its client area, waiting for
    // it up to the limit (a key posted a moment ago still scrolls).
    Need(words, 3);
    HWND control = Control(words[1]);
    const bool wanted = words[2] == "shown";
    if (!wanted && words[2] != "hidden") Fail("lastline takes shown or hidden");
    long y = 0;
    auto shown = [&] {
      DWORD_PTR length = 0, position = 0;
      SendMessageTimeoutA(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                          &length);
      SendMessageTimeoutA(control, EM_POSFROMCHAR, length > 0 ? length - 1 : 0, 0, SMTO_ABORTIFHUNG,
                          kMessageTimeoutMs, &position);
      RECT client;
      GetClientRect(control, &client);
      y = static_cast<short>(HIWORD(position));
      return position != static_cast<DWORD_PTR>(-1) && y >= 0 && y < client.bottom;
    };
    if (!WaitFor(Seconds(words, 3), [&] { return shown() == wanted; }))
      Fail("the last line of control %s is %s (at y %ld)", words[1].c_str(),
           wanted ? "out of view" : "in view", y);
  } else if (op == "fits") {
    // Every control text of the current window is drawn whole inside its
    // control (labels, buttons, group boxes; edits, lists and shortened
    // path labels hold data and are left out). The system measures each
    // text (DrawText with DT_CALCRECT, word breaks in wrapping labels) in
    // the templates' font, as the dialog manager makes it, against the room
    // the control draws it in.
    DialogFont font;
    std::string problems;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.handle);
    for (HWND child : Children(current)) {
      if (!IsWindowVisible(child)) continue;
      std::string text = TextOf(child);
      if (text.empty()) continue;
      const std::string kind = ClassOf(child);
      const LONG style = GetWindowLongA(child, GWL_STYLE);
      RECT client;
      GetClientRect(child, &client);
      LONG roomWidth = client.right, roomHeight = client.bottom;
      UINT flags = DT_CALCRECT | DT_EXPANDTABS;
      if (lstrcmpiA(kind.c_str(), "Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) {
          roomWidth -= 16;  // the frame's corner and a gap on each side of the text
          flags |= DT_SINGLELINE;
        } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
          roomWidth -= 6;  // the 3-D edge and the focus rectangle
          roomHeight -= 4;
          flags |= DT_SINGLELINE;
        } else {
          continue;
        }
      } else if (lstrcmpiA(kind.c_str(), "Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        if (style & SS_ELLIPSISMASK) continue;  // shortened on purpose
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT)
          flags |= DT_WORDBREAK;
        else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
          flags |= DT_SINGLELINE;
        else
          continue;
        if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
      } else {
        continue;
      }
      RECT need = {0, 0, client.right, 0};
      DrawTextA(dc, text.c_str(), -1, &need, flags);
      const int id = GetDlgCtrlID(child) == 0xFFFF ? -1 : GetDlgCtrlID(child);
      Out("  fits %d \"%s\": %ldx%ld in %ldx%ld\n", id, Shown(text).c_str(), need.right,
          need.bottom, roomWidth, roomHeight);
      if (need.right > roomWidth || need.bottom > roomHeight) {
        char line[256];
        std::snprintf(line, sizeof line, "%scontrol %d needs %ldx%ld, has %ldx%ld",
                      problems.empty() ? "" : "; ", id, need.right, need.bottom, roomWidth,
                      roomHeight);
        problems += line;
      }
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    if (!problems.empty()) Fail("clipped text: %s", problems.c_str());
  } else if (op == "type") {
    Need(words, 3);
    HWND control = Control(words[1]);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(words[2].c_str()),
                             SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored))
      Fail("the text could not be set");
  } else if (op == "click") {
    Need(words, 2);
    HWND button = Control(words[1]);
    if (!IsWindowEnabled(button) || !IsWindowVisible(button))
      Fail("control %s cannot be clicked (disabled or hidden)", words[1].c_str());
    PostMessageA(current, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  } else if (op == "close") {
    // The window's close box.
    PostMessageA(current, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (op == "key") {
    Need(words, 2);
    PostKey(words[1]);
  } else if (op == "shot") {
    Need(words, 2);
    if (!Screenshot(words[1])) Fail("no screenshot");
  } else if (op == "never") {
    // No window with this caption was seen at any point of the run so far.
    // The driver looks at the process's windows whenever it waits, every
    // 20 ms, so a window that stays up for less may go unseen.
    Need(words, 2);
    if (int count = SeenCount(words[1]))
      Fail("%d window(s) \"%s\" were shown", count, words[1].c_str());
  } else if (op == "seen") {
    // So many distinct windows with this caption were seen so far.
    Need(words, 3);
    int count = SeenCount(words[1]);
    if (std::to_string(count) != words[2])
      Fail("%d window(s) \"%s\" were seen, expected %s", count, words[1].c_str(), words[2].c_str());
  } else if (op == "save") {
    // Writes a control's text to a file (in the current folder), for the
    // runner to check.
    Need(words, 3);
    std::string text = ControlText(words[1]);
    FILE* out = std::fopen(words[2].c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size())
      Fail("cannot write %s", words[2].c_str());
    std::fclose(out);
  } else if (op == "print") {
    Need(words, 2);
    Out("  text %s: \"%s\"\n", words[1].c_str(), Shown(ControlText(words[1])).c_str());
  } else if (op == "dump") {
    DumpWindow(current);
  } else {
    Fail("unknown command \"%s\"", op.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* commandFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--shots" && i + 1 < argc)
      shotDir = argv[++i];
    else if (arg == "--shot-script" && i + 1 < argc)
      shotScript = argv[++i];
    else if (arg == "--shot-prefix" && i + 1 < argc)
      shotPrefix = std::string(argv[++i]) + "-";
    else
      commandFile = argv[i];
  }
  if (!commandFile || (!shotDir.empty() && shotScript.empty())) {
    std::fprintf(stderr,
                 "usage: guidrive [--shots UNIXDIR --shot-script UNIXFILE [--shot-prefix NAME]] "
                 "COMMANDFILE\n");
    return 2;
  }
  FILE* in = std::fopen(commandFile, "rb");
  if (!in) {
    std::fprintf(stderr, "guidrive: cannot open %s\n", commandFile);
    return 2;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof(buffer), in)) {
    ++lineNumber;
    lineText = buffer;
    while (!lineText.empty() && (lineText.back() == '\n' || lineText.back() == '\r'))
      lineText.pop_back();
    std::string rest;
    std::vector<std::string> words = Words(lineText, rest);
    if (words.empty() || words[0][0] == '#') continue;
    Run(words, rest);
    Out("ok: %s\n", lineText.c_str());
  }
  std::fclose(in);
  if (process && !ProcessEnded()) {
    Out("guidrive: the commands ended while the process still runs\n");
    lineText = "(end of commands)";
    Fail("the process is still running; end every case with \"exit CODE\"");
  }
  Out("guidrive: all commands passed\n");
  return 0;
}
