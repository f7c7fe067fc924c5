// Work handed to the window's message loop from any thread: the workers'
// answers, a dialog shown after the current event, anything a background
// thread must finish on the UI thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "workers.hpp"

namespace vesk::win32 {

class MessageLoop {
 public:
  // The window message that runs the next piece of work.
  static constexpr UINT kRunMessage = WM_APP + 2;

  MessageLoop() = default;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Work is posted to `window` from now on; null drops what waits and
  // refuses more (the window is going).
  void attach(HWND window);

  // Runs `work` on the UI thread after the current event. Any thread may
  // call it; without a window the work is dropped unrun.
  void post(std::function<void()> work);

  // For the window procedure, on kRunMessage.
  void runNext();

  // post() as the workers take it.
  Workers::Post poster() {
    return [this](std::function<void()> work) { post(std::move(work)); };
  }

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;                     // guarded by mutex_
  std::deque<std::function<void()>> queued_;  // guarded by mutex_
};

}  // namespace vesk::win32
