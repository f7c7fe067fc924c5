// The Win32 + WebView2 window shell.
#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <WebView2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "assets.hpp"
#include "config.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"
#include "commands.hpp"
#include "shell/bridge_script.hpp"
#include "shell/shell.hpp"
#include "protocol.hpp"
#include "startup.hpp"
#include "watch.hpp"
#include "workers.hpp"

namespace vesk::win32 {

namespace {

using platform::win32::toUtf8;
using platform::win32::toWide;

// The main window is registered under this class name, and handToRunningInstance finds a running
// instance by the same name, so both places must keep using this constant.
constexpr wchar_t kWindowClass[] = L"Vesk.Workbench.Main";
// serve() answers requests under this origin, and the navigation lock and onWebMessage accept only
// addresses that isOwnOrigin matches against it.
constexpr wchar_t kOrigin[] = L"https://app.vesk.invalid";
// onHandOff accepts a WM_COPYDATA only when its dwData carries this tag, and handToRunningInstance
// sets it on every hand-off it sends.
constexpr ULONG_PTR kHandOffTag = 0x5645534B;  // "VESK"
constexpr UINT kDestroyMessage = WM_APP + 1;   // the close guard's "discard" answer
// Each call to later() posts one of these messages, and each message runs one queued item, so
// items run first in, first out.
constexpr UINT kLaterMessage = WM_APP + 2;     // run the next queued piece of work
constexpr wchar_t kMissingRuntimeTitle[] = L"Vesk";
constexpr wchar_t kMissingRuntimeText[] =
    L"找不到 Microsoft Edge WebView2 运行时，Vesk 无法启动。\n\n"
    L"请先安装 WebView2 运行时（https://go.microsoft.com/fwlink/p/?LinkId=2124703），再打开 Vesk。";

// A COM reference released at the end of its scope.
template <class T>
class Com {
 public:
  Com() = default;
  // A copy adds its own reference, so every Com releases exactly the one reference it holds.
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  // The parameter is taken by value, so the swap hands the old pointer to `o`, which releases it
  // on return; assigning a Com to itself also works this way.
  Com& operator=(Com o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // Releases any pointer already held before handing out the slot, so an out-parameter call cannot
  // leak it. The caller then writes a pointer whose reference this Com owns, which is how
  // `*c.put() = new ...` takes over a fresh object.
  T** put() {
    *this = Com();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }
  // Adds a reference of its own, so the caller keeps its reference; this suits pointers borrowed
  // from callback arguments, such as the environment and the controller.
  static Com adopt(T* p) {
    if (p) p->AddRef();
    Com c;
    c.p_ = p;
    return c;
  }

 private:
  T* p_ = nullptr;
};

// A WebView2 callback object around a function.
template <class Interface, const IID& Iid, class... Args>
class Callback final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}
  // The counter is atomic, so AddRef and Release calls from different threads cannot race on it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is read into `n` before the object may be deleted, so the returned value never
  // touches freed memory.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // Only IUnknown and the handler's own interface are answered; any other request gets a null
  // pointer and E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Forwards the arguments to the stored function, whose HRESULT goes back to the caller of the
  // handler.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  // Starts at one: the reference owned by whoever called `new`, which callback() hands to a Com.
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> f_;
};

// Because of type_identity_t, Args cannot be deduced from the lambda; they come from the explicit
// template arguments, and the lambda then converts to std::function. The returned Com owns the
// first reference, so a callee given `.get()` of this temporary must AddRef if it keeps the
// handler.
template <class Interface, const IID& Iid, class... Args>
Com<Interface> callback(std::type_identity_t<std::function<HRESULT(Args...)>> f) {
  Com<Interface> c;
  *c.put() = new Callback<Interface, Iid, Args...>(std::move(f));
  return c;
}

// RGB packs the channels into COLORREF order. For example, r=0x12, g=0x34, b=0x56 gives
// 0x00563412.
DWORD colorref(shell::Rgb c) { return RGB(c.r, c.g, c.b); }

// Takes ownership of a CoTaskMem string: it copies the text, then frees the original; a null
// pointer yields an empty string.
std::wstring takeString(LPWSTR s) {
  std::wstring out = s ? s : L"";
  if (s) ::CoTaskMemFree(s);
  return out;
}

// Where the web view keeps its profile (local storage): per user, kept.
std::wstring userDataFolder() {
  wchar_t buf[MAX_PATH];
  // The return value is the length without the terminator when the value fits, 0 when the variable
  // is unset, and the needed size when the buffer is too small; the last two cases fall back to
  // ".".
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH);
  std::wstring base = n > 0 && n < MAX_PATH ? std::wstring(buf, n) : L".";
  return base + L"\\Vesk\\WebView2";
}

