/*
 * Builds the page's WebKit view and its context: a profile kept in per-user data and cache
 * folders, the page's own scheme served by onSchemeRequest, and settings and handlers that hold
 * the page to its own origin, one window and zoom 1.0. The constructor calls createContext and
 * installBridge before the view is built, because the view takes context_ and content_ as
 * construction properties. When automation is on, the context also lets a WebDriver session take
 * over the same view.
 */
#include "shell/gtk/web_view.hpp"

#include <cstdio>

#include "config.hpp"

namespace vesk::gtk {

bool isOwnOrigin(std::string_view uri) {
  const std::string origin = std::string(config::kScheme) + "://" + std::string(config::kOriginHost);
  return uri == origin || uri.starts_with(origin + "/");
}

namespace {

// Returning null refuses every new view, so window.open() and links aimed at a new window open
// nothing.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Any zoom change is set back to 1.0; the comparison keeps the handler's own reset from setting
// the level again.
void onZoom(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// The page is reloaded from the start address so the window is not left blank after the process is
// gone.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  std::fprintf(stderr, "Vesk: the page's web process ended; reloading the page.\n");
  webkit_web_view_load_uri(view, config::kStartUrl.data());
}

}  // namespace

WebView::WebView(HostContext& host, const Dispatcher& dispatcher, bool automation, std::function<void()> closeWindow)
    : host_(host), dispatcher_(dispatcher), closeWindow_(std::move(closeWindow)) {
  createContext(automation);
  installBridge();
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                   content_.get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* s = webkit_web_view_get_settings(view_);
  // The page is flat 2D text and never needs the GPU compositor. Measured on
  // the welcome page: compositing costs ~85 MiB (GL contexts in both
  // processes) and ~0.5 s between the page's first paint and the screen.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, automation);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(onZoom), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  watchFileDrops();
  // window.close() reaches closeWindow_, so closing goes through the caller's guard rather than
  // straight through WebKit.
  g_signal_connect(view_, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer data) { static_cast<WebView*>(data)->closeWindow_(); }),
                   this);
  // Once the container destroys the widget, view_ becomes null, so widget() and loadPage() become
  // harmless.
  g_signal_connect(view_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<WebView*>(data)->view_ = nullptr; }), this);
}

void WebView::createContext(bool automation) {
  // Per-user profile kept across restarts: local storage lives here.
  GCharPtr dataDir(g_build_filename(g_get_user_data_dir(), "vesk", "webview", nullptr));
  GCharPtr cacheDir(g_build_filename(g_get_user_cache_dir(), "vesk", "webview", nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", dataDir.get(), "base-cache-directory", cacheDir.get(), nullptr));
  // The context keeps its own reference to the data manager, so the local one can be released at
  // the end of this scope.
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* ctx = context_.get();
  webkit_web_context_register_uri_scheme(ctx, config::kScheme.data(), onSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // Marking the scheme secure and CORS-enabled lets its pages count as secure and lets them fetch
  // from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kScheme.data());
  if (automation) {
    // Automation is allowed only when asked for, and sessions are hooked only then.
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }
}

void WebView::loadPage() {
  if (view_) webkit_web_view_load_uri(view_, config::kStartUrl.data());
}

// Returning TRUE means the decision was made here; FALSE leaves WebKit's default in place.
gboolean WebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The page never leaves its own origin: not by a link, a dropped file or a script.
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A navigation with no address is ignored, the same as one to another origin.
      if (uri && isOwnOrigin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // A response the view cannot show would otherwise become a download, so it is ignored.
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // no downloads
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// A WebDriver session drives the one view there is; it never opens another.
void WebView::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  GPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), config::kProductName.data());
  webkit_application_info_set_version(info.get(), config::versionPart(0), config::versionPart(1),
                                      config::versionPart(2));
  webkit_automation_session_set_application_info(session, info.get());
  // The session gets the existing view_ (data is this WebView), so no second view is ever created.
  g_signal_connect(
      session, "create-web-view",
      G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) { return static_cast<WebView*>(self)->view_; }), data);
}

}  // namespace vesk::gtk
