/*
 * Shows an HTML page through a browser control embedded in a child window, with plain text in the
 * dialog's text control as the fallback. Show creates the window, whose WM_CREATE embeds the
 * browser and loads the page, all before CreateWindowExA returns; Show then reads loaded to decide
 * on the fallback. BrowserSite is the OLE container side: it holds the control, while the view
 * holds a reference to the site and one to the control's browser interface. WM_DESTROY gives these
 * back, so the window has to go before the view does.
 */
#include "ui/HtmlView.hpp"

#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/Platform.hpp"
#include "ui/HtmlText.hpp"
#include "ui/WindowState.hpp"

namespace voksfx {

// The client site of the browser control: the container interfaces the
// control asks for while it is activated in place in the view window.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch {
 public:
  explicit BrowserSite(HWND host) : hostWindow(host) {}

  // IUnknown, shared by all four interfaces.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // IUnknown is inherited through four bases, so it is answered with the same base as
    // IOleClientSite: COM compares IUnknown pointers to tell objects apart. The casts matter, as
    // each interface has its own address inside the object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceFrame)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refCount; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is a plain integer, so the site has to be used on one thread. After CloseControl
    // the control pointer is null and is not released a second time here.
    if (--refCount == 0) {
      if (control != nullptr) control->Release();
      delete this;
      return 0;
    }
    return refCount;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, shared by the in-place site and the frame.
  STDMETHODIMP GetWindow(HWND* window) override {
    if (window == nullptr || !IsWindow(hostWindow)) return S_FALSE;
    *window = hostWindow;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out is this same object, and the control releases it when done.
    AddRef();
    *document = nullptr;
    RECT client = {};
    ::GetClientRect(hostWindow, &client);
    // Position and clip are relative to the host window, so they start at 0, 0 and cover its whole
    // client area.
    SetRect(position, 0, 0, client.right - client.left, client.bottom - client.top);
    *clip = *position;
    info->cb = 20;
    info->fMDIApp = FALSE;
    info->hwndFrame = hostWindow;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  // Accepted but ignored: the control's rectangle is set through SetBounds alone.
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch: no ambient properties are offered.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; i++) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // The plain operations the view uses.
  void SetHostWindow(HWND window) { hostWindow = window; }

  // Creates the control and introduces the site to it. On failure control stays null, and the
  // other operations then do nothing. The site is set before InitNew so that the control can
  // already query its container while it initializes.
  void CreateControl(const wchar_t* progId) {
    CLSID id;
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(progId), &id))) return;
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&control))))
      control = nullptr;
    if (control == nullptr) return;
    IOleObject* object = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
      object->SetClientSite(this);
      object->Release();
    }
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(
            control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      persist->Release();
    }
  }

  // Runs the in-place verbs with the rectangle from the last SetBounds. When called from WM_CREATE
  // that rectangle is still empty; the WM_SIZE that follows gives the control its real size.
  void Activate(bool show) {
    IOleObject* object = Object();
    if (object == nullptr) return;
    if (show) {
      object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, hostWindow, &bounds);
      object->DoVerb(OLEIVERB_SHOW, nullptr, this, 0, hostWindow, &bounds);
    } else {
      object->DoVerb(OLEIVERB_HIDE, nullptr, this, 0, hostWindow, nullptr);
    }
    object->Release();
  }

  void UiActivate(bool yes) {
    if (!yes) return;
    IOleObject* object = Object();
    if (object == nullptr) return;
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, this, 0, hostWindow, &bounds);
    object->Release();
  }

  void SetBounds(int left, int top, int right, int bottom) {
    SetRect(&bounds, left, top, right, bottom);
    IOleInPlaceObject* inPlace = InPlaceObject();
    if (inPlace == nullptr) return;
    inPlace->SetObjectRects(&bounds, &bounds);
    inPlace->Release();
  }

  // The caller gets a reference of its own and must release it; null when no control was created.
  IUnknown* GetControl() {
    if (control != nullptr) control->AddRef();
    return control;
  }

  // The control and the site refer to each other, so the site pointer has to be taken back here;
  // otherwise neither count could reach zero. The interfaces are queried from control, which is
  // therefore released last.
  void CloseControl() {
    if (IOleObject* object = Object()) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    if (IOleInPlaceObject* inPlace = InPlaceObject()) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    if (control != nullptr) control->Release();
    control = nullptr;
  }

 private:
  // Private, so that the site can be deleted only by its own Release.
  ~BrowserSite() = default;

  // Returns a new reference that the caller releases, or null without a control or without that
  // interface.
  IOleObject* Object() {
    IOleObject* object = nullptr;
    if (control == nullptr ||
        FAILED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))))
      return nullptr;
    return object;
  }
  IOleInPlaceObject* InPlaceObject() {
    IOleInPlaceObject* inPlace = nullptr;
    if (control == nullptr ||
        FAILED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))))
      return nullptr;
    return inPlace;
  }

  // The first reference belongs to the creator, HtmlView, which gives it back in WM_DESTROY.
  ULONG refCount = 1;
  HWND hostWindow;
  IUnknown* control = nullptr;
  RECT bounds = {0, 0, 0, 0};
};

