// Watching on Windows: ReadDirectoryChangesW on a thread per watched
// folder; what it sees is posted to the message loop, where the burst
// timers, the checks and the events run as on Linux.
#include <windows.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "documents/version.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"
#include "protocol.hpp"
#include "watch.hpp"

namespace vesk::watch {

using platform::win32::toUtf8;
using platform::win32::toWide;

namespace {

// The running bursts of this thread by timer, for the timer procedure.
std::map<UINT_PTR, Burst*>& runningBursts() {
  thread_local std::map<UINT_PTR, Burst*> bursts;
  return bursts;
}

void stopTimer(UINT_PTR id) {
  ::KillTimer(nullptr, id);
  runningBursts().erase(id);
}

}  // namespace

// --- Burst -----------------------------------------------------------------

Burst::~Burst() {
  if (timer_) stopTimer(timer_);
}

void Burst::poke() {
  const long long now = static_cast<long long>(::GetTickCount64()) * 1000;
  if (timer_) {
    stopTimer(timer_);
  } else {
    firstUs_ = now;
  }
  const long long leftMs = (firstUs_ + kLongestBurstMs * 1000LL - now) / 1000;
  const long long delay = std::clamp<long long>(leftMs, 0, kQuietMs);
  timer_ = ::SetTimer(nullptr, 0, static_cast<UINT>(delay), [](HWND, UINT, UINT_PTR id, DWORD) {
    auto& bursts = runningBursts();
    const auto it = bursts.find(id);
    Burst* self = it == bursts.end() ? nullptr : it->second;
    stopTimer(id);  // thread timers repeat
    if (self) Burst::onTimer(self);
  });
  if (timer_) runningBursts()[timer_] = this;
}

int Burst::onTimer(void* data) {
  auto* self = static_cast<Burst*>(data);
  self->timer_ = 0;
  self->fire_();
  return 0;
}

namespace {

// --- One folder read for changes -------------------------------------------

// Reads the changes below `folder` on a thread of its own and hands each
// batch to `sink` there. Nothing is read once it is gone.
class ChangeReader {
 public:
  enum class Status { Changes, Overflow, Lost };
  struct Change {
    DWORD action;
    std::wstring name;  // relative to the folder, "\" between names
  };
  using Sink = std::function<void(Status, const std::vector<Change>&)>;

  ChangeReader(const std::wstring& folder, bool subtree, DWORD filter, Sink sink)
      : subtree_(subtree), filter_(filter), sink_(std::move(sink)) {
    dir_ = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first read is asked for here, so that a folder that refuses to be
    // watched (some network shares) is known at once.
    if (dir_ == INVALID_HANDLE_VALUE || !done_ || !stop_ || !ask()) return;
    thread_ = std::thread([this] { run(); });
  }
  ~ChangeReader() {
    if (thread_.joinable()) {
      ::SetEvent(stop_);
      thread_.join();
    }
    if (dir_ != INVALID_HANDLE_VALUE) ::CloseHandle(dir_);
    if (done_) ::CloseHandle(done_);
    if (stop_) ::CloseHandle(stop_);
  }
  ChangeReader(const ChangeReader&) = delete;
  ChangeReader& operator=(const ChangeReader&) = delete;

  bool reading() const { return thread_.joinable(); }

 private:
  bool ask() {
    ::ResetEvent(done_);
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = done_;
    return ::ReadDirectoryChangesW(dir_, buffer_.data(), static_cast<DWORD>(buffer_.size() * sizeof(DWORD)), subtree_,
                                   filter_, nullptr, &overlapped_, nullptr);
  }

