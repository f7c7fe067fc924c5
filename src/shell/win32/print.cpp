// Printing the page through WebView2's own print paths: PrintToPdf for a
// file without a dialog, ShowPrintUI for the print dialog; the page's print
// style sheet lays it out.
#include <string>
#include <utility>

#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"
#include "shell/win32/web_view.hpp"

namespace vesk::win32 {

namespace {

std::string hresultText(HRESULT hr) { return platform::errorText(static_cast<int>(hr)); }

}  // namespace

void WebView::printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  Com<ICoreWebView2_7> view7;
  if (!view_ || FAILED(view_->QueryInterface(IID_ICoreWebView2_7, reinterpret_cast<void**>(view7.put())))) {
    return done(std::string("this WebView2 runtime cannot print to PDF"));
  }
  // Answered once, even if the runtime drops the handler unanswered.
  auto once = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
  const HRESULT hr =
      view7->PrintToPdf(platform::win32::toWide(path).c_str(), nullptr,
                        callback<ICoreWebView2PrintToPdfCompletedHandler, IID_ICoreWebView2PrintToPdfCompletedHandler,
                                 HRESULT, BOOL>([once](HRESULT error, BOOL ok) {
                          if (!*once) return S_OK;
                          auto call = std::move(*once);
                          *once = nullptr;
                          if (FAILED(error)) {
                            call(hresultText(error));
                          } else if (!ok) {
                            call(std::string("the page could not be printed"));
                          } else {
                            call(std::nullopt);
                          }
                          return S_OK;
                        }).get());
  if (FAILED(hr) && *once) {
    auto call = std::move(*once);
    *once = nullptr;
    call(hresultText(hr));
  }
}

void WebView::print(std::function<void(bool, std::optional<std::string>)> done) {
  Com<ICoreWebView2_16> view16;
  if (!view_ || FAILED(view_->QueryInterface(IID_ICoreWebView2_16, reinterpret_cast<void**>(view16.put())))) {
    return done(false, std::string("this WebView2 runtime has no print dialog"));
  }
  // The browser's dialog, with its preview; it prints on its own and tells
  // nothing back, so the answer is that the dialog was shown.
  const HRESULT hr = view16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
  if (FAILED(hr)) return done(false, hresultText(hr));
  done(true, std::nullopt);
}

}  // namespace vesk::win32
