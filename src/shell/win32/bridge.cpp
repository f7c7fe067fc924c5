// The command channel's WebView2 end: the bridge script placed in the page,
// the web messages it posts, their answers, and host events sent to the page.
#include <string>

#include "platform/win32/win32.hpp"
#include "shell/bridge_script.hpp"
#include "shell/page_document.hpp"
#include "shell/win32/posted_files.hpp"
#include "shell/win32/web_view.hpp"

namespace vesk::win32 {

using platform::win32::toUtf8;
using platform::win32::toWide;

void WebView::installBridge() {
  EventRegistrationToken token{};
  view_->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
               ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return onWebMessage(args); })
          .get(),
      &token);
  const std::wstring bridge = toWide(shell::bridgeScript(shell::kWebView2Transport));
  view_->AddScriptToExecuteOnDocumentCreated(
      bridge.c_str(),
      callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>([](HRESULT,
                                                                                                          LPCWSTR) {
        return S_OK;
      }).get());
}

HRESULT WebView::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the page document may call: not a folder picture shown on its
  // own, nor any other address. (Frames' messages never come here.)
  LPWSTR rawSource = nullptr;
  args->get_Source(&rawSource);
  if (!shell::isPageDocument(toUtf8(takeString(rawSource)), toUtf8(kOrigin))) return S_OK;
  LPWSTR rawText = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&rawText))) return S_OK;
  // Dropped files come as objects beside the message; the command that
  // answers their paths reads them from the host context during this call.
  Com<ICoreWebView2WebMessageReceivedEventArgs2> withObjects;
  Com<ICoreWebView2ObjectCollectionView> objects;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                     reinterpret_cast<void**>(withObjects.put()))) &&
      withObjects && SUCCEEDED(withObjects->get_AdditionalObjects(objects.put()))) {
    host_.postedFiles = postedFilePaths(objects.get());
  }
  // Answered now or, for a dialog or a command on the workers, later; the
  // request's "id" comes back with the answer.
  dispatcher_.handle(toUtf8(takeString(rawText)), host_, [this](const std::string& answer) {
    if (view_) view_->PostWebMessageAsJson(toWide(answer).c_str());
  });
  host_.postedFiles.clear();
  return S_OK;
}

void WebView::emit(const std::string& event, const std::string& payloadJson) {
  if (!view_) return;
  Json payload = Json::parse(payloadJson, nullptr, false);
  if (payload.is_discarded()) return;
  post(Json{{"event", event}, {"payload", payload}});
}

void WebView::post(const Json& message) {
  if (!view_) return;
  const std::wstring json = toWide(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  view_->PostWebMessageAsJson(json.c_str());
}

}  // namespace vesk::win32