  void run() {
    const HANDLE waits[] = {done_, stop_};
    for (;;) {
      const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      DWORD bytes = 0;
      if (woke != WAIT_OBJECT_0) {
        ::CancelIoEx(dir_, &overlapped_);
        ::GetOverlappedResult(dir_, &overlapped_, &bytes, TRUE);
        return;
      }
      if (!::GetOverlappedResult(dir_, &overlapped_, &bytes, FALSE)) {
        sink_(Status::Lost, {});  // the folder went, or the volume
        return;
      }
      if (bytes == 0) {
        sink_(Status::Overflow, {});  // more than the buffer held
      } else {
        sink_(Status::Changes, parse(bytes));
      }
      if (!ask()) {
        sink_(Status::Lost, {});
        return;
      }
    }
  }

  std::vector<Change> parse(DWORD bytes) const {
    std::vector<Change> out;
    const auto* base = reinterpret_cast<const char*>(buffer_.data());
    for (DWORD offset = 0; offset < bytes;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
      out.push_back({info->Action, std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t))});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
    return out;
  }

  BOOL subtree_;
  DWORD filter_;
  Sink sink_;
  HANDLE dir_ = INVALID_HANDLE_VALUE;
  HANDLE done_ = nullptr;
  HANDLE stop_ = nullptr;
  OVERLAPPED overlapped_{};
  std::vector<DWORD> buffer_ = std::vector<DWORD>(16384);  // 64 KiB, aligned as the records need
  std::thread thread_;
};

bool sameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring parentOf(const std::wstring& path) {
  const auto sep = path.find_last_of(L'\\');
  return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
}

std::wstring lastName(const std::wstring& path) {
  const auto sep = path.find_last_of(L'\\');
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

// A drive's root ("\\?\C:\") has no parent folder to watch it from.
bool isRoot(const std::wstring& path) {
  const std::string utf8 = toUtf8(path);
  return platform::win32::rootLength(utf8) >= utf8.size();
}

}  // namespace

// --- The open document -----------------------------------------------------

// Watches the document's folder for news of its name: content written,
// renamed over (editors that save so), deleted.
class FileWatch {
 public:
  FileWatch(const std::string& target, const std::string& path, const std::string& version, const Emit& emit,
            const Watches::Post& post)
      : target_(target), path_(path), known_(version), emit_(emit), post_(post), burst_([this] { check(); }) {
    const std::wstring wide = toWide(target);
    const std::wstring name = lastName(wide);
    reader_ = std::make_unique<ChangeReader>(
        parentOf(wide), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE,
        [this, name, alive = std::weak_ptr<int>(alive_)](ChangeReader::Status status,
                                                         const std::vector<ChangeReader::Change>& changes) {
          const bool ours = status != ChangeReader::Status::Changes ||
                            std::any_of(changes.begin(), changes.end(),
                                        [&](const ChangeReader::Change& c) { return sameName(c.name, name); });
          if (!ours) return;
          const bool lost = status == ChangeReader::Status::Lost;
          post_([this, alive, lost] {
            if (alive.expired()) return;
            if (lost) fellBack_ = true;
            burst_.poke();
          });
        });
    fellBack_ = !reader_->reading();
  }
  ~FileWatch() {
    reader_.reset();  // its thread stops before anything it reaches goes
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  void ownWrite(const std::string& target, const std::string& version) {
    if (target == target_) known_ = version;
  }

  void windowFocused() {
    if (fellBack_) check();
  }

 private:
  void check() {
    if (auto news = documentNews(target_, path_, known_)) emit_(std::string(protocol::kMdFileChangedEvent), *news);
  }

  std::string target_;
  std::string path_;
  std::optional<std::string> known_;  // empty: the file is gone
  const Emit& emit_;
  const Watches::Post& post_;
  Burst burst_;
  bool fellBack_ = false;  // no watch: looked at when the window comes back
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<ChangeReader> reader_;
};

// --- The open folder -------------------------------------------------------

// One read over the whole tree, and one over the folder holding it, for
// the tree itself moved or deleted. Only names that can change the listing
// count: Markdown files and folders, hidden ones left out.
class FolderWatch {
 public:
  FolderWatch(const std::string& root, const std::string& folder, const Emit& emit, const Watches::Post& post)
      : root_(toWide(root)), folder_(folder), emit_(emit), post_(post), burst_([this] { fire(); }) {
    tree_ = std::make_unique<ChangeReader>(
        root_, TRUE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME,
        [this](ChangeReader::Status status, const std::vector<ChangeReader::Change>& changes) {
          if (status != ChangeReader::Status::Changes ||
              std::any_of(changes.begin(), changes.end(), [this](const auto& c) { return counts(c); })) {
            tell(status == ChangeReader::Status::Lost);
          }
        });
    if (!tree_->reading()) {
      fellBack_ = true;  // a share that refuses, or no such folder: refreshed on focus
      tree_.reset();
      return;
    }
    if (isRoot(root_)) return;
    const std::wstring name = lastName(root_);
    holder_ = std::make_unique<ChangeReader>(
        parentOf(root_), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME,
        [this, name](ChangeReader::Status status, const std::vector<ChangeReader::Change>& changes) {
          if (status != ChangeReader::Status::Changes) return;  // the tree's own read still reports
          if (std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return sameName(c.name, name); })) {
            tell(false);
          }
        });
  }
  ~FolderWatch() {
    holder_.reset();  // their threads stop before anything they reach goes
    tree_.reset();
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool fellBack() const { return fellBack_; }

  void windowFocused() {
    if (fellBack_) burst_.poke();
  }

 private:
  // On the reader's thread: whether a change can alter the listing.
  bool counts(const ChangeReader::Change& c) const {
    std::size_t start = 0;
    for (;;) {
      if (start < c.name.size() && c.name[start] == L'.') return false;  // hidden, or below a hidden folder
      const auto sep = c.name.find(L'\\', start);
      if (sep == std::wstring::npos) break;
      start = sep + 1;
    }
    if (documents::isMarkdownName(toUtf8(c.name))) return true;
    // A name that arrived counts when it is a folder (or a link to one); one
    // that left may have been a folder, which nothing tells any more.
    if (c.action == FILE_ACTION_ADDED || c.action == FILE_ACTION_RENAMED_NEW_NAME) {
      return platform::isDirectory(toUtf8(root_ + L"\\" + c.name));
    }
    return c.action == FILE_ACTION_REMOVED || c.action == FILE_ACTION_RENAMED_OLD_NAME;
  }

  // From a reader's thread: one more change for the burst.
  void tell(bool lost) {
    post_([this, alive = std::weak_ptr<int>(alive_), lost] {
      if (alive.expired()) return;
      if (lost) fellBack_ = true;
      burst_.poke();
    });
  }

  void fire() {
    Json payload = {{"folder", folder_}};
    emit_(std::string(protocol::kFolderChangedEvent), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  std::wstring root_;
  std::string folder_;
  const Emit& emit_;
  const Watches::Post& post_;
  Burst burst_;
  bool fellBack_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<ChangeReader> tree_;
  std::unique_ptr<ChangeReader> holder_;
};

// --- Watches ---------------------------------------------------------------

Watches::Watches(Emit emit, Post post) : emit_(std::move(emit)), post_(std::move(post)) {}
Watches::~Watches() = default;

void Watches::watchFile(const std::string& target, const std::string& path, const std::string& version) {
  file_.reset();
  file_ = std::make_unique<FileWatch>(target, path, version, emit_, post_);
}

void Watches::stopFile() { file_.reset(); }

void Watches::ownWrite(const std::string& target, const std::string& version) {
  if (file_) file_->ownWrite(target, version);
}

// One watch covers the whole tree: there is no walk to hand to the workers.
bool Watches::watchFolder(const std::string& root, const std::string& folder, Workers*) {
  folder_.reset();
  folder_ = std::make_unique<FolderWatch>(root, folder, emit_, post_);
  return !folder_->fellBack();
}

void Watches::stopFolder() { folder_.reset(); }

void Watches::windowFocused() {
  if (file_) file_->windowFocused();
  if (folder_) folder_->windowFocused();
}

}  // namespace vesk::watch
