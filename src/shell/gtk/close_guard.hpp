// Asks before a window with unsaved edits closes.
#pragma once

#include <gtk/gtk.h>

#include "state.hpp"

namespace vesk::gtk {

class CloseGuard {
 public:
  explicit CloseGuard(const DirtyFlag& dirty) : dirty_(dirty) {}
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  // Guards every close request of `window`, for the window's life.
  void watch(GtkWidget* window);

 private:
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data);
  static void onAnswer(GtkDialog* dialog, gint response, gpointer data);
  void ask();

  const DirtyFlag& dirty_;
  GtkWidget* window_ = nullptr;    // owned by GTK
  GtkWidget* question_ = nullptr;  // owned by GTK while shown
};

}  // namespace vesk::gtk