namespace {

const char ViewClassName[] = "VokHtmlClassName";
constexpr DWORD DocumentWaitMs = 10000;

// Waits until the browser offers a document, then loads the stream into it. Navigation runs
// asynchronously, so the document may be missing at first; PumpOneMessage runs between the tries.
// False means no document in time, no stream interface, or a failed load.
bool PutPageInDocument(IWebBrowser2* browser, IStream* stream) {
  IDispatch* document = nullptr;
  const DWORD start = GetTickCount();
  for (;;) {
    if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) break;
    document = nullptr;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
    // gives 0x200, that is 512 ms.
    if (GetTickCount() - start > DocumentWaitMs) break;
    PumpOneMessage();
  }
  if (document == nullptr) return false;
  bool loaded = false;
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(
          document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    loaded = SUCCEEDED(persist->Load(stream));
    persist->Release();
  }
  document->Release();
  return loaded;
}

// The 95 family before build 1998 has no UTF-8 conversion.
bool UseUtf8() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // An unreadable version counts as a system with UTF-8.
  if (!GetVersionExA(&version)) return true;
  // On the 95 family the high word of the build number repeats the version, hence the mask:
  // 0x040A07CE gives 0x07CE = 1998, which passes, while 0x04000457 gives 1111, which does not.
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           (version.dwBuildNumber & 0xFFFF) < 1998);
}

}  // namespace

// Only balances the OleInitialize of Show, on the same thread. The window's user data points to
// this object, so the window must already be destroyed.
HtmlView::~HtmlView() {
  if (oleStarted) OleUninitialize();
}

LRESULT CALLBACK HtmlView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE has stored the pointer passed to CreateWindowExA, so the cases below
  // check it.
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CREATE:
      if (view != nullptr) view->EmbedBrowser(window);
      break;
    case WM_SIZE:
      if (view != nullptr && view->site != nullptr)
        view->site->SetBounds(0, 0, LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DESTROY:
      if (view == nullptr) break;
      // Also destroyed with its dialog: the view must not keep the handle.
      if (view->window == window) view->window = nullptr;
      // The browser interface belongs to the control and is released before the control is closed.
      // Clearing both pointers lets a later Show start afresh and makes a late WM_SIZE harmless.
      if (view->browser != nullptr) view->browser->Release();
      view->browser = nullptr;
      if (view->site != nullptr) {
        view->site->CloseControl();
        view->site->Release();
        view->site = nullptr;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlView::EmbedBrowser(HWND host) {
  const int nt = NtMajorVersion();
  // Leaving here keeps browser null and loaded false, which sends Show to its fallback.
  if (nt >= 1 && nt <= 4) return;  // NT 4 and earlier: the text control shows it
  window = host;
  site = new (std::nothrow) BrowserSite(host);
  if (site == nullptr) return;
  site->SetHostWindow(host);
  site->CreateControl(L"Shell.Explorer");
  site->Activate(true);
  site->UiActivate(true);
  if (IUnknown* control = site->GetControl()) {
    if (SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) &&
        browser != nullptr) {
      // Set before LoadPage navigates, so that the navigation already runs offline.
      browser->put_Offline(VARIANT_TRUE);
    } else {
      browser = nullptr;
    }
    control->Release();
  }
  // text is the pointer Show has set for the duration of CreateWindowExA.
  LoadPage(text);
}

// Loads the page from memory: a blank page first makes the browser create an HTML document, then
// the assembled bytes are streamed into it. Any early return leaves loaded false.
void HtmlView::LoadPage(const char* page) {
  if (browser == nullptr) return;
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  const size_t size = HtmlBufferSize(std::strlen(page));
  // CreateStreamOnHGlobal needs a movable block. The stream is as long as the block, not the page,
  // so the rest must be zero.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block == nullptr) return;
  char* bytes = static_cast<char*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    return;
  }
  const bool utf8 = UseUtf8();
  std::unique_ptr<char[]> assembled(new (std::nothrow) char[size]);
  if (assembled == nullptr) {
    GlobalUnlock(block);
    GlobalFree(block);
    return;
  }
  long charset = -1;
  AssembleHtmlPage(page, utf8, assembled.get(), size, &charset);
  bool converted = false;
  if (utf8) {
    // System code page -> 16-bit -> UTF-8 behind a byte-order mark.
    const int wideCount = MultiByteToWideChar(CP_ACP, 0, assembled.get(), -1, nullptr, 0);
    std::unique_ptr<wchar_t[]> wide(wideCount > 0 ? new (std::nothrow) wchar_t[wideCount]
                                                  : nullptr);
    // The length -1 includes the terminating zero in both conversions. Three bytes are kept free
    // in front for the mark; a result that does not fit returns 0 and leads to the fallback below.
    if (wide != nullptr &&
        MultiByteToWideChar(CP_ACP, 0, assembled.get(), -1, wide.get(), wideCount) > 0 &&
        WideCharToMultiByte(CP_UTF8, 0, wide.get(), -1, bytes + 3, static_cast<int>(size) - 3,
                            nullptr, nullptr) > 0) {
      bytes[0] = '\xEF';
      bytes[1] = '\xBB';
      bytes[2] = '\xBF';
      converted = true;
    }
  }
  if (!converted) {
    // The page stays in the system code page; a spoiled declaration lets
    // the browser use its default.
    if (charset >= 0) assembled[charset] = '_';
    // A failed conversion may have left part of its output, so the block is cleared first; the
    // zeros also end the copied page.
    std::memset(bytes, 0, size);
    std::memcpy(bytes, assembled.get(), std::strlen(assembled.get()));
  }
  GlobalUnlock(block);

  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it with its last reference. Only when no
  // stream was made is it freed here.
  if (SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    loaded = PutPageInDocument(browser, stream);
    stream->Release();
  } else {
    GlobalFree(block);
  }
}

