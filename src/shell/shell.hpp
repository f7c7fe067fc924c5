// What the host asks of a desktop window shell. The GTK backend lives in
// shell/gtk; a Win32 + WebView2 backend would slot in beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// The window the commands act on. Every call happens on the UI thread.
class Window {
 public:
  virtual ~Window() = default;

  // Paints the title bar from two COLORREF values (0x00BBGGRR). Returns an
  // error text when there is no native window to paint.
  virtual std::optional<std::string> setCaptionColor(std::uint32_t bg, std::uint32_t fg) = 0;

  // Shows the native open dialog and returns at once; `done` gets the chosen
  // paths (empty on cancel) from the event loop. If the window goes first,
  // the dialog closes as cancelled.
  virtual void openDialog(const OpenDialogOptions& options,
                          std::function<void(std::vector<std::string>)> done) = 0;

  // Hands an already-vetted URL to the system's default handler.
  virtual void openUrl(const std::string& url) = 0;

  // Sends a host event to the page; failures are ignored.
  virtual void emit(const std::string& event, const std::string& payloadJson) = 0;
};

}  // namespace vesk::shell
