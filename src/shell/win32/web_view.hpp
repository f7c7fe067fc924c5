// The page's web view: the runtime's loader, its profile, the page's origin
// served from the executable, the origin lock and the bridge.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assets.hpp"
#include "commands.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/message_loop.hpp"

namespace vesk::win32 {

// The page's own origin, answered by the host and never by the network.
inline constexpr wchar_t kOrigin[] = L"https://app.vesk.invalid";

// True for an address under the page's own origin.
bool isOwnOrigin(const std::wstring& uri);

class WebView {
 public:
  // `failed` gets the message for a web view that cannot start (or whose
  // browser keeps failing); `loop` runs a restart after the current event.
  using Failed = std::function<void(const std::wstring& message)>;
  WebView(HWND parent, HostContext& host, const Dispatcher& dispatcher, MessageLoop& loop, Failed failed);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  // Starts the web view; a failure, now or later, goes to `failed`.
  void start();
  // Fills the parent's client area.
  void fit();
  // Keys go to the page.
  void focus();
  // The parent window is going.
  void close();
  void emit(const std::string& event, const std::string& payloadJson);

  // The page as it stands, printed by the runtime (print.cpp): into a PDF
  // file without a dialog, or through its print dialog.
  void printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done);
  void print(std::function<void(bool, std::optional<std::string>)> done);

 private:
  void fail(HRESULT hr);
  HRESULT onController(ICoreWebView2Controller* controller);
  void configure();
  void watchProcess();
  void restart();
  void lockNavigation();
  void installBridge();
  void installScheme();
  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT respond(ICoreWebView2WebResourceRequestedEventArgs* args, const ServedImage& image);
  void post(const Json& message);

  HWND parent_;
  HostContext& host_;
  const Dispatcher& dispatcher_;
  MessageLoop& loop_;
  Failed failed_;
  AssetStore assets_;
  HMODULE loader_ = nullptr;
  std::wstring profile_;
  int restarts_ = 0;
  Com<ICoreWebView2Environment> env_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
};

}  // namespace vesk::win32
