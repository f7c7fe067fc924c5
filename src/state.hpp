// The host's two state objects, shared between start-up, the hand-off, the
// close guard and the commands.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vesk_lib {

// A Markdown path waiting for the page to take it.
class PendingFile {
 public:
  explicit PendingFile(std::optional<std::string> initial = std::nullopt) : path_(std::move(initial)) {}

  void replace(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(path_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> path_;
};

// The page's unsaved-edits state as last reported; only the close guard reads it.
class DirtyFlag {
 public:
  void store(bool dirty) { flag_.store(dirty, std::memory_order_relaxed); }
  bool load() const { return flag_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace vesk_lib
