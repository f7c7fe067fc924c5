/*
 * Queues closures under a mutex and posts one kRunMessage to the attached window for each closure.
 * runNext pops and runs a single closure per message, in posting order, and it runs the closure
 * outside the lock.
 */
#include "shell/win32/message_loop.hpp"

#include <utility>

namespace vesk::win32 {

void MessageLoop::attach(HWND window) {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  window_ = window;
  if (!window) dropped.swap(queued_);
}

void MessageLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!window_) return;
  queued_.push_back(std::move(work));
  if (!::PostMessageW(window_, kRunMessage, 0, 0)) queued_.pop_back();
}

void MessageLoop::runNext() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (queued_.empty()) return;
    work = std::move(queued_.front());
    queued_.pop_front();
  }
  work();
}

}  // namespace vesk::win32
