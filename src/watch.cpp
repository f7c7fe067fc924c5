#include "watch.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands.hpp"
#include "documents/version.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"
#include "protocol.hpp"
#include "workers.hpp"

namespace vesk::watch {

// --- Burst -----------------------------------------------------------------

Burst::~Burst() {
  if (timer_) g_source_remove(timer_);
}

void Burst::poke() {
  const long long now = g_get_monotonic_time();
  if (timer_) {
    g_source_remove(timer_);
  } else {
    firstUs_ = now;
  }
  const long long leftMs = (firstUs_ + kLongestBurstMs * 1000LL - now) / 1000;
  const long long delay = std::clamp<long long>(leftMs, 0, kQuietMs);
  timer_ = g_timeout_add(static_cast<guint>(delay), &Burst::onTimer, this);
}

int Burst::onTimer(void* data) {
  auto* self = static_cast<Burst*>(data);
  self->timer_ = 0;
  // Nothing may unwind through GLib: a check that fails (no memory) tells nothing.
  try {
    self->fire_();  // may delete the owner of this Burst only through stop*, which never runs in here
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

// --- The open document -----------------------------------------------------

class FileWatch {
 public:
  FileWatch(const std::string& target, const std::string& path, const std::string& version, const Emit& emit)
      : target_(target), path_(path), known_(version), emit_(emit), burst_([this] { check(); }) {
    GFile* file = g_file_new_for_path(target.c_str());
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (monitor_) {
      g_file_monitor_set_rate_limit(monitor_, static_cast<gint>(kQuietMs));
      handler_ = g_signal_connect(monitor_, "changed", G_CALLBACK(onChanged), this);
    }
  }
  ~FileWatch() {
    if (!monitor_) return;
    g_signal_handler_disconnect(monitor_, handler_);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  void ownWrite(const std::string& target, const std::string& version) {
    if (target == target_) known_ = version;
  }

 private:
  static void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
    static_cast<FileWatch*>(data)->burst_.poke();
  }

  void check() {
    if (auto news = documentNews(target_, path_, known_)) emit_(std::string(protocol::kMdFileChangedEvent), *news);
  }

  std::string target_;
  std::string path_;
  std::optional<std::string> known_;  // empty: the file is gone
  const Emit& emit_;
  Burst burst_;
  GFileMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
};

// --- The open folder -------------------------------------------------------

// One inotify instance over every folder the listing walks, by the same
// rule: no link out of the folder, each real folder once, dot folders left
// out. Only names that can change the listing count: Markdown files and
// folders. The walks run on the worker pool when there is one; the watches
// are set on the main loop from their result.
class FolderWatch {
 public:
  FolderWatch(const std::string& root, const std::string& folder, const Emit& emit, std::size_t maxFolders,
              Workers* workers)
      : root_(root), folder_(folder), emit_(emit), maxFolders_(maxFolders), workers_(workers), burst_([this] {
          fire();
        }) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      fallBack();
      return;
    }
    source_ = g_unix_fd_add(fd_, G_IO_IN, &FolderWatch::onReadable, this);
    rescan();
  }
  ~FolderWatch() { close(); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool fellBack() const { return fallback_; }

  void windowFocused() {
    if (fallback_) changed();
  }

 private:
  static constexpr std::uint32_t kMask =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  void close() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    paths_.clear();
  }

  // Limits reached: no watching at all, the page refreshes on focus.
  void fallBack() {
    close();
    fallback_ = true;
  }

  static std::vector<std::string> walkFolders(const std::string& root, const std::stop_token& stop) {
    auto walk = documents::walkMarkdown(root, stop, true);
    return walk ? std::move(walk->folders) : std::vector<std::string>{};
  }

  // Walks the tree again and watches what the walk visits: new folders are
  // added, folders that left the tree are let go.
  void rescan() {
    if (fallback_) return;
    if (!workers_) {
      watchOnly(walkFolders(root_, {}));
      return;
    }
    const std::weak_ptr<bool> alive = alive_;
    workers_->run(
        "watch_folder", ErrorCode::Superseded,
        [root = root_](const std::stop_token& stop) { return Reply::of(Json(walkFolders(root, stop))); },
        Responder([this, alive](const Reply& r) {
          if (alive.expired() || !r.ok) return;
          watchOnly(r.value.get<std::vector<std::string>>());
        }));
  }

  void watchOnly(const std::vector<std::string>& folders) {
    if (fallback_) return;
    if (folders.size() > maxFolders_) {
      fallBack();
      return;
    }
    std::unordered_set<int> seen;
    for (const std::string& d : folders) {
      const int wd = inotify_add_watch(fd_, d.c_str(), kMask);
      if (wd < 0) {
        if (errno == ENOSPC) {
          fallBack();
          return;
        }
        continue;  // gone or unreadable meanwhile: nothing to list there either
      }
      seen.insert(wd);
      paths_[wd] = d;
    }
    for (auto it = paths_.begin(); it != paths_.end();) {
      if (!seen.contains(it->first)) {
        inotify_rm_watch(fd_, it->first);
        it = paths_.erase(it);
      } else {
        ++it;
      }
    }
  }

  static gboolean onReadable(gint, GIOCondition, gpointer data) {
    static_cast<FolderWatch*>(data)->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;  // EAGAIN: all read
      for (ssize_t off = 0; off < n && !fallback_;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        handle(*e);
      }
      if (fallback_) return;  // the descriptor is closed
    }
  }

