/*
 * Shows the system's save and open dialogs and returns the chosen file-system paths as UTF-8. Each
 * function creates its dialog in-process over COM and adds its own flags to the dialog's defaults.
 * It turns the caller's filters into COMDLG_FILTERSPEC entries through FilterSpecs, shows the
 * dialog modal to the owner, and reads each result back as a path. A failure to create the dialog,
 * to show it or to read a result answers the same as a cancel.
 */
#include "shell/win32/file_dialog.hpp"

#include <shobjidl.h>

#include "platform/win32/win32.hpp"
#include "shell/win32/com.hpp"

namespace vesk::win32 {

using platform::win32::toUtf8;
using platform::win32::toWide;

namespace {

// "*.a;*.b" per filter, kept alive beside the specs that point into them.
struct FilterSpecs {
  // These own the wide strings, and each entry in specs points into them, so the object must
  // outlive every use of specs.
  std::vector<std::wstring> names, patterns;
  std::vector<COMDLG_FILTERSPEC> specs;

  explicit FilterSpecs(const std::vector<shell::FileFilter>& filters) {
    for (const auto& f : filters) {
      std::wstring pattern;
      // Extensions {"md", "txt"} give L"*.md;*.txt", since only the first extension has no leading
      // separator.
      for (const auto& ext : f.extensions) pattern += (pattern.empty() ? L"*." : L";*.") + toWide(ext);
      names.push_back(toWide(f.name));
      // A filter with no extensions matches every file.
      patterns.push_back(pattern.empty() ? L"*.*" : pattern);
    }
    // Specs are built only after names and patterns have stopped growing, so no reallocation can
    // leave a spec pointing at a freed buffer.
    for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  }
};

}  // namespace

std::optional<std::string> chooseSaveFile(HWND owner, const shell::SaveDialogOptions& options) {
  Com<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(dialog.put())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  // The new flags are added to the dialog's defaults rather than replacing them; if GetOptions
  // fails, flags stays zero and only these flags are set.
  dialog->SetOptions(flags | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_OVERWRITEPROMPT);
  if (!options.title.empty()) dialog->SetTitle(toWide(options.title).c_str());
  const FilterSpecs filters(options.filters);
  if (!filters.specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data());
    // A name typed without an ending gets the first filter's.
    if (!options.filters.front().extensions.empty()) {
      dialog->SetDefaultExtension(toWide(options.filters.front().extensions.front()).c_str());
    }
  }
  if (!options.folder.empty()) {
    Com<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(toWide(options.folder).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.put())))) {
      dialog->SetFolder(folder.get());
    }
  }
  if (!options.name.empty()) dialog->SetFileName(toWide(options.name).c_str());
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled
  Com<IShellItem> item;
  LPWSTR path = nullptr;
  // Only a file-system path is accepted; an item that has none fails here and counts as no choice.
  if (FAILED(dialog->GetResult(item.put())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    return std::nullopt;
  }
  return toUtf8(takeString(path));
}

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
  const FilterSpecs filters(options.filters);
  // File types are set only when picking files; in folder mode they are left out.
  if (!options.directory && !filters.specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data());
  }
  if (FAILED(dialog->Show(owner))) return chosen;  // cancelled
  Com<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.put()))) return chosen;
  DWORD count = 0;
  items->GetCount(&count);
  // An item whose path cannot be read is skipped, so the result may hold fewer paths than were
  // chosen.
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
