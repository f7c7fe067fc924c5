#include "shell/win32/main_window.hpp"

#include <dwmapi.h>
#include <shellapi.h>

#include <utility>

#include "config.hpp"
#include "drafts.hpp"
#include "platform/win32/win32.hpp"
#include "protocol.hpp"
#include "shell/win32/file_dialog.hpp"
#include "startup.hpp"

namespace vesk::win32 {

namespace {

using platform::win32::toWide;

constexpr wchar_t kStartFailureTitle[] = L"Vesk";
// Shown by the system when a log-off or shutdown waits for Vesk.
constexpr wchar_t kSessionEndReason[] = L"有未保存的修改";

DWORD colorref(shell::Rgb c) { return RGB(c.r, c.g, c.b); }

// The window rectangle whose client area is `width` x `height` logical pixels.
RECT windowRectFor(int width, int height, UINT dpi) {
  RECT r{0, 0, ::MulDiv(width, static_cast<int>(dpi), 96), ::MulDiv(height, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return r;
}

// The title bar's size from the program's own icon group.
HICON smallIcon() {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                         ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
}

}  // namespace

MainWindow::MainWindow(PendingFile& pending, DirtyFlag& dirty, const Dispatcher& dispatcher)
    : pending_(pending), dispatcher_(dispatcher), host_{pending, dirty, this}, closeGuard_(dirty) {
  host_.workers = workers_.get();
  host_.watches = watches_.get();
}

MainWindow::~MainWindow() {
  watches_.reset();
  workers_.reset();  // its threads stop before anything they answer through goes
  view_.reset();
  if (icon_) ::DestroyIcon(icon_);
}

bool MainWindow::create() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  icon_ = smallIcon();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindow::windowProc;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  wc.hIconSm = icon_;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&wc)) return false;
  const auto& w = config::kMainWindow;
  const std::wstring title = toWide(w.title);
  hwnd_ = ::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  // The sizes are the page's (client area), in logical pixels, scaled for
  // the monitor the window opens on.
  const RECT frame = windowRectFor(w.width, w.height, ::GetDpiForWindow(hwnd_));
  ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  loop_.attach(hwnd_);
  view_ = std::make_unique<WebView>(hwnd_, host_, dispatcher_, loop_,
                                    [this](const std::wstring& message) { failStart(message); });
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd_);
  return true;
}

void MainWindow::startWebView() {
  if (view_) view_->start();
}

void MainWindow::failStart(const std::wstring& message) {
  if (startFailed_) return;  // one message
  startFailed_ = true;
  // The message stands alone; the window stays (hidden) until it is
  // answered, so a second launch still finds this instance.
  if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
  ::MessageBoxW(nullptr, message.c_str(), kStartFailureTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  if (hwnd_) ::DestroyWindow(hwnd_);
}

void MainWindow::activated() {
  // Without this, keys after Alt+Tab or a hand-off reach nothing until a click.
  if (view_) view_->focus();
  // Where a watch could not be set, the page refreshes now.
  if (watches_) watches_->windowFocused();
}

bool MainWindow::mayEndSession() {
  if (onCloseRequest(host_.dirty) == CloseAction::Close) {
    ::ShutdownBlockReasonDestroy(hwnd_);
    return true;
  }
  // The system names the reason and lets the user end the session anyway;
  // the draft of the unsaved text stays on disk for the next start.
  ::ShutdownBlockReasonCreate(hwnd_, kSessionEndReason);
  return false;
}

std::optional<std::string> MainWindow::setCaptionColor(shell::Rgb background, shell::Rgb foreground) {
  if (!hwnd_) return "no window";
  // Before Windows 11 these attributes are unknown; the title bar keeps
  // the system's colours and that is fine.
  const DWORD caption = colorref(background), text = colorref(foreground), border = caption;
  ::DwmSetWindowAttribute(hwnd_, 35, &caption, sizeof caption);  // DWMWA_CAPTION_COLOR
  ::DwmSetWindowAttribute(hwnd_, 36, &text, sizeof text);        // DWMWA_TEXT_COLOR
  ::DwmSetWindowAttribute(hwnd_, 34, &border, sizeof border);    // DWMWA_BORDER_COLOR
  return std::nullopt;
}

void MainWindow::openDialog(const shell::OpenDialogOptions& options,
                            std::function<void(std::vector<std::string>)> done) {
  // Shown from the message loop, not inside the web view's own event.
  loop_.post([this, options, done = std::move(done)] { done(chooseFiles(hwnd_, options)); });
}

void MainWindow::saveDialog(const shell::SaveDialogOptions& options,
                            std::function<void(std::optional<std::string>)> done) {
  loop_.post([this, options, done = std::move(done)] { done(chooseSaveFile(hwnd_, options)); });
}

void MainWindow::printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  if (!view_) return done(std::string("the web view is not running"));
  view_->printToPdf(path, std::move(done));
}

