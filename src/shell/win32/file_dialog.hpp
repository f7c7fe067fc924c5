// The native open dialog.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace vesk::win32 {

// Shows the dialog, modal to `owner`, and answers the chosen paths (empty
// on cancel or when no dialog can be shown).
std::vector<std::string> chooseFiles(HWND owner, const shell::OpenDialogOptions& options);

// The save dialog, modal to `owner`; it asks before an existing file is
// replaced. Nothing on cancel or when no dialog can be shown.
std::optional<std::string> chooseSaveFile(HWND owner, const shell::SaveDialogOptions& options);

}  // namespace vesk::win32
