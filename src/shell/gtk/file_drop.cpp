// Files dragged in from another program. WebKitGTK turns a drop of file
// addresses onto the editor into their text and never shows the page the
// paths, so the view takes such drops itself and hands the page the local
// paths with the drop point; every other drop stays WebKit's.
#include <string>
#include <utility>
#include <vector>

#include "protocol.hpp"
#include "shell/gtk/web_view.hpp"

namespace vesk::gtk {

namespace {

// The local paths of a URI list; empty unless every entry names a file on this machine.
std::vector<std::string> localPaths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** u = uris.get(); *u; ++u) {
    gchar* rawHost = nullptr;
    GError* rawErr = nullptr;
    GCharPtr path(g_filename_from_uri(*u, &rawHost, &rawErr));
    GCharPtr host(rawHost);
    GErrorPtr err(rawErr);
    if (!path || (host && g_strcmp0(host.get(), "localhost") != 0)) return {};
    paths.emplace_back(path.get());
  }
  return paths;
}

}  // namespace

void WebView::watchFileDrops() {
  // Connected ahead of WebKit's own handlers, which run last.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragData), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
}

// WebKit asks for every kind of data a drag offers as it enters; the URI
// list it gets tells whether the drag is of local files.
void WebView::onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                         gpointer self) {
  static const GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  if (gtk_selection_data_get_target(data) != uriList) return;
  auto& drag = static_cast<WebView*>(self)->fileDrag_;
  drag.context.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
  drag.paths = localPaths(data);
}

gboolean WebView::onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* view = static_cast<WebView*>(self);
  auto& drag = view->fileDrag_;
  if (drag.context.get() != context || drag.paths.empty()) return FALSE;
  Json payload{{"paths", std::move(drag.paths)}, {"x", x}, {"y", y}};
  drag = {};
  gtk_drag_finish(context, TRUE, FALSE, time);
  view->emit(std::string(protocol::kFilesDroppedEvent), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  return TRUE;  // WebKit never sees the drop; its drag ends as if the pointer had left
}

}  // namespace vesk::gtk