  void handle(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      rescan_ = true;
      changed();
      return;
    }
    if (e.mask & IN_IGNORED) {
      paths_.erase(e.wd);
      return;
    }
    auto it = paths_.find(e.wd);
    if (it == paths_.end()) return;
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      if (it->second == root_) changed();
      return;
    }
    const std::string_view name = e.len ? std::string_view(e.name) : std::string_view();
    if (name.empty() || name.front() == '.') return;
    const bool arrived = e.mask & (IN_CREATE | IN_MOVED_TO);
    // A folder (or a link to one) came, went or moved: the walk decides what to watch.
    const bool folder = (e.mask & IN_ISDIR) || (arrived && platform::isDirectory(it->second + "/" + std::string(name)));
    if (folder) rescan_ = true;
    if (folder || documents::isMarkdownName(name)) changed();
  }

  void changed() { burst_.poke(); }

  void fire() {
    if (rescan_) rescan();
    rescan_ = false;
    Json payload = {{"folder", folder_}};
    emit_(std::string(protocol::kFolderChangedEvent), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  std::string root_;
  std::string folder_;
  const Emit& emit_;
  std::size_t maxFolders_;
  Workers* workers_;
  Burst burst_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // answers of walks check it
  int fd_ = -1;
  guint source_ = 0;
  bool fallback_ = false;
  bool rescan_ = false;
  std::unordered_map<int, std::string> paths_;  // watch -> folder path
};

// --- Watches ---------------------------------------------------------------

Watches::Watches(Emit emit, std::size_t maxWatchedFolders) : emit_(std::move(emit)), maxFolders_(maxWatchedFolders) {}
Watches::~Watches() = default;

void Watches::watchFile(const std::string& target, const std::string& path, const std::string& version) {
  file_.reset();
  file_ = std::make_unique<FileWatch>(target, path, version, emit_);
}

void Watches::stopFile() { file_.reset(); }

void Watches::ownWrite(const std::string& target, const std::string& version) {
  if (file_) file_->ownWrite(target, version);
}

bool Watches::watchFolder(const std::string& root, const std::string& folder, Workers* workers) {
  folder_.reset();
  folder_ = std::make_unique<FolderWatch>(root, folder, emit_, maxFolders_, workers);
  return !folder_->fellBack();
}

void Watches::stopFolder() { folder_.reset(); }

void Watches::windowFocused() {
  if (folder_) folder_->windowFocused();
}

}  // namespace vesk::watch
