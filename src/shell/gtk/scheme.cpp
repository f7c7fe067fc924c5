// The page's own scheme: the embedded page files, and pictures of the open
// folder for the preview.
#include <memory>
#include <string>

#include "config.hpp"
#include "shell/page_document.hpp"
#include "shell/gtk/web_view.hpp"

namespace vesk::gtk {

namespace {

using GBytesPtr = GPtr<GBytes, g_bytes_unref>;

void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* contentType,
            SoupMessageHeaders* headers) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), contentType);
  if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A picture of the open folder, or an empty 404. The bytes are handed over
// with the response; a picture opened on its own may run nothing.
void finishWithImage(WebKitURISchemeRequest* request, ServedImage image) {
  auto* body = new std::string(std::move(image.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : shell::kFolderFileHeaders) soup_message_headers_append(headers, h.name, h.value);
  const bool found = image.status == 200;
  finish(request, bytes.get(), found ? 200 : 404, found ? image.contentType.c_str() : "text/plain", headers);
}

}  // namespace

void WebView::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (auto image = serveFolderImage(path ? path : "", self->host_.openFolder)) {
    finishWithImage(request, std::move(*image));
    return;
  }
  if (!self->assets_) self->assets_ = std::make_unique<AssetStore>();
  const ServedAsset asset = self->assets_->serve(path ? path : "");
  // The store outlives the view, so its bytes need no copy.
  GBytesPtr bytes(g_bytes_new_static(asset.body.data(), asset.body.size()));
  SoupMessageHeaders* headers = nullptr;
  if (asset.withCsp) {
    headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", config::kContentSecurityPolicy.data());
  }
  finish(request, bytes.get(), 200, asset.contentType.c_str(), headers);
}

}  // namespace vesk::gtk