void MainWindow::print(std::function<void(bool printed, std::optional<std::string> error)> done) {
  if (!view_) return done(false, std::string("the web view is not running"));
  // Shown from the message loop, not inside the web view's own event.
  loop_.post([this, done = std::move(done)] {
    if (!view_) return done(false, std::string("the web view is not running"));
    view_->print(done);
  });
}

void MainWindow::openUrl(const std::string& url) {
  ::ShellExecuteW(hwnd_, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainWindow::emit(const std::string& event, const std::string& payloadJson) {
  if (view_) view_->emit(event, payloadJson);
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
    if (auto handled = self->onMessage(hwnd, msg, wp, lp)) return *handled;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

std::optional<LRESULT> MainWindow::onMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETMINMAXINFO: {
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
      if (view_) view_->fit();
      return 0;
    case WM_ACTIVATE: {
      const LRESULT result = ::DefWindowProcW(hwnd, msg, wp, lp);
      if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) activated();  // HIWORD: minimised
      return result;
    }
    case WM_SETFOCUS:
      if (view_) view_->focus();
      return 0;
    case WM_QUERYENDSESSION:
      return mayEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (!wp) ::ShutdownBlockReasonDestroy(hwnd);  // the session goes on
      return 0;
    case WM_COPYDATA:
      return onHandOff(reinterpret_cast<const COPYDATASTRUCT*>(lp)) ? TRUE : FALSE;
    case WM_CLOSE:
      if (closeGuard_.mayClose(hwnd)) ::DestroyWindow(hwnd);
      return 0;
    case CloseGuard::kAnswerMessage:
      if (closeGuard_.answered(wp)) {
        // "Discard": the open document's draft goes with the edits.
        (void)drafts::dropDiscarded(host_.dirty);
        ::DestroyWindow(hwnd);
      }
      return 0;
    case MessageLoop::kRunMessage:
      loop_.runNext();
      return 0;
    case WM_DESTROY:
      loop_.attach(nullptr);  // what still waits answers as cancelled
      if (view_) view_->close();
      ::PostQuitMessage(0);
      return 0;
    default:
      return std::nullopt;
  }
}

bool MainWindow::onHandOff(const COPYDATASTRUCT* data) {
  if (!data || data->dwData != kHandOffTag || !data->lpData) return false;
  const Json msg = Json::parse(std::string(static_cast<const char*>(data->lpData), data->cbData), nullptr, false);
  if (msg.is_discarded() || !msg.contains("args") || !msg["args"].is_array()) return false;
  std::vector<std::string> argv;
  for (const auto& a : msg["args"]) {
    if (a.is_string()) argv.push_back(a.get<std::string>());
  }
  // A minimised window stays minimised; otherwise it comes forward.
  if (!::IsIconic(hwnd_)) {
    ::SetForegroundWindow(hwnd_);
    if (view_) view_->focus();  // also when it was in front already
  }
  handOff(argv, pending_,
          [this](const std::string& path) { emit(std::string(protocol::kOpenMdFileEvent), Json(path).dump()); });
  return true;
}

}  // namespace vesk::win32
