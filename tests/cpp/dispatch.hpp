// One command through the program's real dispatcher, for the Linux and the
// Windows suites alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "platform/platform.hpp"

namespace vesk::test {

// Runs one command as vesk-cmd does: no window, so any folder is taken.
inline Reply call(const std::string& command, const Json& args) {
  static vesk::PendingFile pending;
  static vesk::DirtyFlag dirty;
  static const Dispatcher dispatcher = makeDispatcher();
  HostContext host{pending, dirty, nullptr};
  return dispatcher.call(command, args, host);
}

// The answer as one string: the error text, or "ok:" and the JSON value.
inline std::string answer(const Reply& r) { return r.ok ? "ok:" + r.value.dump() : r.error; }

// A window with nothing on screen: its host answers as the window's does
// (file commands only for the folder the page opened). URLs and events it
// is handed are kept for the test to read.
class QuietWindow : public shell::Window {
 public:
  std::optional<std::string> setCaptionColor(shell::Rgb, shell::Rgb) override { return std::nullopt; }
  void openDialog(const shell::OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  void openUrl(const std::string& url) override { urls.push_back(url); }
  void emit(const std::string& event, const std::string& payload) override {
    events.push_back(event);
    payloads.push_back(payload);
  }
  // The save dialog answers `chosen`; the engine's PDF is `pdf`, written
  // where it is told (an error text in `printError` instead fails).
  void saveDialog(const shell::SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) override {
    done(chosen);
  }
  void printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  void print(std::function<void(bool, std::optional<std::string>)> done) override { done(false, printError); }

  std::vector<std::string> urls;
  std::vector<std::string> events;
  std::vector<std::string> payloads;  // beside events, as JSON text
  std::optional<std::string> chosen;
  std::string pdf = "%PDF-1.4\n%stand-in\n";
  std::optional<std::string> printError;
  std::vector<std::string> printedTo;
};

inline void QuietWindow::printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  printedTo.push_back(path);
  // The engine writes part of its file before it fails.
  if (auto r = platform::writeFileAtomically(path, printError ? pdf.substr(0, 5) : pdf, 0644); !r)
    return done(r.detail());
  done(printError);
}

// The host of a window's page: its own open folder, kept across calls.
class WindowHost {
 public:
  Reply call(const std::string& command, const Json& args) { return dispatcher_.call(command, args, host_); }
  HostContext& context() { return host_; }
  QuietWindow& window() { return window_; }

 private:
  vesk::PendingFile pending_;
  vesk::DirtyFlag dirty_;
  QuietWindow window_;
  HostContext host_{pending_, dirty_, &window_};
  Dispatcher dispatcher_ = makeDispatcher();
};

}  // namespace vesk::test
