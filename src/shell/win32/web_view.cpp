/*
 * Hosts WebView2 inside the main window. start loads WebView2Loader.dll from the executable's
 * folder and creates an environment with a per-user profile folder, then a controller;
 * onController then sets up the settings, bounds, own origin, navigation lock, bridge and crash
 * handling before it navigates to the start page. Every asynchronous step reports a failure
 * through fail, which turns the HRESULT into a start-up message for the failed_ callback. When the
 * browser process exits, restart tears the view down and starts it again through the message loop,
 * up to kMaxRestarts times.
 */
#include "shell/win32/web_view.hpp"

#include <shlobj.h>

#include <utility>

#include "config.hpp"
#include "errors.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"
#include "shell/win32/start_failure.hpp"

namespace vesk::win32 {

namespace {

using platform::win32::toUtf8;
using platform::win32::toWide;

// A browser process that fails this often is given up.
constexpr int kMaxRestarts = 3;

// Where the web view keeps its profile (local storage): per user, kept.
HRESULT userDataFolder(std::wstring& out) {
  PWSTR base = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
  // takeString is called whatever hr is, and out changes only when the lookup succeeds.
  const std::wstring folder = takeString(base);
  if (SUCCEEDED(hr)) out = folder + L"\\Vesk\\WebView2";
  return hr;
}

std::wstring exeFolder() {
  auto exe = platform::executablePath();
  std::wstring path = exe ? toWide(*exe) : L"";
  const auto sep = path.find_last_of(L"\\/");
  // With no executable path, or with a path that has no separator, the current folder "." is used;
  // "C:\App\vesk.exe" gives "C:\App".
  return sep == std::wstring::npos ? L"." : path.substr(0, sep);
}

std::wstring startUrl() { return std::wstring(kOrigin) + L"/" + toWide(config::kMainWindow.content); }

}  // namespace

bool isOwnOrigin(const std::wstring& uri) {
  const std::wstring origin = kOrigin;
  // The URI matches when it is the origin itself or the origin followed by '/'; the origin's text
  // followed by anything else does not match.
  return uri.compare(0, origin.size(), origin) == 0 && (uri.size() == origin.size() || uri[origin.size()] == L'/');
}

WebView::WebView(HWND parent, HostContext& host, const Dispatcher& dispatcher, MessageLoop& loop, Failed failed)
    : parent_(parent), host_(host), dispatcher_(dispatcher), loop_(loop), failed_(std::move(failed)) {}

WebView::~WebView() {
  // The objects are dropped in the reverse order of their creation, and all of them go before the
  // loader library is freed.
  view_ = {};
  controller_ = {};
  env_ = {};
  if (loader_) ::FreeLibrary(loader_);
}

void WebView::fail(HRESULT hr) { failed_(startMessageFor(hr, profile_)); }

void WebView::start() {
  const std::wstring loaderPath = exeFolder() + L"\\WebView2Loader.dll";
  // The library is loaded only once, and a restart reuses the handle. With an absolute path,
  // LOAD_WITH_ALTERED_SEARCH_PATH resolves the DLL's own dependencies from its folder first.
  if (!loader_) loader_ = ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  auto create = loader_ ? reinterpret_cast<Create>(reinterpret_cast<void*>(
                              ::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")))
                        : nullptr;
  if (!create) {
    // A missing loader or a missing entry point names the loader's path instead of an HRESULT
    // code.
    failed_(toWide(errors::startMessage(errors::StartFailure::NoLoader, toUtf8(loaderPath))));
    return;
  }
  if (const HRESULT hr = userDataFolder(profile_); FAILED(hr)) {
    fail(hr);
    return;
  }
  auto done =
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [this](HRESULT hr, ICoreWebView2Environment* env) {
            if (FAILED(hr) || !env) {
              // A success that comes with a null environment still counts as a failure and is
              // reported as E_POINTER.
              fail(FAILED(hr) ? hr : E_POINTER);
              return S_OK;
            }
            env_ = Com<ICoreWebView2Environment>::adopt(env);
            const HRESULT asked = env->CreateCoreWebView2Controller(
                parent_,
                callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>([this](HRESULT result, ICoreWebView2Controller* controller) {
                  if (FAILED(result) || !controller) {
                    fail(FAILED(result) ? result : E_POINTER);
                    return S_OK;
                  }
                  return onController(controller);
                }).get());
            // If the controller request itself is refused, that failure is reported here.
            if (FAILED(asked)) fail(asked);
            return S_OK;
          });
  // A null browser folder lets the loader use the installed runtime.
  if (const HRESULT hr = create(nullptr, profile_.c_str(), nullptr, done.get()); FAILED(hr)) fail(hr);
}

void WebView::fit() {
  // Before the controller exists there is nothing to size; onController calls fit itself once the
  // controller is there.
  if (!controller_ || !parent_) return;
  RECT r;
  ::GetClientRect(parent_, &r);
  controller_->put_Bounds(r);
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::close() {
  if (controller_) controller_->Close();
}

HRESULT WebView::onController(ICoreWebView2Controller* controller) {
  controller_ = Com<ICoreWebView2Controller>::adopt(controller);
  if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) {
    fail(E_NOINTERFACE);
    return S_OK;
  }
  // The scheme, navigation lock and bridge are all in place before Navigate, so the very first
  // load is already served and checked by them.
  configure();
  fit();
  installScheme();
  lockNavigation();
  installBridge();
  watchProcess();
  view_->Navigate(startUrl().c_str());
  // Focus is taken only when the host window is the active one.
  if (::GetActiveWindow() == parent_) focus();
  return S_OK;
}

void WebView::configure() {
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put()))) {
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
#ifdef NDEBUG
    // F5 and Ctrl+R would reload the page and F12 open the developer tools;
    // the page's own keys and editing keys still work.
    settings->put_AreDevToolsEnabled(FALSE);
    Com<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(settings3.put())))) {
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
#endif
  }
  // Dropped files are taken by the window, never opened by the page.
  Com<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(
          controller_->QueryInterface(IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.put())))) {
    controller4->put_AllowExternalDrop(FALSE);
  }
}

// A crashed page is loaded again (its drafts bring the unsaved text back);
// a crashed browser is started again, a few times at most.
void WebView::watchProcess() {
  EventRegistrationToken token{};
  view_->add_ProcessFailed(
      callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
               ICoreWebView2ProcessFailedEventArgs*>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        // A render process exit reloads the start page in the same view; a browser process exit
        // goes to restart; any other kind is ignored.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && view_) {
          view_->Navigate(startUrl().c_str());
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
          loop_.post([this] { restart(); });  // not from inside the dying view's own event
        }
        return S_OK;
      }).get(),
      &token);
}

void WebView::restart() {
  // The old controller is closed and all three objects are dropped before start builds a fresh
  // environment.
  close();
  view_ = {};
  controller_ = {};
  env_ = {};
  // restarts_ counts up on each call; with kMaxRestarts at 3, the fourth browser exit fails
  // instead of restarting.
  if (++restarts_ > kMaxRestarts) {
    fail(fromWin32(ERROR_PROCESS_ABORTED));
    return;
  }
  start();
}

// The origin lock: the page never leaves its own origin and opens no window.
void WebView::lockNavigation() {
  EventRegistrationToken token{};
  view_->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            // Any navigation to a URI outside the own origin is cancelled.
            if (!isOwnOrigin(takeString(uri))) args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // The request is marked handled and given no new window, so nothing opens.
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
}

}  // namespace vesk::win32