void HtmlView::Show(HINSTANCE module, HWND textControl, const char* shown) {
  // Each successful OleInitialize needs one OleUninitialize, so it is done once per view; after a
  // failure the next Show tries again.
  if (!oleStarted) {
    oleStarted = SUCCEEDED(OleInitialize(nullptr));
    InitCommonControls();
  }
  instance = module;
  loaded = false;
  ShowWindow(textControl, SW_HIDE);
  WNDCLASSA viewClass = {};
  viewClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  viewClass.lpfnWndProc = WindowProc;
  viewClass.hInstance = module;
  viewClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  viewClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  viewClass.lpszClassName = ViewClassName;
  RegisterClassA(&viewClass);  // fails harmlessly when already registered
  text = shown;

  HWND parent = GetParent(textControl);
  RECT r;
  // The control's screen rectangle is turned into parent coordinates, as a child window is placed
  // in those; the 2 stands for the rectangle's two corners.
  GetWindowRect(textControl, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  // The old window goes first: its WM_DESTROY clears site and browser, which EmbedBrowser then
  // fills again.
  CloseWindow();

  // One pixel is left free on both sides: a control from x = 10 to 210 gives a window at 11 with
  // width 198.
  HWND created =
      CreateWindowExA(0, ViewClassName, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                      r.bottom - r.top, parent, nullptr, module, this);
  if (created != nullptr) {
    // Also needed when EmbedBrowser returned before setting window, so that CloseWindow can find
    // it.
    window = created;
    ShowWindow(created, SW_SHOW);
    UpdateWindow(created);
  }
  // The caller may free its text after Show, so the pointer is not kept.
  text = nullptr;

  if (!loaded) {
    CloseWindow();
    ShowWindow(textControl, SW_SHOW);
    // Works on a copy because PlainTextToHtml converts in place and needs the larger buffer. Plain
    // text is made into HTML first, so both kinds take the same way through HtmlToPlainText. When
    // memory runs out, the control keeps its former text.
    const size_t length = std::strlen(shown);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[HtmlBufferSize(length)]);
    if (copy == nullptr) return;
    std::memcpy(copy.get(), shown, length + 1);
    if (!LooksLikeHtml(copy.get())) PlainTextToHtml(copy.get());
    std::unique_ptr<char[]> plain(HtmlToPlainText(copy.get()));
    if (plain != nullptr) SetWindowTextA(textControl, plain.get());
  }
}

// Inside the class this name hides the Win32 function CloseWindow, which only minimizes.
// DestroyWindow sends WM_DESTROY before it returns, so the browser and site are released by then.
void HtmlView::CloseWindow() {
  if (window != nullptr) DestroyWindow(window);
  window = nullptr;
}

}  // namespace voksfx
