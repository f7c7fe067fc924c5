/*
 * Runs the GTK desktop shell. One App object owns the GtkApplication, the main window with its
 * header bar, the WebKit view that shows the page, and the host state that the page's commands act
 * on. Every launch passes through onCommandLine: the first instance builds the window, and later
 * launches are handed over to it as files to open. The page is served through a custom URI scheme
 * and reaches the host through a script message handler with reply. Requests go to the dispatcher,
 * answers may come later from the main loop, and host events return by evaluating script.
 * Navigation stays within the page's own origin, and closing with unsaved edits first asks the
 * user.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets.hpp"
#include "config.hpp"
#include "protocol.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "startup.hpp"
#include "watch.hpp"
#include "workers.hpp"

namespace vesk::gtk {

namespace {

// Reads the low byte as red, the next as green and the third as blue; the top byte is ignored. For
// example, 0x00332211 gives "#112233". The buffer holds exactly seven characters plus the
// terminator.
std::string hexColor(std::uint32_t colorref) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", colorref & 0xFF, (colorref >> 8) & 0xFF,
                (colorref >> 16) & 0xFF);
  return buf;
}

// Accepts the bare origin or anything under it with a slash. The slash matters: a URI that only
// continues the host name with more characters does not match.
bool isOwnOrigin(std::string_view uri) {
  const std::string origin = std::string(config::kScheme) + "://" + std::string(config::kOriginHost);
  return uri == origin || uri.starts_with(origin + "/");
}

// Quotes s as a JSON string literal for use inside evaluated script. Invalid UTF-8 is replaced
// rather than throwing.
std::string toJsonString(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Gives the window every embedded icon size, so the window manager and the
// task switcher need not scale a single image.
void setWindowIcons(GtkWindow* win) {
  // The vector keeps one reference per decoded icon alive until gtk_window_set_icon_list has taken
  // its own. An icon that fails to decode is skipped.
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
  // Walking the vector backwards and prepending each entry leaves the list in the vector's order.
  // The list only borrows the pixbufs, so g_list_free releases just its nodes.
  std::unique_ptr<GList, decltype(&g_list_free)> list(nullptr, &g_list_free);
  for (auto it = pixbufs.rbegin(); it != pixbufs.rend(); ++it) list.reset(g_list_prepend(list.release(), it->get()));
  gtk_window_set_icon_list(win, list.get());
}

// Where the answer to one script message goes; kept until it is sent.
class ReplyChannel {
 public:
  // Takes its own references, so the reply and its script context outlive the signal handler that
  // created the channel.
  ReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() { webkit_script_message_reply_unref(reply_); }

  // Wraps the answer text as a JavaScript string in the message's context; the page's bridge
  // parses it as JSON.
  void send(const std::string& answerText) {
    GObjectPtr<JSCValue> result(jsc_value_new_string(context_.get(), answerText.c_str()));
    webkit_script_message_reply_return_value(reply_, result.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

// The single-window shell behind shell::Window. Its static GTK and WebKit callbacks all receive
// this object as their data, and window_, header_ and view_ are null whenever no window exists.
class App final : public shell::Window {
 public:
  App(const StartOptions& options, vesk::PendingFile& pending, vesk::DirtyFlag& dirty,
      const Dispatcher& dispatcher)
      : options_(options),
        dirty_(dirty),
        dispatcher_(dispatcher),
        watches_([this](const std::string& event, const std::string& payload) { emit(event, payload); }),
        host_{pending, dirty, this, &watches_} {
    // The address of workers_ is set in the body, because the braced initialiser of host_ fills
    // only the first four fields.
    host_.workers = &workers_;
  }

  int run(int argc, char** argv) {
    // The window's class (WM_CLASS "vesk") must match StartupWMClass in the
    // desktop entry, whatever name the program was started under.
    g_set_prgname("vesk");
    // Without a display we can still hand a file to a running instance.
    if (!gtk_init_check(nullptr, nullptr)) return runWithoutDisplay(argc, argv);

    // With command-line handling, every launch raises "command-line". In a second process,
    // g_application_run forwards its arguments to the primary instance and returns that instance's
    // status.
    app_.reset(gtk_application_new(config::kAppId.data(), G_APPLICATION_HANDLES_COMMAND_LINE));
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(onCommandLine), this);
    return g_application_run(G_APPLICATION(app_.get()), argc, argv);
  }

  // shell::Window
  std::optional<std::string> setCaptionColor(std::uint32_t bg, std::uint32_t fg) override {
    // Fails with a message while no window exists, for example before the first launch has built
    // it or after it was destroyed.
    if (!window_ || !header_) return std::string("window \"main\" does not exist");
    const std::string b = hexColor(bg), f = hexColor(fg);
    // The selectors match the classes that createWindow adds to the window and the header bar. The
    // colours apply to both the focused and the backdrop states, so the caption does not change
    // colour when focus is lost.
    const std::string css =
        "headerbar.vesk-caption, headerbar.vesk-caption:backdrop {"
        " background-color: " + b + "; background-image: none; color: " + f + ";"
        " border-color: " + b + "; box-shadow: none; }\n"
        "headerbar.vesk-caption .title, headerbar.vesk-caption button,"
        " headerbar.vesk-caption:backdrop .title, headerbar.vesk-caption:backdrop button { color: " + f + "; }\n"
        "window.vesk-window decoration, window.vesk-window:backdrop decoration {"
        " box-shadow: 0 0 0 1px " + b + "; border-color: " + b + "; }\n"
        // Without a compositor GTK draws a solid frame and paints the resize
        // margin with the window's own ground.
        "window.vesk-window.solid-csd, window.vesk-window.solid-csd:backdrop { background-color: " + b + "; }\n"
        "window.vesk-window.solid-csd decoration, window.vesk-window.solid-csd:backdrop decoration {"
        " border: 1px solid " + b + "; box-shadow: none; }\n";
    GError* raw = nullptr;
    // Loading into the same provider replaces the previous rules, so each call sets the colours
    // afresh.
    gtk_css_provider_load_from_data(captionCss_.get(), css.c_str(), -1, &raw);
    GErrorPtr err(raw);  // our own CSS; a failure only leaves the old colours
    return std::nullopt;
  }

  void openDialog(const shell::OpenDialogOptions& o, std::function<void(std::vector<std::string>)> done) override {
    const bool folder = o.directory;
    auto pending = std::make_unique<PendingDialog>();
    pending->app = this;
    pending->done = std::move(done);
    // The parent is null once the window is gone, and the chooser then opens without one.
    pending->chooser.reset(gtk_file_chooser_native_new(
        folder ? "选择文件夹" : "打开文件", window_ ? GTK_WINDOW(window_) : nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消"));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(pending->chooser.get());
    gtk_file_chooser_set_select_multiple(fc, o.multiple);
    for (const auto& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // GTK 3 patterns are case-sensitive; match the extension in any case.
        std::string pattern = "*.";
        // The same case-folding as in FileDialogs: "md" becomes "*.[mM][dD]", and characters that
        // are not letters are copied as they are.
        for (char c : ext) {
          const unsigned char u = static_cast<unsigned char>(c);
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else {
            pattern += static_cast<char>(u);
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
    // Shown without a loop of its own: the answer comes through "response"
    // while the main loop goes on with hand-offs, close requests and commands.
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    // The raw PendingDialog pointer stays valid because dialogs_ owns the record until
    // finishDialog removes it.
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), pending.get());
    dialogs_.push_back(std::move(pending));
    gtk_native_dialog_show(dialog);
  }

  void openUrl(const std::string& url) override {
    // Errors (no handler for the scheme) are of no interest to the page.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

  // Returns silently when there is no view. The guard on window.__veskEmit lets the call do
  // nothing when the page has no bridge. payloadJson is pasted in verbatim, so it must already be
  // valid JSON.
  void emit(const std::string& event, const std::string& payloadJson) override {
    if (!view_) return;
    const std::string script = "window.__veskEmit && window.__veskEmit(" + toJsonString(event) + ", " +
                               payloadJson + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

 private:
  // Registers the application ID without a display. If another instance is primary, the arguments
  // are forwarded to it and its status is returned. Otherwise, whether no instance runs or
  // registration fails, a message goes to stderr and the result is 1.
  int runWithoutDisplay(int argc, char** argv) {
    GObjectPtr<GApplication> probe(g_application_new(config::kAppId.data(), G_APPLICATION_HANDLES_COMMAND_LINE));
    GError* raw = nullptr;
    if (g_application_register(probe.get(), nullptr, &raw) && g_application_get_is_remote(probe.get())) {
      return g_application_run(probe.get(), argc, argv);
    }
    // Takes ownership of any error that registration set, so it is freed on this path.
    GErrorPtr err(raw);
    std::fprintf(stderr, "Vesk 无法启动：打不开图形显示（请在桌面会话中运行）。\n");
    return 1;
  }

  // A local command line means this process is the primary instance, so it builds the window once.
  // A remote command line comes from a later launch and is passed to handOff.
  static int onCommandLine(GApplication*, GApplicationCommandLine* cl, gpointer data) {
    auto* self = static_cast<App*>(data);
    if (!g_application_command_line_get_is_remote(cl)) {
      if (!self->window_) self->createWindow();
      return 0;
    }
    gint argc = 0;
    // The arguments are the other process's full argv, program name included, copied before the
    // strv is freed.
    GStrvPtr argv(g_application_command_line_get_arguments(cl, &argc));
    self->handOff(std::vector<std::string>(argv.get(), argv.get() + argc));
    return 0;
  }

  // A hand-off that arrives without a window is dropped. A minimised window is left minimised
  // rather than raised. The shared handOff decides what to open and reports each path to the page
  // as a JSON string event.
  void handOff(const std::vector<std::string>& argv) {
    if (!window_) return;
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    const bool minimised = gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED);
    if (!minimised) gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    vesk::handOff(argv, host_.pending,
                  [this](const std::string& path) { emit(std::string(protocol::kOpenMdFileEvent), toJsonString(path)); });
  }

  // The title bar and its CSS provider are set up before the content. The start URL is loaded
  // last, after the scheme handler, the bridge and every signal are in place.
  void createWindow() {
    const auto& w = config::kMainWindow;
    window_ = gtk_application_window_new(GTK_APPLICATION(app_.get()));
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
    // The provider is added for the whole screen at application priority, and setCaptionColor
    // later loads its rules into it.
    captionCss_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_),
                                              GTK_STYLE_PROVIDER(captionCss_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    createWebView();
    // The minimum belongs to the page area, like the size it starts with;
    // the title bar and the frame come on top.
    gtk_widget_set_size_request(GTK_WIDGET(view_), w.minWidth, w.minHeight);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
    gtk_widget_show_all(window_);
    gtk_window_present(win);
    // The first load goes through the custom scheme registered in createWebView.
    webkit_web_view_load_uri(view_, config::kStartUrl.data());
  }

  void createWebView() {
    // Per-user profile kept across restarts: local storage lives here.
    GCharPtr dataDir(g_build_filename(g_get_user_data_dir(), "vesk", "webview", nullptr));
    GCharPtr cacheDir(g_build_filename(g_get_user_cache_dir(), "vesk", "webview", nullptr));
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", dataDir.get(), "base-cache-directory", cacheDir.get(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    WebKitWebContext* ctx = context_.get();
    // The scheme is registered before any view exists, so the first request already has a handler.
    // Marking it secure and CORS-enabled lets pages on it behave like a secure origin.
    webkit_web_context_register_uri_scheme(ctx, config::kScheme.data(), onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kScheme.data());
    // Automation is allowed only when the start options ask for it. The same flag marks the view
    // as automation-controlled and sends console messages to stdout.
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(ctx, TRUE);
      g_signal_connect(ctx, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }

    content_.reset(webkit_user_content_manager_new());
    const std::string allow = std::string(config::kScheme) + "://" + std::string(config::kOriginHost) + "/*";
    const gchar* allowList[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridgeScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList,
                                                      nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    // The content manager keeps its own reference to the script, so this one is released.
    webkit_user_script_unref(script);
    // The handler name "vesk" matches window.webkit.messageHandlers.vesk in the bridge script.
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "vesk", nullptr);
    g_signal_connect(content_.get(), "script-message-with-reply-received::vesk", G_CALLBACK(onScriptMessage),
                     this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                         content_.get(), "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* s = webkit_web_view_get_settings(view_);
    // Developer tools, script-opened windows and back/forward swipe gestures are all turned off
    // for the page.
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, options_.automation);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(onZoom), this);
    g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  }

  // An open dialog waiting for the user.
  struct PendingDialog {
    // Back pointer that the static response handler uses to reach finishDialog.
    App* app = nullptr;
    GObjectPtr<GtkFileChooserNative> chooser;
    std::function<void(std::vector<std::string>)> done;
  };

  static void onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      // Each returned filename is copied and then freed, followed by the list nodes. Any response
      // other than accept answers with an empty list.
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* it = files; it; it = it->next) {
        chosen.emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    }
    pending->app->finishDialog(pending, std::move(chosen));
  }

  // Takes the dialog out of the waiting list, then answers.
  void finishDialog(PendingDialog* pending, std::vector<std::string> chosen) {
    auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const auto& p) { return p.get() == pending; });
    // A record that was already finished is not found, so done never runs twice.
    if (it == dialogs_.end()) return;
    std::unique_ptr<PendingDialog> owned = std::move(*it);
    dialogs_.erase(it);
    // Disconnecting first means no later response can reach the record once it is freed.
    g_signal_handlers_disconnect_by_data(owned->chooser.get(), owned.get());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(owned->chooser.get()));
    // The chooser may be inside its own signal: let it go once that is over.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, owned->chooser.release(),
                    g_object_unref);
    // done runs after the record has left dialogs_, so it may open another dialog.
    owned->done(std::move(chosen));
  }

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<App*>(data);
    // The asset store is built on the first request rather than at startup.
    if (!self->assets_) self->assets_ = std::make_unique<AssetStore>();
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Pictures from the open folder are tried first; every other path is served from the embedded
    // assets.
    if (auto image = serveFolderImage(path ? path : "", self->host_.openFolder)) {
      finishWithImage(request, std::move(*image));
      return;
    }
    const ServedAsset asset = self->assets_->serve(path ? path : "");
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
        asset.body.data(), static_cast<gssize>(asset.body.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset.body.size())));
    // Assets are always answered with 200. The content security policy header is added only for
    // assets that ask for it.
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset.contentType.c_str());
    if (asset.withCsp) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", config::kContentSecurityPolicy.data());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // A picture of the open folder, or an empty 404. The bytes are handed over
  // with the response; a picture opened on its own may run nothing.
  static void finishWithImage(WebKitURISchemeRequest* request, ServedImage image) {
    // The body moves to the heap so the GBytes can own it. The free function deletes it when the
    // last reference drops, which may be after this function has returned.
    auto* body = new std::string(std::move(image.body));
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body),
                                                           g_bytes_unref);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    // Any status other than 200 becomes an empty 404 served as plain text.
    const bool found = image.status == 200;
    webkit_uri_scheme_response_set_status(response.get(), found ? 200 : 404, found ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(),
                                                found ? image.contentType.c_str() : "text/plain");
    // The sandboxing policy and nosniff apply to found and missing pictures alike.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* self = static_cast<App*>(data);
    // Answered now or, for a command that waits on the user, later from the
    // main loop; the reply object is kept until then.
    auto channel = std::make_shared<ReplyChannel>(reply, jsc_value_get_context(value));
    // view_ is null after the window is destroyed, and such messages are refused like foreign
    // ones.
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!uri || !isOwnOrigin(uri)) {
      channel->send(R"({"err":"commands are only answered for the Vesk page"})");
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      // The error text comes from the protocol, so the page's bridge rejects its promise with it.
      channel->send(Json{{"err", protocol::kRequestNotText}}.dump());
      return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    // The dispatcher may call the callback before returning or later, for example after a dialog
    // closes. Returning TRUE tells WebKit a reply will be given either way.
    self->dispatcher_.handle(text.get(), self->host_, [channel](const std::string& answer) { channel->send(answer); });
    return TRUE;
  }

  // Returns TRUE when a decision has been made here. FALSE leaves the default handling to WebKit.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // The page never leaves its own origin: not by a link, a dropped file or a script.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A missing URI counts as foreign and is ignored.
        if (uri && isOwnOrigin(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      // New windows are refused outright; onCreate likewise returns no view.
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // Content the view cannot show would otherwise become a download, so it is ignored.
        // Supported content falls through to the default handling.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);  // no downloads
          return TRUE;
        }
        return FALSE;
      default:
        return FALSE;
    }
  }

  // Returning null means no second web view is ever created.
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Forces the zoom level back to 1.0. The reset raises the notification again, but the level is
  // then 1.0, so there is no loop.
  static void onZoom(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  static void onViewClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<App*>(data);
    if (self->window_) gtk_window_close(GTK_WINDOW(self->window_));  // through the close guard
  }

  // Loads the start URL again rather than the last address, so the page starts afresh.
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    std::fprintf(stderr, "Vesk: the page's web process ended; reloading the page.\n");
    webkit_web_view_load_uri(view, config::kStartUrl.data());
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductName.data());
    webkit_application_info_set_version(info, 1, 1, 0);
    // The session keeps its own reference to the info, so it is released right after.
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), data);
  }

  // Automation drives the one existing view. This is null once the window is gone.
  static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
    return static_cast<App*>(data)->view_;
  }

  // Returning FALSE lets GTK go on to destroy the window. TRUE keeps it open while the question is
  // asked.
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<App*>(data);
    if (onCloseRequest(self->dirty_) == CloseAction::Close) return FALSE;
    self->askDiscard();
    return TRUE;
  }

  void askDiscard() {
    if (closeDialog_) {  // one question at a time
      gtk_window_present(GTK_WINDOW(closeDialog_));
      return;
    }
    // Destroyed together with its parent window; onDestroy clears this pointer in that case.
    closeDialog_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_NONE, "%s", kCloseGuardMessage.data());
    gtk_window_set_title(GTK_WINDOW(closeDialog_), kCloseGuardTitle.data());
    gtk_dialog_add_buttons(GTK_DIALOG(closeDialog_), kCloseGuardKeep.data(), GTK_RESPONSE_CANCEL,
                           kCloseGuardDiscard.data(), GTK_RESPONSE_ACCEPT, nullptr);
    // The default response keeps the edits, so pressing Enter does not discard them.
    gtk_dialog_set_default_response(GTK_DIALOG(closeDialog_), GTK_RESPONSE_CANCEL);
    g_signal_connect(closeDialog_, "response", G_CALLBACK(onCloseAnswer), this);
    gtk_widget_show_all(closeDialog_);
  }

  // Any response other than accept, such as closing the question itself, keeps the window.
  static void onCloseAnswer(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<App*>(data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    self->closeDialog_ = nullptr;
    // Destroying raises no new close request, so the guard does not ask again.
    if (response == GTK_RESPONSE_ACCEPT && self->window_) gtk_widget_destroy(self->window_);
  }

  // Returns FALSE so that GTK's own focus handling still runs.
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<App*>(data)->watches_.windowFocused();
    return FALSE;
  }

  // Clears every widget pointer, so later calls to emit, handOff, setCaptionColor and openDialog
  // see that there is no window.
  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<App*>(data);
    self->window_ = nullptr;
    self->header_ = nullptr;
    self->view_ = nullptr;
    self->closeDialog_ = nullptr;
    // Open dialogs go with the window, as cancelled; none keeps the program up.
    while (!self->dialogs_.empty()) self->finishDialog(self->dialogs_.back().get(), {});
  }

  StartOptions options_;
  vesk::DirtyFlag& dirty_;
  const Dispatcher& dispatcher_;
  // Its callback forwards events through emit, which does nothing without a view.
  watch::Watches watches_;
  // The host state passed to every dispatched command, holding the pending file, the dirty flag,
  // this window and the watches.
  HostContext host_;
  std::unique_ptr<AssetStore> assets_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkCssProvider> captionCss_;
  GtkWidget* window_ = nullptr;       // owned by GTK
  GtkWidget* header_ = nullptr;       // owned by the window
  WebKitWebView* view_ = nullptr;     // owned by the window
  GtkWidget* closeDialog_ = nullptr;  // owned by GTK while shown
  // Owns each waiting dialog record until finishDialog removes it.
  std::vector<std::unique_ptr<PendingDialog>> dialogs_;
  // Last, so that it stops its threads before anything they answer through goes.
  Workers workers_{glibMainLoop()};
};

}  // namespace

// The App lives on this stack frame for the whole main loop, and the loop's status is returned as
// the exit code.
int run(int argc, char** argv, const StartOptions& options, vesk::PendingFile& pending,
        vesk::DirtyFlag& dirty, const Dispatcher& dispatcher) {
  App app(options, pending, dirty, dispatcher);
  return app.run(argc, argv);
}

}  // namespace vesk::gtk
