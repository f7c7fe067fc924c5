#include "shell/gtk/close_guard.hpp"

#include "drafts.hpp"
#include "startup.hpp"

namespace vesk::gtk {

void CloseGuard::watch(GtkWidget* window) {
  window_ = window;
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<CloseGuard*>(data);
                     self->window_ = nullptr;
                     self->question_ = nullptr;  // destroyed with its parent
                   }),
                   this);
}

gboolean CloseGuard::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<CloseGuard*>(data);
  if (onCloseRequest(self->dirty_) == CloseAction::Close) return FALSE;
  self->ask();
  return TRUE;
}

void CloseGuard::ask() {
  if (question_) {  // one question at a time
    gtk_window_present(GTK_WINDOW(question_));
    return;
  }
  question_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                     GTK_BUTTONS_NONE, "%s", kCloseGuardMessage.data());
  gtk_window_set_title(GTK_WINDOW(question_), kCloseGuardTitle.data());
  gtk_dialog_add_buttons(GTK_DIALOG(question_), kCloseGuardKeep.data(), GTK_RESPONSE_CANCEL, kCloseGuardDiscard.data(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_CANCEL);
  g_signal_connect(question_, "response", G_CALLBACK(onAnswer), this);
  gtk_widget_show_all(question_);
}

void CloseGuard::onAnswer(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<CloseGuard*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  self->question_ = nullptr;
  if (response != GTK_RESPONSE_ACCEPT || !self->window_) return;
  // The edits are thrown away: their draft must not come back at the next start.
  (void)drafts::dropDiscarded(self->dirty_);
  // Destroying raises no new close request, so the guard does not ask again.
  gtk_widget_destroy(self->window_);
}

}  // namespace vesk::gtk
