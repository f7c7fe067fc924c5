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
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        status == 200   ? "OK"
                                        : status == 404 ? "Not Found"
                                                        : "Error");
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
  finish(request, bytes.get(), image.status, found || image.status != 404 ? image.contentType.c_str() : "text/plain",
         headers);
}

// A picture is read on GIO's thread pool: a large file never stalls the
// window. Only plain data crosses to the thread; the request is finished
// back on the main loop.
struct ImageRead {
  FolderImageRequest asked;
  ServedImage image;
};

void readImageOnThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<ImageRead*>(data);
  try {
    job->image = readServedImage(job->asked);
  } catch (...) {
    // Out of memory: the page gets an error, the program keeps running.
    job->image = ServedImage{500, {}, "text/plain"};
  }
  g_task_return_boolean(task, TRUE);
}

void imageRead(GObject*, GAsyncResult* result, gpointer data) {
  GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(data));
  auto* job = static_cast<ImageRead*>(g_task_get_task_data(G_TASK(result)));
  finishWithImage(request.get(), std::move(job->image));
}

void serveImageOffLoop(WebKitURISchemeRequest* request, FolderImageRequest asked) {
  if (asked.folder.empty()) return finishWithImage(request, ServedImage{});
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, imageRead, g_object_ref(request)));
  g_task_set_task_data(task.get(), new ImageRead{std::move(asked), {}},
                       [](gpointer p) { delete static_cast<ImageRead*>(p); });
  g_task_run_in_thread(task.get(), readImageOnThread);
}

}  // namespace

void WebView::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // Nothing may unwind through WebKit: a request that fails (no memory) fails alone.
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (auto asked = folderImageRequest(path ? path : "", self->host_.openFolder)) {
      serveImageOffLoop(request, std::move(*asked));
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
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request failed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace vesk::gtk
