#include "shell/win32/web_view.hpp"

#include <utility>

#include "config.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace vesk::win32 {

namespace {

using platform::win32::toWide;

// Where the web view keeps its profile (local storage): per user, kept.
std::wstring userDataFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH);
  std::wstring base = n > 0 && n < MAX_PATH ? std::wstring(buf, n) : L".";
  return base + L"\\Vesk\\WebView2";
}

std::wstring exeFolder() {
  auto exe = platform::executablePath();
  std::wstring path = exe ? toWide(*exe) : L"";
  const auto sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? L"." : path.substr(0, sep);
}

}  // namespace

bool isOwnOrigin(const std::wstring& uri) {
  const std::wstring origin = kOrigin;
  return uri.compare(0, origin.size(), origin) == 0 && (uri.size() == origin.size() || uri[origin.size()] == L'/');
}

WebView::WebView(HWND parent, HostContext& host, const Dispatcher& dispatcher, std::function<void()> failed)
    : parent_(parent), host_(host), dispatcher_(dispatcher), failed_(std::move(failed)) {}

WebView::~WebView() {
  view_ = {};
  controller_ = {};
  env_ = {};
  if (loader_) ::FreeLibrary(loader_);
}

bool WebView::start() {
  const std::wstring loaderPath = exeFolder() + L"\\WebView2Loader.dll";
  loader_ = ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader_) return false;
  using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return false;
  auto done =
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [this](HRESULT hr, ICoreWebView2Environment* env) {
            if (FAILED(hr) || !env) {
              failed_();
              return S_OK;
            }
            env_ = Com<ICoreWebView2Environment>::adopt(env);
            return env->CreateCoreWebView2Controller(
                parent_,
                callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>([this](HRESULT result, ICoreWebView2Controller* controller) {
                  if (FAILED(result) || !controller) {
                    failed_();
                    return S_OK;
                  }
                  return onController(controller);
                }).get());
          });
  const std::wstring profile = userDataFolder();
  return SUCCEEDED(create(nullptr, profile.c_str(), nullptr, done.get()));
}

void WebView::fit() {
  if (!controller_ || !parent_) return;
  RECT r;
  ::GetClientRect(parent_, &r);
  controller_->put_Bounds(r);
}

void WebView::close() {
  if (controller_) controller_->Close();
}

HRESULT WebView::onController(ICoreWebView2Controller* controller) {
  controller_ = Com<ICoreWebView2Controller>::adopt(controller);
  if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) {
    failed_();
    return S_OK;
  }
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put()))) {
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }
  // Dropped files are taken by the window, never opened by the page.
  Com<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(
          controller->QueryInterface(IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.put())))) {
    controller4->put_AllowExternalDrop(FALSE);
  }
  fit();
  installScheme();
  lockNavigation();
  installBridge();
  const std::wstring start = std::wstring(kOrigin) + L"/" + toWide(config::kMainWindow.content);
  view_->Navigate(start.c_str());
  return S_OK;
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
            if (!isOwnOrigin(takeString(uri))) args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
}

}  // namespace vesk::win32