std::wstring exeFolder() {
  // Cuts at the last slash or backslash: C:\Apps\Vesk\vesk.exe gives C:\Apps\Vesk. With no known
  // path or no separator, the result is ".".
  auto exe = platform::executablePath();
  std::wstring path = exe ? toWide(*exe) : L"";
  const auto sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? L"." : path.substr(0, sep);
}

// The window rectangle whose client area is `width` x `height` logical pixels.
RECT windowRectFor(int width, int height, UINT dpi) {
  // Scales logical pixels to the DPI with MulDiv (1200 at 144 dpi gives 1800). It then grows the
  // rectangle by the frame and caption, using the same style, no menu and no extended style that
  // CreateWindowExW uses.
  RECT r{0, 0, ::MulDiv(width, static_cast<int>(dpi), 96), ::MulDiv(height, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return r;
}

class App;
// run() sets this before the window is created and clears it after the message loop. While it is
// null, windowProc passes every message to DefWindowProcW.
App* g_app = nullptr;  // the one window's owner, for the window procedure

class App final : public shell::Window {
 public:
  // `host_` is built before `workers_` and `watches_`, which are declared after it, so their
  // pointers can only be filled in the body.
  App(vesk::PendingFile& pending, vesk::DirtyFlag& dirty, const Dispatcher& dispatcher)
      : pending_(pending), dirty_(dirty), dispatcher_(dispatcher), host_{pending, dirty, this} {
    host_.workers = workers_.get();
    host_.watches = &watches_;
  }

  ~App() override {
    // This runs before any member is destroyed, so the workers stop ahead of watches_ and the
    // other members.
    workers_.reset();  // its threads stop before anything they answer through goes
    if (loader_) ::FreeLibrary(loader_);
    if (icon_) ::DestroyIcon(icon_);
  }

  bool createWindow() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    icon_ = smallIcon();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &App::windowProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = icon_;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&wc)) return false;
    // The sizes are the page's (client area), in logical pixels.
    const UINT dpi = ::GetDpiForSystem();
    const auto& w = config::kMainWindow;
    const RECT frame = windowRectFor(w.width, w.height, dpi);
    const std::wstring title = toWide(w.title);
    // The width and height passed here are those of the whole frame, so the client area comes out
    // at the configured logical size.
    hwnd_ = ::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!hwnd_) return false;
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
    return true;
  }

  // Starts the web view; false when the runtime (or its loader) is missing.
  bool startWebView() {
    const std::wstring loaderPath = exeFolder() + L"\\WebView2Loader.dll";
    // The loader is loaded by full path from the executable's folder.
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the loader's own dependencies resolve from that folder
    // first.
    loader_ = ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader_) return false;
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    // The entry point is looked up by name at run time, so no import library is needed; if the
    // export is missing, the method returns false.
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return false;
    // The start has two asynchronous stages: the environment is created, its handler creates the
    // controller, and the controller's handler calls onController. A failure at either stage goes
    // to failStart.
    auto done =
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                 IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            [this](HRESULT hr, ICoreWebView2Environment* env) {
              if (FAILED(hr) || !env) return failStart();
              env_ = Com<ICoreWebView2Environment>::adopt(env);
              return env->CreateCoreWebView2Controller(
                  hwnd_,
                  callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>([this](HRESULT result, ICoreWebView2Controller* controller) {
                    if (FAILED(result) || !controller) return failStart();
                    return onController(controller);
                  }).get());
            });
    const std::wstring profile = userDataFolder();
    // The HRESULT covers only the start of the call; later failures arrive through `done`. A null
    // browser folder selects the installed runtime, and `profile` becomes the user data folder.
    return SUCCEEDED(create(nullptr, profile.c_str(), nullptr, done.get()));
  }

  // The missing-runtime message, then a failed start.
  HRESULT failStart() {
    // The message stands alone; the window stays (hidden) until it is
    // answered, so a second launch still finds this instance.
    if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
    // The modal box blocks this thread until it is answered.
    showMissingRuntime();
    // run() reads this flag after the loop and returns status 1.
    startFailed_ = true;
    // Destroying the window leads to WM_DESTROY, which posts the quit message that ends run()'s
    // loop.
    if (hwnd_) ::DestroyWindow(hwnd_);
    // Returns S_OK so the WebView2 handler that called this reports success.
    return S_OK;
  }

  static void showMissingRuntime() {
    ::MessageBoxW(nullptr, kMissingRuntimeText, kMissingRuntimeTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }

  bool startFailed() const { return startFailed_; }
  HWND hwnd() const { return hwnd_; }

  // --- shell::Window ---------------------------------------------------------

  std::optional<std::string> setCaptionColor(shell::Rgb background, shell::Rgb foreground) override {
    // A string reports an error and nullopt reports success; the DWM results are not checked.
    if (!hwnd_) return "no window";
    // Before Windows 11 these attributes are unknown; the title bar keeps
    // the system's colours and that is fine.
    const DWORD caption = colorref(background), text = colorref(foreground), border = caption;
    ::DwmSetWindowAttribute(hwnd_, 35, &caption, sizeof caption);  // DWMWA_CAPTION_COLOR
    ::DwmSetWindowAttribute(hwnd_, 36, &text, sizeof text);        // DWMWA_TEXT_COLOR
    ::DwmSetWindowAttribute(hwnd_, 34, &border, sizeof border);    // DWMWA_BORDER_COLOR
    return std::nullopt;
  }

  void openDialog(const shell::OpenDialogOptions& options,
                  std::function<void(std::vector<std::string>)> done) override {
    // Shown from the message loop, not inside the web view's own event.
    later([this, options, done = std::move(done)] { done(chooseFiles(options)); });
  }

  std::vector<std::string> chooseFiles(const shell::OpenDialogOptions& options) {
    std::vector<std::string> chosen;
    Com<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.put())))) {
      return chosen;
    }
    FILEOPENDIALOGOPTIONS flags = 0;
    // The dialog's default options are read first, and the flags below are added to them.
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    if (options.directory) flags |= FOS_PICKFOLDERS;
    if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(flags);
    std::vector<std::wstring> names, patterns;
    for (const auto& f : options.filters) {
      std::wstring pattern;
      // Builds patterns such as {"md","txt"} into "*.md;*.txt"; a filter with no extensions
      // becomes "*.*".
      for (const auto& ext : f.extensions) pattern += (pattern.empty() ? L"*." : L";*.") + toWide(ext);
      names.push_back(toWide(f.name));
      patterns.push_back(pattern.empty() ? L"*.*" : pattern);
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    // `specs` is built only after both vectors are complete, so growing them cannot move the
    // strings that c_str() points into. Those strings stay alive until the function returns.
    for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
    // File-type filters are not set when picking folders.
    if (!options.directory && !specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // Show returns a failure code for a cancel as well, so any failure here is treated like a
    // cancel.
    if (FAILED(dialog->Show(hwnd_))) return chosen;  // cancelled
    Com<IShellItemArray> items;
    if (FAILED(dialog->GetResults(items.put()))) return chosen;
    DWORD count = 0;
    items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      Com<IShellItem> item;
      LPWSTR path = nullptr;
      // An item that fails either step is skipped, so the result can be shorter than `count`.
      if (SUCCEEDED(items->GetItemAt(i, item.put())) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen.push_back(toUtf8(takeString(path)));
      }
    }
    return chosen;
  }

  void openUrl(const std::string& url) override {
    ::ShellExecuteW(hwnd_, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void emit(const std::string& event, const std::string& payloadJson) override {
    if (!view_) return;
    // Parsing with exceptions off yields a discarded value for invalid JSON, and such an event is
    // dropped. For example, emit("x", "[1]") posts {"event":"x","payload":[1]}.
    Json payload = Json::parse(payloadJson, nullptr, false);
    if (payload.is_discarded()) return;
    post(Json{{"event", event}, {"payload", payload}});
  }

  // --- Window messages ------------------------------------------------------

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_app) {
      if (auto handled = g_app->onMessage(hwnd, msg, wp, lp)) return *handled;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }

 private:
  // Returning nullopt lets windowProc pass the message on to DefWindowProcW.
  std::optional<LRESULT> onMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_GETMINMAXINFO: {
        // The minimum tracking size is the configured minimum client size, scaled to the window's
        // current DPI and grown by the frame.
        const RECT r =
            windowRectFor(config::kMainWindow.minWidth, config::kMainWindow.minHeight, ::GetDpiForWindow(hwnd));
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* r = reinterpret_cast<const RECT*>(lp);
        ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        // This keeps the web view's bounds equal to the client area; before the controller exists,
        // fitView does nothing.
        fitView();
        return 0;
      case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE) watches_.windowFocused();
        // Returns nullopt so default activation, which includes setting focus, still happens.
        return std::nullopt;
      case WM_COPYDATA:
        // The TRUE or FALSE returned here reaches the sender, and handToRunningInstance checks for
        // TRUE.
        return onHandOff(reinterpret_cast<const COPYDATASTRUCT*>(lp)) ? TRUE : FALSE;
      case WM_CLOSE:
        // When the answer is Ask, the window stays up, and only a later kDestroyMessage from the
        // dialog thread closes it.
        if (onCloseRequest(dirty_) == CloseAction::Ask) {
          askBeforeClosing();
          return 0;
        }
        ::DestroyWindow(hwnd);
        return 0;
      case kDestroyMessage:
        ::DestroyWindow(hwnd);
        return 0;
      case kLaterMessage:
        runLater();
        return 0;
      case WM_DESTROY:
        dropLater();  // what still waits answers as cancelled
        // Queued work is dropped before the controller closes. PostQuitMessage then ends run()'s
        // loop.
        if (controller_) controller_->Close();
        ::PostQuitMessage(0);
        return 0;
      default:
        return std::nullopt;
    }
  }

  // A second launch: {"args": [...], "cwd": "..."} as UTF-8 JSON.
  bool onHandOff(const COPYDATASTRUCT* data) {
    if (!data || data->dwData != kHandOffTag || !data->lpData) return false;
    // lpData is not null-terminated, so the length comes from cbData. Parsing with exceptions off
    // yields a discarded value on bad input.
    const Json msg = Json::parse(std::string(static_cast<const char*>(data->lpData), data->cbData), nullptr, false);
    // The "cwd" member is not read here, and non-string entries in "args" are skipped. For
    // example, {"args":["vesk","a.md",3]} gives argv ["vesk","a.md"].
    if (msg.is_discarded() || !msg.contains("args") || !msg["args"].is_array()) return false;
    std::vector<std::string> argv;
    for (const auto& a : msg["args"]) {
      if (a.is_string()) argv.push_back(a.get<std::string>());
    }
    // A minimised window stays minimised; otherwise it comes forward.
    if (!::IsIconic(hwnd_)) ::SetForegroundWindow(hwnd_);
    handOff(argv, pending_,
            [this](const std::string& path) { emit(std::string(protocol::kOpenMdFileEvent), Json(path).dump()); });
    return true;
  }

  void askBeforeClosing() {
    // The dialog runs its own message loop on a short-lived thread, so the
    // window stays responsive; only "discard" comes back, as a message.
    const HWND window = hwnd_;
    // The thread captures only a copy of the HWND, not `this`. The dialog has no owner window, so
    // the main window keeps running.
    std::thread([window] {
      const std::wstring message = toWide(kCloseGuardMessage), title = toWide(kCloseGuardTitle);
      const std::wstring discard = toWide(kCloseGuardDiscard), keep = toWide(kCloseGuardKeep);
      const TASKDIALOG_BUTTON buttons[] = {{IDYES, discard.c_str()}, {IDNO, keep.c_str()}};
      TASKDIALOGCONFIG config{};
      config.cbSize = sizeof config;
      config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
      config.pszWindowTitle = title.c_str();
      config.pszMainIcon = TD_WARNING_ICON;
      config.pszContent = message.c_str();
      config.cButtons = 2;
      config.pButtons = buttons;
      config.nDefaultButton = IDNO;
      // Starting at IDNO means a failed dialog keeps the window; cancelling gives IDCANCEL, which
      // also keeps it.
      int answer = IDNO;
      if (SUCCEEDED(::TaskDialogIndirect(&config, &answer, nullptr, nullptr)) && answer == IDYES) {
        ::PostMessageW(window, kDestroyMessage, 0, 0);
      }
    }).detach();
  }

  void fitView() {
    if (!controller_ || !hwnd_) return;
    RECT r;
    ::GetClientRect(hwnd_, &r);
    controller_->put_Bounds(r);
  }

  // Settings, handlers and the bridge script are all installed before Navigate, so the start page
  // is served by serve(), checked by the lock and able to use the bridge.
  HRESULT onController(ICoreWebView2Controller* controller) {
    controller_ = Com<ICoreWebView2Controller>::adopt(controller);
    // get_CoreWebView2 writes a referenced pointer into view_; without a view, the start fails.
    if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) return failStart();
    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put()))) {
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      // Host objects are off and web messages are on, so the web message channel is the page's
      // only route to the host.
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
    }
    // Dropped files are taken by the window, never opened by the page.
    Com<ICoreWebView2Controller4> controller4;
    // If the runtime does not provide this interface, external drop keeps its default.
    if (SUCCEEDED(
            controller->QueryInterface(IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.put())))) {
      controller4->put_AllowExternalDrop(FALSE);
    }
    fitView();

    const std::wstring filter = std::wstring(kOrigin) + L"/*";
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // One token is reused for every registration, because no handler is ever removed.
    EventRegistrationToken token{};
    view_->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
                 ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
            .get(),
        &token);
    // The origin lock: the page never leaves its own origin.
    view_->add_NavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                 ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              // Any navigation whose address is outside the origin is cancelled, including other
              // schemes.
              if (!isOwnOrigin(takeString(uri))) args->put_Cancel(TRUE);
              return S_OK;
            })
            .get(),
        &token);
    view_->add_NewWindowRequested(
        callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                 ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              // Marking the request handled without supplying a window means no new window opens.
              args->put_Handled(TRUE);
              return S_OK;
            })
            .get(),
        &token);
    view_->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                 ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return onWebMessage(args); })
            .get(),
        &token);
    // The bridge script is added for every new document; the completion result is ignored.
    const std::wstring bridge = toWide(shell::bridgeScript(shell::kWebView2Transport));
    view_->AddScriptToExecuteOnDocumentCreated(
        bridge.c_str(),
        callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                 IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>([](HRESULT,
                                                                                                            LPCWSTR) {
          return S_OK;
        }).get());
    const std::wstring start = std::wstring(kOrigin) + L"/" + toWide(config::kMainWindow.content);
    view_->Navigate(start.c_str());
    return S_OK;
  }

  static bool isOwnOrigin(const std::wstring& uri) {
    const std::wstring origin = kOrigin;
    return uri.compare(0, origin.size(), origin) == 0 && (uri.size() == origin.size() || uri[origin.size()] == L'/');
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    // Returning without setting a response leaves the request to the runtime.
    if (FAILED(args->get_Request(request.put()))) return S_OK;
    LPWSTR rawUri = nullptr;
    request->get_Uri(&rawUri);
    const std::wstring uri = takeString(rawUri);
    if (!isOwnOrigin(uri)) return S_OK;
    std::string path = toUtf8(uri.substr(wcslen(kOrigin)));
    path = path.substr(0, path.find_first_of("?#"));
    // Images from the open folder are tried first; any other path goes to the embedded assets.
    if (auto image = serveFolderImage(path, host_.openFolder)) return respond(args, *image);
    const ServedAsset asset = assets_.serve(path);
    // no-store makes every load ask serve() again. The CSP header is added only for assets marked
    // withCsp.
    std::wstring headers = L"Content-Type: " + toWide(asset.contentType) + L"\r\nCache-Control: no-store";
    if (asset.withCsp) headers += L"\r\nContent-Security-Policy: " + toWide(config::kContentSecurityPolicy);
    Com<IStream> body;
    *body.put() =
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset.body.data()), static_cast<UINT>(asset.body.size()));
    Com<ICoreWebView2WebResourceResponse> response;
    // Assets are always answered with status 200.
    if (SUCCEEDED(env_->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(), response.put()))) {
      args->put_Response(response.get());
    }
    return S_OK;
  }

  // A picture of the open folder, or 404.
  HRESULT respond(ICoreWebView2WebResourceRequestedEventArgs* args, const ServedImage& image) {
    std::wstring headers = L"Cache-Control: no-store";
    // Only a 200 response carries a Content-Type. Every other status is reported with the reason
    // "Not Found".
    if (image.status == 200) headers = L"Content-Type: " + toWide(image.contentType) + L"\r\n" + headers;
    Com<IStream> body;
    *body.put() =
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(image.body.data()), static_cast<UINT>(image.body.size()));
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(env_->CreateWebResourceResponse(body.get(), image.status, image.status == 200 ? L"OK" : L"Not Found",
                                                  headers.c_str(), response.put()))) {
      args->put_Response(response.get());
    }
    return S_OK;
  }

  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR rawSource = nullptr;
    args->get_Source(&rawSource);
    if (!isOwnOrigin(takeString(rawSource))) return S_OK;  // only the page's own origin may call
    LPWSTR rawText = nullptr;
    // A message that was not posted as a string fails this call and is ignored.
    if (FAILED(args->TryGetWebMessageAsString(&rawText))) return S_OK;
    // Answered now or, for a dialog or a command on the workers, later; the
    // request's "id" comes back with the answer.
    dispatcher_.handle(toUtf8(takeString(rawText)), host_, [this](const std::string& answer) {
      // The answer may come later, so it is posted only if the view still exists.
      if (view_) view_->PostWebMessageAsJson(toWide(answer).c_str());
    });
    return S_OK;
  }

  // Runs `work` from the message loop, after the current event. Any thread
  // may call it (the workers answer through it).
  void later(std::function<void()> work) {
    std::lock_guard lock(laterMutex_);
    queued_.push_back(std::move(work));
    // Push and post happen under the same lock, so if there is no window or the post fails,
    // pop_back removes exactly the item just added, and that work never runs.
    if (!hwnd_ || !::PostMessageW(hwnd_, kLaterMessage, 0, 0)) queued_.pop_back();
  }

  // The item is taken under the lock but run outside it, so the work can call later() again
  // without deadlocking.
  void runLater() {
    std::function<void()> work;
    {
      std::lock_guard lock(laterMutex_);
      if (queued_.empty()) return;
      work = std::move(queued_.front());
      queued_.pop_front();
    }
    work();
  }

  // The queue is swapped out under the lock; the dropped items are destroyed when the function
  // returns, after the lock is released.
  void dropLater() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(laterMutex_);
      dropped.swap(queued_);
    }
  }

  void post(const Json& message) {
    if (!view_) return;
    // The error handler `replace` substitutes invalid UTF-8 instead of throwing; an indent of -1
    // gives compact output.
    const std::wstring json = toWide(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    view_->PostWebMessageAsJson(json.c_str());
  }

  // The title bar's size from the program's own icon group.
  static HICON smallIcon() {
    // The icon is loaded at the system's small-icon size for the title bar; the destructor frees
    // it.
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  }

  vesk::PendingFile& pending_;
  vesk::DirtyFlag& dirty_;
  const Dispatcher& dispatcher_;
  HostContext host_;
  AssetStore assets_;
  HWND hwnd_ = nullptr;
  HMODULE loader_ = nullptr;
  HICON icon_ = nullptr;
  bool startFailed_ = false;
  Com<ICoreWebView2Environment> env_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  std::mutex laterMutex_;
  std::deque<std::function<void()>> queued_;  // guarded by laterMutex_
  // Workers answer through later(), so their results run on the message-loop thread.
  std::unique_ptr<Workers> workers_ =
      std::make_unique<Workers>([this](std::function<void()> f) { later(std::move(f)); });
  // Last, so that its threads stop first.
  watch::Watches watches_{[this](const std::string& event, const std::string& payload) { emit(event, payload); },
                          [this](std::function<void()> f) { later(std::move(f)); }};
};

