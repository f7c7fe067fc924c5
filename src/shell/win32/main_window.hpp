// The one window: its size, the title bar and its colours, the web view,
// open dialogs, the close guard, and what a second launch hands over.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "shell/shell.hpp"
#include "shell/win32/close_guard.hpp"
#include "shell/win32/message_loop.hpp"
#include "shell/win32/web_view.hpp"
#include "watch.hpp"
#include "workers.hpp"

namespace vesk::win32 {

// The window's class: a second launch finds the running window by it.
inline constexpr wchar_t kWindowClass[] = L"Vesk.Workbench.Main";
// Marks a WM_COPYDATA hand-off from a second launch: "VESK".
inline constexpr ULONG_PTR kHandOffTag = 0x5645534B;

class MainWindow final : public shell::Window {
 public:
  MainWindow(PendingFile& pending, DirtyFlag& dirty, const Dispatcher& dispatcher);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  // Registers the class, creates and shows the window.
  bool create();
  // Starts the web view; a failure shows its message and ends the loop.
  void startWebView();
  bool startFailed() const { return startFailed_; }

  // Where other threads hand work to the UI thread.
  MessageLoop& messageLoop() { return loop_; }

  // shell::Window
  std::optional<std::string> setCaptionColor(shell::Rgb background, shell::Rgb text) override;
  void openDialog(const shell::OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void saveDialog(const shell::SaveDialogOptions& options,
                  std::function<void(std::optional<std::string>)> done) override;
  void printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  void print(std::function<void(bool printed, std::optional<std::string> error)> done) override;
  void openUrl(const std::string& url) override;
  void emit(const std::string& event, const std::string& payloadJson) override;

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  std::optional<LRESULT> onMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // A second launch: {"args": [...], "cwd": "..."} as UTF-8 JSON.
  bool onHandOff(const COPYDATASTRUCT* data);
  // The window came to the front.
  void activated();
  // The user's session is ending: true to let it end now.
  bool mayEndSession();
  // The message stands alone, then the window goes and the loop ends.
  void failStart(const std::wstring& message);

  PendingFile& pending_;
  const Dispatcher& dispatcher_;
  HostContext host_;
  CloseGuard closeGuard_;
  MessageLoop loop_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool startFailed_ = false;
  std::unique_ptr<WebView> view_;
  // Last, so that it stops its threads before anything they answer through goes.
  std::unique_ptr<Workers> workers_ = std::make_unique<Workers>(loop_.poster());
  // After the workers: its threads stop first.
  std::unique_ptr<watch::Watches> watches_ = std::make_unique<watch::Watches>(
      [this](const std::string& event, const std::string& payload) { emit(event, payload); }, loop_.poster());
};

}  // namespace vesk::win32
