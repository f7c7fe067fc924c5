// Watching the open document and the open folder for changes made by other
// programs. Needs the GLib main loop of the thread that creates it; on
// Windows, a message loop on that thread and a way to post to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk {
class Workers;
}

namespace vesk::watch {

// Sends one host event (name, JSON payload) to the page.
using Emit = std::function<void(const std::string& event, const std::string& payloadJson)>;

// How long a burst of changes may go on before it is reported anyway, and
// the quiet time that ends a burst.
inline constexpr unsigned kQuietMs = 150;
inline constexpr unsigned kLongestBurstMs = 1000;

// The watch budget: above this many folders the tree is refreshed on focus
// instead, leaving the system's shared watch limit to other programs.
inline constexpr std::size_t kMaxWatchedFolders = 20000;

// What a burst of changes to the open document at canonical `target` tells
// the page: the payload of the event (its `path` and new version, null when
// the file is gone), or nothing when the bytes are still `known`. Updates
// `known`.
std::optional<std::string> documentNews(const std::string& target, const std::string& path,
                                        std::optional<std::string>& known);

class FileWatch;
class FolderWatch;

// The host's watches: at most one document and one folder at a time.
class Watches {
 public:
#ifdef _WIN32
  // Runs a function on the message loop of the thread that made the
  // watches, later; callable from any thread.
  using Post = std::function<void(std::function<void()>)>;
  Watches(Emit emit, Post post);
#else
  explicit Watches(Emit emit, std::size_t maxWatchedFolders = kMaxWatchedFolders);
#endif
  ~Watches();
  Watches(const Watches&) = delete;
  Watches& operator=(const Watches&) = delete;

  // Watches the document at canonical `target`, reported under the page's
  // `path`, whose bytes are now `version`. Replaces the previous document.
  void watchFile(const std::string& target, const std::string& path, const std::string& version);
  void stopFile();
  // Vesk itself wrote `version` to `target`: no event for it.
  void ownWrite(const std::string& target, const std::string& version);

  // Watches the folder tree below canonical `root`, reported under the page's
  // `folder`, the folders the listing walks. Replaces the previous folder.
  // False when the watch budget or the system's limits were reached and the
  // tree is refreshed on focus instead. With `workers` the walks run there,
  // and a budget reached later is not told.
  bool watchFolder(const std::string& root, const std::string& folder, Workers* workers = nullptr);
  void stopFolder();
  // The window came back to the front.
  void windowFocused();

 private:
  Emit emit_;
#ifdef _WIN32
  Post post_;
#else
  std::size_t maxFolders_;
#endif
  std::unique_ptr<FileWatch> file_;
  std::unique_ptr<FolderWatch> folder_;
};

// Coalesces a burst of notifications into one call of `fire`: after
// kQuietMs without news, or kLongestBurstMs after the first.
class Burst {
 public:
  explicit Burst(std::function<void()> fire) : fire_(std::move(fire)) {}
  ~Burst();
  Burst(const Burst&) = delete;
  Burst& operator=(const Burst&) = delete;
  void poke();

 private:
  static int onTimer(void* self);
  std::function<void()> fire_;
#ifdef _WIN32
  std::uintptr_t timer_ = 0;  // a thread timer of the message loop
#else
  unsigned timer_ = 0;
#endif
  long long firstUs_ = 0;
};

}  // namespace vesk::watch
