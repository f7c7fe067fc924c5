// The command channel's GTK end: the bridge script placed in the page, the
// requests it posts, their answers, and host events sent to the page.
#include <memory>
#include <string>

#include "config.hpp"
#include "protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/page_document.hpp"
#include "shell/gtk/web_view.hpp"

namespace vesk::gtk {

namespace {

// Where the answer to one script message goes; kept until it is sent.
class ReplyChannel {
 public:
  ReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() { webkit_script_message_reply_unref(reply_); }

  void send(const std::string& answerText) {
    GObjectPtr<JSCValue> result(jsc_value_new_string(context_.get(), answerText.c_str()));
    webkit_script_message_reply_return_value(reply_, result.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

std::string pageOrigin() { return std::string(config::kScheme) + "://" + std::string(config::kOriginHost); }

}  // namespace

void WebView::installBridge() {
  content_.reset(webkit_user_content_manager_new());
  // The page document only: never a folder picture shown on its own.
  const std::string allow = pageOrigin() + std::string(shell::kPagePath);
  const gchar* allowList[] = {allow.c_str(), nullptr};
  const std::string source = shell::bridgeScript(shell::kWebKitTransport);
  GPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "vesk", nullptr);
  g_signal_connect(content_.get(), "script-message-with-reply-received::vesk", G_CALLBACK(onScriptMessage), this);
}

gboolean WebView::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // Answered now or, for a command that waits on the user, later from the
  // main loop; the reply object is kept until then.
  auto channel = std::make_shared<ReplyChannel>(reply, jsc_value_get_context(value));
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || !shell::isPageDocument(uri, pageOrigin())) {
    channel->send(R"({"err":"commands are only answered for the Vesk page"})");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    channel->send(Json{{"err", protocol::kRequestNotText}}.dump());
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  self->dispatcher_.handle(text.get(), self->host_, [channel](const std::string& answer) { channel->send(answer); });
  return TRUE;
}

void WebView::emit(const std::string& event, const std::string& payloadJson) {
  if (!view_) return;
  const std::string script =
      "window.__veskEmit && window.__veskEmit(" + toJsonString(event) + ", " + payloadJson + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vesk::gtk
