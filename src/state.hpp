// The host's two state objects, shared between start-up, the hand-off, the
// close guard and the commands.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {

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

// The page's unsaved-edits state as last reported; only the close guard reads
// it. With it, which document holds the edits, so that a close that
// discards them drops that document's draft too.
class DirtyFlag {
 public:
  struct Document {
    std::string folder;
    std::string path;
  };

  void store(bool dirty) { flag_.store(dirty, std::memory_order_relaxed); }
  bool load() const { return flag_.load(std::memory_order_relaxed); }

  void storeDocument(std::optional<Document> doc) {
    std::lock_guard lock(mutex_);
    document_ = std::move(doc);
  }
  std::optional<Document> document() const {
    std::lock_guard lock(mutex_);
    return document_;
  }

 private:
  std::atomic<bool> flag_{false};
  mutable std::mutex mutex_;
  std::optional<Document> document_;
};

// The folder the page has open, as the host last heard of it, so that
// pictures are served from there and nowhere else. `token` changes with
// every announcement: picture addresses of an earlier folder stop working
// and never hit the web view's cache of another folder's files.
class OpenFolder {
 public:
  // Stores the canonical folder and answers its token: a new one unless the
  // same folder is announced again (the tree and the preview both announce).
  std::string set(std::string canonicalFolder) {
    std::lock_guard lock(mutex_);
    if (folder_ == canonicalFolder) return token_;
    folder_ = std::move(canonicalFolder);
    token_ = std::to_string(++count_);
    return token_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    folder_.reset();
    ++count_;
  }
  // The open folder, whatever its token.
  std::optional<std::string> folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
  }
  // The folder if `token` is the current one.
  std::optional<std::string> folderFor(std::string_view token) const {
    std::lock_guard lock(mutex_);
    if (!folder_ || token != token_) return std::nullopt;
    return folder_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> folder_;
  std::string token_;
  unsigned long count_ = 0;
};

}  // namespace vesk
