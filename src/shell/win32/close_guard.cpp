/*
 * Decides whether a window with unsaved edits may close. When it may not close at once, mayClose
 * shows a warning task dialog on a detached thread and returns false; the thread posts the answer
 * back as kAnswerMessage, and answered() turns it into the final decision. question_ is shared
 * with that thread and holds the dialog's handle while it is up, so a repeated close request
 * brings the open dialog forward instead of asking a second time.
 */
#include "shell/win32/close_guard.hpp"

#include <commctrl.h>

#include <string>
#include <thread>

#include "platform/win32/win32.hpp"
#include "startup.hpp"

namespace vesk::win32 {

namespace {

using platform::win32::toWide;

HRESULT CALLBACK onDialogEvent(HWND dialog, UINT event, WPARAM, LPARAM, LONG_PTR data) {
  // data is the atomic handle from question_; it holds the dialog's window only between creation
  // and destruction.
  auto* question = reinterpret_cast<std::atomic<HWND>*>(data);
  if (event == TDN_CREATED) question->store(dialog);
  if (event == TDN_DESTROYED) question->store(nullptr);
  return S_OK;
}

}  // namespace

bool CloseGuard::mayClose(HWND window) {
  if (onCloseRequest(dirty_) == CloseAction::Close) return true;
  // A non-null question_ means a dialog is still pending, so a repeated close just brings it
  // forward.
  if (question_) {  // one question at a time
    if (HWND up = question_->load()) ::SetForegroundWindow(up);
    return false;
  }
  // The dialog runs its own message loop on a short-lived thread, so the
  // window stays responsive; the answer comes back as a message.
  question_ = std::make_shared<std::atomic<HWND>>(nullptr);
  // The thread holds its own copy of the shared pointer, so the atomic outlives answered()
  // resetting question_.
  std::thread([window, question = question_] {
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
    config.pfCallback = onDialogEvent;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(question.get());
    int answer = IDNO;
    // A failed dialog, Escape or "keep" all count as not discarding.
    const bool discarded = SUCCEEDED(::TaskDialogIndirect(&config, &answer, nullptr, nullptr)) && answer == IDYES;
    ::PostMessageW(window, kAnswerMessage, discarded ? TRUE : FALSE, 0);
  }).detach();
  return false;
}

bool CloseGuard::answered(WPARAM discard) {
  // Clearing question_ lets a later close ask again.
  question_.reset();
  return discard == TRUE;
}

}  // namespace vesk::win32
