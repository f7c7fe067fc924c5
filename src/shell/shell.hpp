// What the host asks of a desktop window shell, and how the process starts
// one. The build links exactly one implementation: shell/gtk on Linux,
// shell/win32 on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state.hpp"

namespace vesk {
class Dispatcher;
}

namespace vesk::shell {

// A colour as red, green and blue, one byte each.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string title;
  std::string folder;  // where the dialog starts; empty: the system's choice
  std::string name;    // the file name it proposes
  std::vector<FileFilter> filters;
};

// The window the commands act on. Every call happens on the UI thread.
class Window {
 public:
  virtual ~Window() = default;

  // Paints the title bar. Returns an error text when there is no native
  // window to paint.
  virtual std::optional<std::string> setCaptionColor(Rgb background, Rgb text) = 0;

  // Shows the native open dialog and returns at once; `done` gets the chosen
  // paths (empty on cancel) from the event loop. If the window goes first,
  // the dialog closes as cancelled.
  virtual void openDialog(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) = 0;

  // Shows the native save dialog, which asks before an existing file is
  // replaced, and returns at once; `done` gets the chosen path (nothing on
  // cancel) from the event loop.
  virtual void saveDialog(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) = 0;

  // Prints the page as it stands into a new PDF file at `path`, without a
  // dialog; `done` gets the engine's error text, or nothing once the file
  // is complete.
  virtual void printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) = 0;

  // The engine's print dialog for the page as it stands; `done` gets whether
  // it printed (false: cancelled) or the engine's error text.
  virtual void print(std::function<void(bool printed, std::optional<std::string> error)> done) = 0;

  // Hands an already-vetted URL to the system's default handler.
  virtual void openUrl(const std::string& url) = 0;

  // Sends a host event to the page; failures are ignored.
  virtual void emit(const std::string& event, const std::string& payloadJson) = 0;
};

struct StartOptions {
  bool automation = false;  // let a WebDriver drive the window (tests only)
};

// The process's command line as UTF-8, the program path first, read the
// platform's own way (`argc`/`argv` where they are already right).
std::vector<std::string> commandLine(int argc, char** argv);

// Runs the application: single instance, window, web view, event loop.
// `argv` is commandLine()'s answer. Returns the process exit status.
int run(const std::vector<std::string>& argv, const StartOptions& options, PendingFile& pending, DirtyFlag& dirty,
        const Dispatcher& dispatcher);

}  // namespace vesk::shell
