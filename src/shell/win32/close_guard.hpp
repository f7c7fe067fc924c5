// Asks before a window with unsaved edits closes.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "state.hpp"

namespace vesk::win32 {

class CloseGuard {
 public:
  // The question's answer, posted to the window: wParam is TRUE for "discard".
  static constexpr UINT kAnswerMessage = WM_APP + 1;

  explicit CloseGuard(const DirtyFlag& dirty) : dirty_(dirty) {}
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  // On WM_CLOSE: true when `window` may close now; otherwise the question is
  // up (one at a time) and its answer comes back as kAnswerMessage.
  bool mayClose(HWND window);
  // On kAnswerMessage: true when the window is to go.
  bool answered(WPARAM discard);

 private:
  const DirtyFlag& dirty_;
  // The question's own window while it is up, set from its thread.
  std::shared_ptr<std::atomic<HWND>> question_;
};

}  // namespace vesk::win32
