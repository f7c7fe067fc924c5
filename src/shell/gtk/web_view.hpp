// The page's web view: its own profile, the asset scheme, the origin lock,
// the bridge and, for tests, automation.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets.hpp"
#include "commands.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace vesk::gtk {

// True for an address under the page's own origin.
bool isOwnOrigin(std::string_view uri);

// A string as a JSON literal, for an event's payload.
inline std::string toJsonString(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

class WebView {
 public:
  // `closeWindow` asks for the window to close (through the close guard)
  // when the page calls window.close().
  WebView(HostContext& host, const Dispatcher& dispatcher, bool automation, std::function<void()> closeWindow);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The widget, owned by the container it is put in; null once destroyed.
  GtkWidget* widget() const { return view_ ? GTK_WIDGET(view_) : nullptr; }
  void loadPage();
  void emit(const std::string& event, const std::string& payloadJson);

  // The page as it stands, printed by the engine (print.cpp): into a PDF
  // file without a dialog, or through the print dialog.
  void printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done);
  void print(std::function<void(bool, std::optional<std::string>)> done);

 private:
  void createContext(bool automation);
  void installBridge();
  void watchFileDrops();  // file_drop.cpp

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data);
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static void onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                         gpointer self);
  static gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);

  // The drag of local files now over the view (none: no paths).
  struct FileDrag {
    GObjectPtr<GdkDragContext> context;
    std::vector<std::string> paths;
  };

  HostContext& host_;
  const Dispatcher& dispatcher_;
  std::function<void()> closeWindow_;
  std::unique_ptr<AssetStore> assets_;  // unpacked on the first request
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // owned by its container
  FileDrag fileDrag_;
};

}  // namespace vesk::gtk
