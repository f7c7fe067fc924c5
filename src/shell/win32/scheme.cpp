// The page's own origin: the embedded page files, and pictures of the open
// folder for the preview, answered from the executable and the folder.
#include <shlwapi.h>

#include <cwchar>
#include <string>

#include "config.hpp"
#include "platform/win32/win32.hpp"
#include "shell/page_document.hpp"
#include "shell/win32/web_view.hpp"

namespace vesk::win32 {

using platform::win32::toUtf8;
using platform::win32::toWide;

void WebView::installScheme() {
  // With this filter, only requests under the own origin reach serve.
  const std::wstring filter = std::wstring(kOrigin) + L"/*";
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
          .get(),
      &token);
}

// A request is answered first with a picture of the open folder, if serveFolderImage gives one,
// and otherwise with the embedded asset for the path.
HRESULT WebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  LPWSTR rawUri = nullptr;
  request->get_Uri(&rawUri);
  const std::wstring uri = takeString(rawUri);
  // The wildcard filter could also match a longer host that begins with the origin's text; this
  // exact check sets no response for such a URI.
  if (!isOwnOrigin(uri)) return S_OK;
  std::string path = toUtf8(uri.substr(std::wcslen(kOrigin)));
  // Query and fragment are cut, so "/index.html?v=2#top" becomes "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (auto image = serveFolderImage(path, host_.openFolder)) return respond(args, *image);
  const ServedAsset asset = assets_.serve(path);
  std::wstring headers = L"Content-Type: " + toWide(asset.contentType) + L"\r\nCache-Control: no-store";
  // The content security policy header is added only to assets that ask for it.
  if (asset.withCsp) headers += L"\r\nContent-Security-Policy: " + toWide(config::kContentSecurityPolicy);
  Com<IStream> body;
  *body.put() =
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset.body.data()), static_cast<UINT>(asset.body.size()));
  Com<ICoreWebView2WebResourceResponse> response;
  // If the response cannot be created, no response is set for the request.
  if (SUCCEEDED(env_->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
  return S_OK;
}

// A picture of the open folder, or 404; shown on its own, it runs nothing.
HRESULT WebView::respond(ICoreWebView2WebResourceRequestedEventArgs* args, const ServedImage& image) {
  std::wstring headers = L"Cache-Control: no-store";
  // Content-Type goes out only with a 200; a 404 carries just the cache header and the folder-file
  // headers.
  if (image.status == 200) headers = L"Content-Type: " + toWide(image.contentType) + L"\r\n" + headers;
  for (const auto& h : shell::kFolderFileHeaders) headers += L"\r\n" + toWide(h.name) + L": " + toWide(h.value);
  Com<IStream> body;
  *body.put() =
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(image.body.data()), static_cast<UINT>(image.body.size()));
  Com<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(env_->CreateWebResourceResponse(body.get(), image.status, image.status == 200 ? L"OK" : L"Not Found",
                                                headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
  return S_OK;
}

}  // namespace vesk::win32