// Hands this launch over to a running instance. False when none answers.
bool handToRunningInstance(const std::vector<std::string>& argv) {
  // If GetCurrentDirectoryW fails, "cwd" stays empty.
  wchar_t cwd[MAX_PATH * 4] = L"";
  ::GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  const std::string message =
      Json{{"args", argv}, {"cwd", toUtf8(cwd)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The first instance may still be creating its window.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Retries every 100 ms, up to 50 times (about 5 s), until the window class appears. Once a
    // window is found, the result is returned without retrying.
    if (HWND running = ::FindWindowW(kWindowClass, nullptr)) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(running, &pid);
      ::AllowSetForegroundWindow(pid);
      // cbData is the byte length without a terminator, which matches how onHandOff reads it.
      COPYDATASTRUCT data{kHandOffTag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
      DWORD_PTR result = 0;
      // Waits up to 5 s, or gives up early if the receiver hangs; succeeds only when the receiver
      // returned TRUE.
      return ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                                   &result) &&
             result == TRUE;
    }
    ::Sleep(100);
  }
  return false;
}

// Releases the single-instance lock at exit.
struct InstanceLock {
  // The handle is held for the whole run, so the named mutex exists as long as this instance
  // lives.
  HANDLE mutex = nullptr;
  ~InstanceLock() {
    if (mutex) ::CloseHandle(mutex);
  }
};

}  // namespace

}  // namespace vesk::win32

