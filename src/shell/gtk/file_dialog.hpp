// Native open dialogs, shown without a loop of their own: each answers
// through its callback from the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/shell.hpp"

namespace vesk::gtk {

class FileDialogs {
 public:
  using Done = std::function<void(std::vector<std::string>)>;

  FileDialogs() = default;
  FileDialogs(const FileDialogs&) = delete;
  FileDialogs& operator=(const FileDialogs&) = delete;
  ~FileDialogs() { cancelAll(); }

  void open(GtkWindow* parent, const shell::OpenDialogOptions& options, Done done);
  // The save dialog: one path, or none on cancel; it asks before replacing a file.
  void save(GtkWindow* parent, const shell::SaveDialogOptions& options, Done done);
  // Every open dialog closes and answers as cancelled.
  void cancelAll();

 private:
  struct Pending {
    FileDialogs* owner = nullptr;
    GObjectPtr<GtkFileChooserNative> chooser;
    Done done;
  };
  void show(std::unique_ptr<Pending> pending, const std::vector<shell::FileFilter>& filters);
  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer data);
  void finish(Pending* pending, std::vector<std::string> chosen);

  std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace vesk::gtk
