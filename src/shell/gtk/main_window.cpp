#include "shell/gtk/main_window.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

#include "config.hpp"
#include "protocol.hpp"
#include "shell/gtk/icons.hpp"
#include "startup.hpp"

namespace vesk::gtk {

namespace {

// The title bar in the page's colours: @bg@ the ground, @fg@ the text.
// Without a compositor GTK draws a solid frame and paints the resize margin
// with the window's own ground, hence the solid-csd rules.
constexpr std::string_view kCaptionCss = R"CSS(
headerbar.vesk-caption, headerbar.vesk-caption:backdrop {
  background-color: @bg@; background-image: none; color: @fg@; border-color: @bg@; box-shadow: none; }
headerbar.vesk-caption .title, headerbar.vesk-caption button,
headerbar.vesk-caption:backdrop .title, headerbar.vesk-caption:backdrop button { color: @fg@; }
window.vesk-window decoration, window.vesk-window:backdrop decoration {
  box-shadow: 0 0 0 1px @bg@; border-color: @bg@; }
window.vesk-window.solid-csd, window.vesk-window.solid-csd:backdrop { background-color: @bg@; }
window.vesk-window.solid-csd decoration, window.vesk-window.solid-csd:backdrop decoration {
  border: 1px solid @bg@; box-shadow: none; }
)CSS";

std::string hexColor(shell::Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// Gives the window every embedded icon size, so the window manager and the
// task switcher need not scale a single image.
void setWindowIcons(GtkWindow* win) {
  std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
  for (const IconPng& icon : windowIcons()) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) continue;
    const bool wrote = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon.png.data()),
                                               icon.png.size(), nullptr);
    const bool loaded = gdk_pixbuf_loader_close(loader.get(), nullptr) && wrote;  // always closed
    if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) {
      pixbufs.emplace_back(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
  }
  GPtr<GList, g_list_free> list;
  for (auto it = pixbufs.rbegin(); it != pixbufs.rend(); ++it) list.reset(g_list_prepend(list.release(), it->get()));
  gtk_window_set_icon_list(win, list.get());
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const shell::StartOptions& options, PendingFile& pending, DirtyFlag& dirty,
                       const Dispatcher& dispatcher)
    : watches_([this](const std::string& event, const std::string& payload) { emit(event, payload); }),
      host_{pending, dirty, this, &watches_},
      closeGuard_(dirty) {
  host_.workers = &workers_;
  view_ = std::make_unique<WebView>(host_, dispatcher, options.automation, [this] {
    if (window_) gtk_window_close(GTK_WINDOW(window_));  // through the close guard
  });
  createWidgets(app);
  view_->loadPage();
}

void MainWindow::createWidgets(GtkApplication* app) {
  const auto& w = config::kMainWindow;
  window_ = gtk_application_window_new(app);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, w.title.data());
  gtk_window_set_default_size(win, w.width, w.height);
  gtk_window_set_resizable(win, w.resizable);
  setWindowIcons(win);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "vesk-window");

  header_ = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header_), w.title.data());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header_), "menu:minimize,maximize,close");
  gtk_style_context_add_class(gtk_widget_get_style_context(header_), "vesk-caption");
  gtk_window_set_titlebar(win, header_);
  captionCss_.reset(gtk_css_provider_new());
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(captionCss_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // The minimum belongs to the page area, like the size it starts with;
  // the title bar and the frame come on top.
  GtkWidget* page = view_->widget();
  gtk_widget_set_size_request(page, w.minWidth, w.minHeight);
  // The web view goes into a box with a window of its own, so that it sits at
  // (0, 0) of its parent window: WebKitGTK adds the view's offset to the caret
  // area it gives the input method, which is already relative to the view's
  // own window, and below the title bar the candidate window would stand that
  // far (the title bar's height) below the caret.
  GtkWidget* frame = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(frame), TRUE);
  gtk_container_add(GTK_CONTAINER(frame), page);
  gtk_container_add(GTK_CONTAINER(window_), frame);

  closeGuard_.watch(window_);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     static_cast<MainWindow*>(data)->watches_.windowFocused();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     self->window_ = nullptr;
                     self->header_ = nullptr;
                     // Open dialogs go with the window, as cancelled; none keeps the program up.
                     self->dialogs_.cancelAll();
                   }),
                   this);
  gtk_widget_show_all(window_);
  gtk_window_present(win);
}

void MainWindow::handOff(const std::vector<std::string>& argv) {
  if (!window_) return;
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  const bool minimised = gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED);
  if (!minimised) gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  vesk::handOff(argv, host_.pending,
                [this](const std::string& path) { emit(std::string(protocol::kOpenMdFileEvent), toJsonString(path)); });
}

std::optional<std::string> MainWindow::setCaptionColor(shell::Rgb background, shell::Rgb text) {
  if (!window_ || !header_) return std::string("window \"main\" does not exist");
  std::string css(kCaptionCss);
  for (auto [token, colour] : {std::pair{std::string_view("@bg@"), hexColor(background)},
                               std::pair{std::string_view("@fg@"), hexColor(text)}}) {
    for (auto at = css.find(token); at != std::string::npos; at = css.find(token, at + colour.size())) {
      css.replace(at, token.size(), colour);
    }
  }
  GError* raw = nullptr;
  gtk_css_provider_load_from_data(captionCss_.get(), css.c_str(), -1, &raw);
  GErrorPtr err(raw);  // our own CSS; a failure only leaves the old colours
  return std::nullopt;
}

void MainWindow::openDialog(const shell::OpenDialogOptions& options,
                            std::function<void(std::vector<std::string>)> done) {
  dialogs_.open(window_ ? GTK_WINDOW(window_) : nullptr, options, std::move(done));
}

void MainWindow::saveDialog(const shell::SaveDialogOptions& options,
                            std::function<void(std::optional<std::string>)> done) {
  dialogs_.save(window_ ? GTK_WINDOW(window_) : nullptr, options,
                [done = std::move(done)](std::vector<std::string> chosen) {
                  if (chosen.empty()) return done(std::nullopt);
                  done(std::move(chosen.front()));
                });
}

void MainWindow::printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  if (!view_) return done(std::string("the web view is gone"));
  view_->printToPdf(path, std::move(done));
}

void MainWindow::print(std::function<void(bool printed, std::optional<std::string> error)> done) {
  if (!view_) return done(false, std::string("the web view is gone"));
  view_->print(std::move(done));
}

void MainWindow::openUrl(const std::string& url) {
  // Errors (no handler for the scheme) are of no interest to the page.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::emit(const std::string& event, const std::string& payloadJson) {
  if (view_) view_->emit(event, payloadJson);
}

}  // namespace vesk::gtk
