/*
 * Shows GTK native file choosers without blocking the main loop. open and save each build a
 * Pending record that holds the chooser and the caller's callback. show adds the filters, moves
 * the record into pending_ and shows the dialog. The "response" signal later reaches finish
 * through the record's owner pointer. finish removes the record, tears the chooser down and calls
 * the callback once, with the chosen paths or with none on cancel. cancelAll, which the destructor
 * also runs, finishes every waiting record as cancelled.
 */
#include "shell/gtk/file_dialog.hpp"

#include <algorithm>

namespace vesk::gtk {

namespace {

// GTK 3 patterns are case-sensitive; match the extension in any case.
std::string anyCasePattern(const std::string& ext) {
  // For ext "md" this builds "*.[mM][dD]". Characters that are not letters pass through unchanged,
  // so "mp3" gives "*.[mM][pP]3".
  std::string pattern = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Frees each filename string and then the list nodes, which is the form
// gtk_file_chooser_get_filenames hands back.
void freeFilenames(GSList* list) { g_slist_free_full(list, g_free); }

}  // namespace

void FileDialogs::open(GtkWindow* parent, const shell::OpenDialogOptions& o, Done done) {
  const bool folder = o.directory;
  auto pending = std::make_unique<Pending>();
  pending->owner = this;
  pending->done = std::move(done);
  // The directory flag picks both the title and the chooser action. Multiple selection applies in
  // either mode.
  pending->chooser.reset(gtk_file_chooser_native_new(
      folder ? "选择文件夹" : "打开文件", parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(pending->chooser.get()), o.multiple);
  show(std::move(pending), o.filters);
}

void FileDialogs::save(GtkWindow* parent, const shell::SaveDialogOptions& o, Done done) {
  auto pending = std::make_unique<Pending>();
  pending->owner = this;
  pending->done = std::move(done);
  // An empty title falls back to a fixed default. Folder and name are set only when given, so
  // otherwise the chooser keeps its own defaults.
  pending->chooser.reset(gtk_file_chooser_native_new(o.title.empty() ? "保存" : o.title.c_str(), parent,
                                                     GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消"));
  GtkFileChooser* fc = GTK_FILE_CHOOSER(pending->chooser.get());
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!o.folder.empty()) gtk_file_chooser_set_current_folder(fc, o.folder.c_str());
  if (!o.name.empty()) gtk_file_chooser_set_current_name(fc, o.name.c_str());
  show(std::move(pending), o.filters);
}

void FileDialogs::show(std::unique_ptr<Pending> pending, const std::vector<shell::FileFilter>& filters) {
  GtkFileChooser* fc = GTK_FILE_CHOOSER(pending->chooser.get());
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, anyCasePattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // The answer comes through "response" while the main loop goes on with
  // hand-offs, close requests and commands.
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  // The raw Pending pointer given to the signal stays valid: the record is moved into pending_ on
  // the next line and is freed only in finish.
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending.get());
  pending_.push_back(std::move(pending));
  gtk_native_dialog_show(dialog);
}

// Each finish erases the last record, so the loop ends. Each callback receives an empty list.
void FileDialogs::cancelAll() {
  while (!pending_.empty()) finish(pending_.back().get(), {});
}

void FileDialogs::onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::vector<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Only an accepted dialog reads filenames. Any other response, such as closing the chooser,
    // answers with an empty list.
    GPtr<GSList, freeFilenames> files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
    for (GSList* it = files.get(); it; it = it->next) chosen.emplace_back(static_cast<char*>(it->data));
  }
  pending->owner->finish(pending, std::move(chosen));
}

// Takes the dialog out of the waiting list, then answers.
void FileDialogs::finish(Pending* pending, std::vector<std::string> chosen) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.get() == pending; });
  // A record that was already finished is not found here, so no callback runs twice.
  if (it == pending_.end()) return;
  std::unique_ptr<Pending> owned = std::move(*it);
  pending_.erase(it);
  // Disconnecting before the destroy means no later response reaches the record once it is freed.
  g_signal_handlers_disconnect_by_data(owned->chooser.get(), owned.get());
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(owned->chooser.get()));
  // The chooser may be inside its own signal: let it go once that is over.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, owned->chooser.release(), g_object_unref);
  // The callback runs after the record has left the list, so it may open another dialog.
  owned->done(std::move(chosen));
}

}  // namespace vesk::gtk
