// The files a page posts beside a web message
// (chrome.webview.postMessageWithAdditionalObjects): the path WebView2
// names for each File, nothing for any other object or a null.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32.hpp"
#include "shell/win32/com.hpp"

namespace vesk::win32 {

inline std::vector<std::optional<std::string>> postedFilePaths(ICoreWebView2ObjectCollectionView* objects) {
  std::vector<std::optional<std::string>> out;
  UINT32 count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return out;
  // A page cannot post more than a drop holds; a bound keeps a bad count harmless.
  count = std::min<UINT32>(count, 10000);
  for (UINT32 i = 0; i < count; ++i) {
    std::optional<std::string>& path = out.emplace_back();
    Com<IUnknown> object;
    if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
    Com<ICoreWebView2File> file;
    if (FAILED(object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(file.put()))) || !file) continue;
    LPWSTR raw = nullptr;
    if (FAILED(file->get_Path(&raw))) {
      takeString(raw);
      continue;
    }
    const std::wstring wide = takeString(raw);
    if (!wide.empty()) path = platform::win32::toUtf8(wide);
  }
  return out;
}

}  // namespace vesk::win32
