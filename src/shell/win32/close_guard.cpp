#include "shell/win32/close_guard.hpp"

#include <commctrl.h>

#include <string>
#include <thread>

#include "platform/win32/win32.hpp"
#include "startup.hpp"

namespace vesk::win32 {

using platform::win32::toWide;

bool CloseGuard::mayClose(HWND window) {
  if (onCloseRequest(dirty_) == CloseAction::Close) return true;
  // The dialog runs its own message loop on a short-lived thread, so the
  // window stays responsive; the answer comes back as a message.
  std::thread([window] {
    const std::wstring message = toWide(kCloseGuardMessage), title = toWide(kCloseGuardTitle);
    const std::wstring discard = toWide(kCloseGuardDiscard), keep = toWide(kCloseGuardKeep);
    const TASKDIALOG_BUTTON buttons[] = {{IDYES, discard.c_str()}, {IDNO, keep.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = message.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = IDNO;
    int answer = IDNO;
    if (SUCCEEDED(::TaskDialogIndirect(&config, &answer, nullptr, nullptr)) && answer == IDYES) {
      ::PostMessageW(window, kAnswerMessage, TRUE, 0);
    }
  }).detach();
  return false;
}

bool CloseGuard::answered(WPARAM discard) { return discard == TRUE; }

}  // namespace vesk::win32
