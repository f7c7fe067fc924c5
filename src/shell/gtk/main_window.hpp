// The one window: title bar and its colours, the web view, open dialogs, the
// close guard, and what a second launch hands over.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "shell/gtk/close_guard.hpp"
#include "shell/gtk/file_dialog.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/shell.hpp"
#include "watch.hpp"
#include "workers.hpp"

namespace vesk::gtk {

class MainWindow final : public shell::Window {
 public:
  MainWindow(GtkApplication* app, const shell::StartOptions& options, PendingFile& pending, DirtyFlag& dirty,
             const Dispatcher& dispatcher);

  // A second launch: the window comes forward (unless minimised) and each
  // Markdown argument is announced to the page.
  void handOff(const std::vector<std::string>& argv);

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
  void createWidgets(GtkApplication* app);

  watch::Watches watches_;
  HostContext host_;
  CloseGuard closeGuard_;
  FileDialogs dialogs_;
  std::unique_ptr<WebView> view_;
  GObjectPtr<GtkCssProvider> captionCss_;
  GtkWidget* window_ = nullptr;  // owned by GTK; null once destroyed
  GtkWidget* header_ = nullptr;  // owned by the window
  // Last, so that it stops its threads before anything they answer through goes.
  Workers workers_{glibMainLoop()};
};

}  // namespace vesk::gtk
