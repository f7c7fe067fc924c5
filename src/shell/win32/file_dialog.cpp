#include "shell/win32/file_dialog.hpp"

#include <shobjidl.h>

#include "platform/win32/win32.hpp"
#include "shell/win32/com.hpp"

namespace vesk::win32 {

using platform::win32::toUtf8;
using platform::win32::toWide;

std::vector<std::string> chooseFiles(HWND owner, const shell::OpenDialogOptions& options) {
  std::vector<std::string> chosen;
  Com<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.put())))) {
    return chosen;
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  if (options.directory) flags |= FOS_PICKFOLDERS;
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);
  std::vector<std::wstring> names, patterns;
  for (const auto& f : options.filters) {
    std::wstring pattern;
    for (const auto& ext : f.extensions) pattern += (pattern.empty() ? L"*." : L";*.") + toWide(ext);
    names.push_back(toWide(f.name));
    patterns.push_back(pattern.empty() ? L"*.*" : pattern);
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!options.directory && !specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (FAILED(dialog->Show(owner))) return chosen;  // cancelled
  Com<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.put()))) return chosen;
  DWORD count = 0;
  items->GetCount(&count);
  for (DWORD i = 0; i < count; ++i) {
    Com<IShellItem> item;
    LPWSTR path = nullptr;
    if (SUCCEEDED(items->GetItemAt(i, item.put())) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      chosen.push_back(toUtf8(takeString(path)));
    }
  }
  return chosen;
}

}  // namespace vesk::win32