namespace vesk::shell {

using platform::win32::toUtf8;
using platform::win32::toWide;
using win32::handToRunningInstance;
using win32::InstanceLock;

// The wide command line, so that names outside the ANSI code page survive.
std::vector<std::string> commandLine(int, char**) {
  int argc = 0;
  // argc and argv from main are ignored. A failed parse gives a null pointer and an empty result;
  // entry 0 is the program.
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; argv && i < argc; ++i) out.push_back(toUtf8(argv[i]));
  if (argv) ::LocalFree(argv);
  return out;
}

int run(const std::vector<std::string>& argv, const StartOptions&, PendingFile& pending, DirtyFlag& dirty,
        const Dispatcher& dispatcher) {
  // Single instance, keyed by the application identifier, per user session.
  InstanceLock lock;
  // The "Local\\" prefix scopes the name to the user's session: kAppId "x" gives Local\x.instance.
  const std::wstring lockName = L"Local\\" + toWide(config::kAppId) + L".instance";
  lock.mutex = ::CreateMutexW(nullptr, FALSE, lockName.c_str());
  // If a hand-off fails or the mutex cannot be made, this launch carries on as its own instance.
  if (lock.mutex && ::GetLastError() == ERROR_ALREADY_EXISTS && handToRunningInstance(argv)) return 0;

  // WebView2 and the shell dialogs are used from this single-threaded apartment.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  int status = 0;
  {
    // The block ends before CoUninitialize, so the App's COM references are released while COM is
    // still initialized.
    win32::App app(pending, dirty, dispatcher);
    // Set before createWindow, so messages sent during creation, such as WM_GETMINMAXINFO, already
    // reach onMessage.
    win32::g_app = &app;
    if (!app.createWindow()) {
      status = 1;
    } else if (!app.startWebView()) {
      // failStart destroys the window, and the loop below then just drains the quit message before
      // status becomes 1.
      app.failStart();
    }
    if (status == 0) {
      MSG msg;
      // GetMessageW returns -1 on error, and the "> 0" test ends the loop on an error as well as
      // on WM_QUIT.
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      if (app.startFailed()) status = 1;
    }
    // Cleared before the App is destroyed, so any later messages go to DefWindowProcW.
    win32::g_app = nullptr;
  }
  ::CoUninitialize();
  return status;
}

}  // namespace vesk::shell
