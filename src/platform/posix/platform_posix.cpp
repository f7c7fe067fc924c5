#include "platform/platform.hpp"
#include "platform/posix/xdg.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace vesk::platform {

namespace {

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the close's own failure (errno), 0 on success.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// Removes a path when it goes out of scope, unless released.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

Result<void> sysFail(int code) { return Result<void>::fail(ErrorCode::Io, errorText(code)); }

// The code of a failed file access: the causes the user can act on apart.
ErrorCode fileErrorCode(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
      return ErrorCode::NoPermission;
    case EFBIG:
      return ErrorCode::TooLarge;
    case ENOSPC:
    case EDQUOT:
      return ErrorCode::NoSpace;
    default:
      return ErrorCode::Io;
  }
}

Result<void> fileFail(int code) { return Result<void>::fail(fileErrorCode(code), errorText(code)); }

// A NUL inside a path would silently cut it short at the system call.
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Writes all of `data`, retrying interrupted and short writes.
Result<void> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFail(errno);
    }
    if (n == 0) return Result<void>::fail(ErrorCode::Io, "failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Result<void>::ok();
}

FileStamp stampOf(const struct stat& st) {
  // Unsigned, so that times past 2262 wrap instead of overflowing; the value
  // only tells versions apart, and stays exact for every time before then.
  const std::uint64_t ns =
      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return {static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(ns)};
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new, empty file beside `target` that the folder walk skips (its
// name starts with a dot). Fills `tempPath`.
Result<void> createTemp(const std::string& target, Fd& fd, std::string& tempPath) {
  tempPath = parentOf(target) + "/.vesk-save-XXXXXX";
  const int raw = ::mkostemp(tempPath.data(), O_CLOEXEC);
  if (raw < 0) return fileFail(errno);
  fd.reset(raw);
  return Result<void>::ok();
}

void syncFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

// Writes `content` to `path` so that a reader or a crash sees either the old
// file or the whole new one.
Result<void> writeAtomically(const std::string& path, std::string_view content, mode_t mode) {
  Fd fd;
  std::string temp;
  if (auto r = createTemp(path, fd, temp); !r) return r;
  RemoveOnExit cleanup(temp);
  if (auto r = writeAll(fd.get(), content); !r) return r;
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return sysFail(errno);
  if (const int err = fd.close()) return sysFail(err);
  if (::rename(temp.c_str(), path.c_str()) != 0) return sysFail(errno);
  cleanup.release();
  syncFolder(parentOf(path));
  return Result<void>::ok();
}

// mkdir -p; the folders it creates get `mode`.
Result<void> makeFolders(const std::string& path, mode_t mode = 0755) {
  std::size_t pos = 1;
  while (pos <= path.size()) {
    pos = path.find('/', pos);
    if (pos == std::string::npos) pos = path.size();
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return sysFail(errno);
    ++pos;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return sysFail(errno);
  if (!S_ISDIR(st.st_mode)) return sysFail(ENOTDIR);
  return Result<void>::ok();
}

// An XDG base folder: the variable when it holds an absolute path (a
// relative one is invalid and ignored), else the fallback under the home.
Result<std::string> xdgBase(const char* variable, const char* fallback) {
  const char* xdg = ::getenv(variable);
  if (xdg && xdg[0] == '/') return Result<std::string>::ok(xdg);
  const char* home = ::getenv("HOME");
  std::string base;
  if (home && home[0] == '/') {
    base = home;
  } else {
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir) return Result<std::string>::fail(ErrorCode::Io, errorText(errno ? errno : ENOENT));
    base = pw->pw_dir;
  }
  return Result<std::string>::ok(base + fallback);
}

Result<std::string> dataHome() { return xdgBase("XDG_DATA_HOME", "/.local/share"); }

// Runs a helper program when it is installed; its absence or failure is no error.
void runIfPresent(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

// The Exec value of a desktop entry: the program path quoted and escaped as
// the Desktop Entry format wants, then the file placeholder.
std::string desktopExecLine(std::string_view exe) {
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // field codes start with %
    quoted += c;
  }
  quoted += '"';
  // The general string escapes apply on top of the quoting.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value + " %f";
}

std::string errorText(int code) {
  char buf[256];
  const char* msg = ::strerror_r(code, buf, sizeof buf);  // GNU flavour
  std::string text = msg ? msg : "Unknown error";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
    text.pop_back();
  }
  return text + " (os error " + std::to_string(code) + ")";
}

bool isSeparator(char c) { return c == '/'; }

std::string joinLexical(std::string_view base, std::string_view path) {
  std::string out = (!path.empty() && path.front() == '/') ? std::string("/") : std::string(base);
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      while (out.size() > 1 && out.back() == '/') out.pop_back();
      const auto slash = out.rfind('/');
      out.resize(slash == std::string::npos || slash == 0 ? 1 : slash);
      if (out.empty()) out = "/";
      continue;
    }
    if (out.empty() || out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

bool isWithin(std::string_view target, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return !target.empty() && target.front() == '/';
  if (target.substr(0, folder.size()) != folder) return false;
  return target.size() == folder.size() || target[folder.size()] == '/';
}

Result<std::string> canonicalPath(const std::string& path) {
  if (path.empty()) return Result<std::string>::fail(ErrorCode::Io, errorText(ENOENT));
  if (hasNul(path)) return Result<std::string>::fail(ErrorCode::Io, errorText(EINVAL));
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved)
    return Result<std::string>::fail(errno == EACCES ? ErrorCode::NoPermission : ErrorCode::Io, errorText(errno));
  std::string out(resolved);
  ::free(resolved);
  return Result<std::string>::ok(std::move(out));
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return !hasNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSpecialFile(const std::string& path) {
  struct stat st {};
  return !hasNul(path) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Result<Directory> Directory::open(const std::string& path) {
  if (hasNul(path)) return Result<Directory>::fail(ErrorCode::Io, errorText(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result<Directory>::fail(ErrorCode::Io, errorText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Result<Directory>::fail(ErrorCode::Io, errorText(err));
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return Result<Directory>::fail(ErrorCode::Io, errorText(err));
  }
  Directory d;
  d.dir_ = dir;
  d.id_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return Result<Directory>::ok(std::move(d));
}

Directory::Directory(Directory&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), id_(other.id_), name_(other.name_), type_(other.type_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(static_cast<DIR*>(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
    id_ = other.id_;
    name_ = other.name_;
    type_ = other.type_;
  }
  return *this;
}

Directory::~Directory() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

Result<bool> Directory::next() {
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(static_cast<DIR*>(dir_));
    if (!e) {
      if (errno != 0) return Result<bool>::fail(ErrorCode::Io, errorText(errno));
      return Result<bool>::ok(false);
    }
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    name_ = n;
    type_ = e->d_type;
    return Result<bool>::ok(true);
  }
}

bool Directory::isDirectory() const {
  if (type_ == DT_DIR) return true;
  if (type_ != DT_LNK && type_ != DT_UNKNOWN) return false;
  std::string name(name_);
  struct stat st {};
  return ::fstatat(::dirfd(static_cast<DIR*>(dir_)), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

Result<void> readFile(const std::string& path, std::string& out, FileStamp* stamp, std::uint64_t limit) {
  if (hasNul(path)) return sysFail(EINVAL);
  // Non-blocking, so that a pipe standing in for a file cannot hang the host.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fileFail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fileFail(errno);
  // Only files and folders (which fail at the read) are read from.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return sysFail(EINVAL);
  if (stamp) *stamp = stampOf(st);
  out.clear();
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) return fileFail(EFBIG);
  try {
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fileFail(errno);
      }
      if (n == 0) break;
      if (out.size() + static_cast<std::size_t>(n) > limit) return fileFail(EFBIG);  // it grew meanwhile
      out.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    out = std::string();
    return sysFail(ENOMEM);
  }
  return Result<void>::ok();
}

HeldFolder::HeldFolder(const std::string& path)
    : path_(path), fd_(hasNul(path) ? -1 : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (path_.empty() || path_.back() != '/') path_ += '/';
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadBuffer::load(const char* path) { return loadAt(AT_FDCWD, path); }

bool ReadBuffer::load(const HeldFolder& folder, const char* relative) {
  if (folder.fd_ >= 0) return loadAt(folder.fd_, relative);
  return loadAt(AT_FDCWD, (folder.path_ + relative).c_str());
}

bool ReadBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
  if (!bigger) return false;
  if (size_) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
  return true;
}

bool ReadBuffer::loadAt(int folder, const char* path) {
  size_ = 0;
  tooLarge_ = false;
  Fd fd(::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  // Most documents fit the buffer: one read that comes back short of it has
  // the whole file (a regular file's read is short only at its end), and
  // the file's size and kind are asked only when the buffer fills. A search
  // reads thousands of files, and on some machines each call costs more
  // than reading a small file.
  constexpr std::size_t kFirstRead = 64 << 10;
  if (!reserve(kFirstRead)) return false;
  std::size_t expected = 0;  // the size found once the buffer filled
  bool sized = false;
  for (;;) {
    const ssize_t n = ::read(fd.get(), data_.get() + size_, capacity_ - size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    size_ += static_cast<std::size_t>(n);
    if (size_ > kDocumentSizeLimit) {  // it grew meanwhile
      tooLarge_ = true;
      return false;
    }
    if (size_ < capacity_ && (!sized || size_ == expected)) return true;
    if (size_ < capacity_) continue;  // short of a size that changed: read on to the end
    if (!sized) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      if (static_cast<std::uint64_t>(st.st_size) > kDocumentSizeLimit) {
        tooLarge_ = true;
        return false;
      }
      sized = true;
      expected = static_cast<std::size_t>(st.st_size);
    }
    // One byte of slack lets a single read see the end of an unchanged file.
    const std::size_t want = expected >= capacity_ ? expected + 1 : capacity_ * 2;  // else it grew meanwhile
    if (want > kDocumentSizeLimit + 1) {
      tooLarge_ = true;
      return false;
    }
    if (!reserve(want)) return false;
  }
}

namespace {

// Copies the extended attributes of `from` onto `to` as far as the saver may
// set them: user attributes, and the ACLs, which live in system ones.
void copyAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  for (std::size_t pos = 0; pos < names.size();) {
    const char* name = names.c_str() + pos;
    pos += std::strlen(name) + 1;
    ssize_t n = ::fgetxattr(from, name, nullptr, 0);
    if (n < 0) continue;
    value.resize(static_cast<std::size_t>(n));
    n = ::fgetxattr(from, name, value.data(), value.size());
    if (n >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(n), 0);
  }
}

// Writes all of `data` at the start of `fd` and cuts the file after it.
Result<void> overwrite(int fd, std::string_view data) {
  off_t at = 0;
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFail(errno);
    }
    if (n == 0) return sysFail(EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  if (::ftruncate(fd, at) != 0 || ::fsync(fd) != 0) return fileFail(errno);
  return Result<void>::ok();
}

// A new file for the copy of the old content: beside the target, else in the
// private state folder (a read-only folder), else in the temporary folder.
Result<void> createRecovery(const std::string& target, Fd& fd, std::string& path) {
  auto beside = createTemp(target, fd, path);
  if (beside) return beside;
  std::vector<std::string> places;
  if (auto state = stateHome()) {
    std::string folder = *state + "/vesk/recovery";
    if (ensurePrivateFolder(folder)) places.push_back(std::move(folder));
  }
  const char* tmp = ::getenv("TMPDIR");
  places.emplace_back(tmp && tmp[0] == '/' ? tmp : "/tmp");
  const std::string name = target.substr(target.rfind('/') + 1);
  for (const auto& place : places) {
    path = place;
    path += "/.vesk-save-";
    path += name;
    path += "-XXXXXX";
    const int raw = ::mkostemp(path.data(), O_CLOEXEC);  // mode 600
    if (raw >= 0) {
      fd.reset(raw);
      return Result<void>::ok();
    }
  }
  return beside;
}

// The in-place save: the old content is copied and flushed first, so that a
// write that fails part-way can be undone; space is taken before any byte
// changes, so that a full disk or the size limit usually stops it there.
Result<void> writeInPlace(const std::string& target, int out, const struct stat& st, std::string_view content,
                          ReplaceGuard* guard) {
  if (static_cast<std::uint64_t>(st.st_size) > kDocumentSizeLimit) return fileFail(EFBIG);
  std::string old;
  if (auto r = readFile(target, old); !r) return r;
  Fd copy;
  std::string copyPath;
  if (auto r = createRecovery(target, copy, copyPath); !r) return r;
  RemoveOnExit cleanup(copyPath);
  if (auto r = writeAll(copy.get(), old); !r) return r;
  if (::fsync(copy.get()) != 0) return fileFail(errno);
  if (const int err = copy.close()) return fileFail(err);
  if (guard && guard->stillCurrent && !guard->stillCurrent(target)) {
    guard->refused = true;
    return Result<void>::fail(ErrorCode::Io, "refused");
  }

  if (content.size() > old.size() && ::fallocate(out, 0, 0, static_cast<off_t>(content.size())) != 0) {
    const int err = errno;
    if (err != EOPNOTSUPP && err != ENOSYS && err != EINTR) {
      ::ftruncate(out, static_cast<off_t>(old.size()));  // nothing written yet; drop what was taken
      return fileFail(err);
    }
  }
  auto written = overwrite(out, content);
  if (!written) {
    if (!overwrite(out, old)) {
      cleanup.release();
      return Result<void>::fail(ErrorCode::RestoreFailed, copyPath);
    }
    return written;
  }
  struct stat now {};
  if (::fstat(out, &now) != 0) return fileFail(errno);
  if (guard) guard->written = stampOf(now);
  return Result<void>::ok();
}

}  // namespace

Result<void> replaceFileContent(const std::string& target, std::string_view content, ReplaceGuard* guard) {
  // Proves the target writable without changing it; fails as the old
  // in-place write would for read-only or locked files and for folders.
  Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
  if (!probe) return fileFail(errno);
  struct stat st {};
  if (::fstat(probe.get(), &st) != 0) return sysFail(errno);
  if (!S_ISREG(st.st_mode)) return sysFail(EINVAL);
  auto refuse = [guard] {
    guard->refused = true;
    return Result<void>::fail(ErrorCode::Io, "refused");
  };
  const bool guarded = guard && guard->stillCurrent;
  // A stale save writes nothing at all.
  if (guarded && !guard->stillCurrent(target)) return refuse();

  // Other names of the same file would keep the old content after a swap.
  if (st.st_nlink > 1) return writeInPlace(target, probe.get(), st, content, guard);
  Fd fd;
  std::string temp;
  if (auto r = createTemp(target, fd, temp); !r) {
    // A folder that takes no new file, although the file itself is writable.
    if (r.code() == ErrorCode::NoPermission) return writeInPlace(target, probe.get(), st, content, guard);
    return r;
  }
  RemoveOnExit cleanup(temp);
  // The new file must take the old one's group and owner (a member of a
  // shared folder's group may set the group but not the owner); where it
  // cannot, the file is written in place and keeps both. Set apart, so that
  // the owner is tried on its own; before the mode, since a change of owner
  // clears set-id bits.
  struct stat fresh {};
  if (::fstat(fd.get(), &fresh) != 0) return sysFail(errno);
  if ((fresh.st_gid != st.st_gid && ::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid) != 0) ||
      (fresh.st_uid != st.st_uid && ::fchown(fd.get(), st.st_uid, static_cast<gid_t>(-1)) != 0)) {
    fd.reset();
    ::unlink(temp.c_str());
    cleanup.release();
    return writeInPlace(target, probe.get(), st, content, guard);
  }
  if (auto r = writeAll(fd.get(), content); !r) return r;
  if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return sysFail(errno);
  copyAttributes(probe.get(), fd.get());  // after the mode: an ACL sets the group bits itself
  if (::fsync(fd.get()) != 0) return fileFail(errno);
  struct stat mine {};
  if (::fstat(fd.get(), &mine) != 0) return sysFail(errno);  // a rename keeps the time
  if (const int err = fd.close()) return fileFail(err);

  // Swapping the two names never creates the target: if it was deleted
  // meanwhile the swap fails. Afterwards the old content sits at the
  // temporary name and is removed.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return sysFail(err);
    // File systems without the swap: check, then rename over.
    struct stat now {};
    if (::stat(target.c_str(), &now) != 0) return sysFail(errno);
    if (guarded && !guard->stillCurrent(target)) return refuse();
    if (::rename(temp.c_str(), target.c_str()) != 0) return sysFail(errno);
    cleanup.release();
  } else if (guarded && !guard->stillCurrent(temp)) {
    // Another program got in between the first look and the swap: its
    // content goes back in place, ours is dropped.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      const int err = errno;
      cleanup.release();  // the temporary name now holds their content: keep it
      return sysFail(err);
    }
    return refuse();
  }
  syncFolder(parentOf(target));
  if (guard) guard->written = stampOf(mine);
  return Result<void>::ok();
}

Result<std::string> stateHome() { return xdgBase("XDG_STATE_HOME", "/.local/state"); }

Result<void> ensurePrivateFolder(const std::string& path) {
  if (hasNul(path)) return sysFail(EINVAL);
  // Folders created on the way hold private state too ($XDG_STATE_HOME, ...).
  if (auto r = makeFolders(parentOf(path), 0700); !r) return r;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return sysFail(errno);
  // Not following a link: the folder itself must be ours and private.
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return sysFail(errno);
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return sysFail(errno);
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return sysFail(errno);
  return Result<void>::ok();
}

Result<void> writeFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
  if (hasNul(path)) return sysFail(EINVAL);
  return writeAtomically(path, content, static_cast<mode_t>(mode));
}

Result<void> moveReplacing(const std::string& from, const std::string& to) {
  if (hasNul(from) || hasNul(to)) return sysFail(EINVAL);
  if (::rename(from.c_str(), to.c_str()) != 0) return sysFail(errno);
  syncFolder(parentOf(to));
  return Result<void>::ok();
}

Result<void> removeFile(const std::string& path) {
  if (hasNul(path)) return sysFail(EINVAL);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return sysFail(errno);
  return Result<void>::ok();
}

Result<std::string> executablePath() {
  using R = Result<std::string>;
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return R::fail(ErrorCode::Io, errorText(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // A program file replaced or removed while running (an upgrade) is
  // reported with this suffix; the name itself may still hold a program.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (!std::string_view(buf).ends_with(kDeleted)) return R::ok(std::move(buf));
  struct stat running {
  }, named{};
  if (::stat("/proc/self/exe", &running) == 0 && ::stat(buf.c_str(), &named) == 0 && running.st_dev == named.st_dev &&
      running.st_ino == named.st_ino) {
    return R::ok(std::move(buf));  // a program that is really called so
  }
  buf.resize(buf.size() - kDeleted.size());
  if (::stat(buf.c_str(), &named) == 0 && S_ISREG(named.st_mode) && ::access(buf.c_str(), X_OK) == 0) {
    return R::ok(std::move(buf));
  }
  return R::fail(ErrorCode::ProgramGone, std::move(buf));
}

Result<void> registerMarkdownHandler(const std::string& exePath, std::string_view iconSvg) {
  auto home = dataHome();
  if (!home) return Result<void>::fail(home.error());
  const std::string iconDir = *home + "/icons/hicolor/scalable/apps";
  const std::string appDir = *home + "/applications";

  // The icon first, so that the entry never names a missing icon.
  if (auto r = makeFolders(iconDir); !r) return r;
  if (auto r = writeAtomically(iconDir + "/vesk.svg", iconSvg, 0644); !r) return r;

  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vesk\n"
      "Comment=Markdown 工作台\n"
      "Exec=" +
      desktopExecLine(exePath) +
      "\n"
      "Icon=vesk\n"
      "MimeType=text/markdown;\n";
  if (auto r = makeFolders(appDir); !r) return r;
  if (auto r = writeAtomically(appDir + "/vesk.desktop", entry, 0644); !r) return r;

  runIfPresent({"update-desktop-database", "-q", appDir});
  return Result<void>::ok();
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !hasNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void> createFolders(const std::string& path) {
  if (hasNul(path)) return sysFail(EINVAL);
  return makeFolders(path);
}

Result<bool> createFileExclusive(const std::string& path) {
  if (hasNul(path)) return Result<bool>::fail(ErrorCode::Io, errorText(EINVAL));
  // O_EXCL never follows a link at the name, so nothing outside is touched.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) {
    if (errno == EEXIST) return Result<bool>::ok(false);
    return Result<bool>::fail(ErrorCode::Io, errorText(errno));
  }
  if (const int err = fd.close()) return Result<bool>::fail(ErrorCode::Io, errorText(err));
  syncFolder(parentOf(path));
  return Result<bool>::ok(true);
}

Result<bool> renameNoReplace(const std::string& from, const std::string& to) {
  using R = Result<bool>;
  if (hasNul(from) || hasNul(to)) return R::fail(ErrorCode::Io, errorText(EINVAL));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return R::ok(true);
  int err = errno;
  if (err == EEXIST) return R::ok(false);
  if (err != EINVAL && err != ENOSYS) return R::fail(ErrorCode::Io, errorText(err));
  // File systems without the flag: a hard link fails on an existing name,
  // then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    err = errno;
    return err == EEXIST ? R::ok(false) : R::fail(ErrorCode::Io, errorText(err));
  }
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return R::fail(ErrorCode::Io, errorText(err));
  }
  return R::ok(true);
}

Result<void> moveToTrash(const std::string& path) {
  if (hasNul(path)) return sysFail(EINVAL);
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  GError* raw = nullptr;
  // GIO only ever moves into a freedesktop trash; it never deletes.
  if (g_file_trash(file.get(), nullptr, &raw)) return Result<void>::ok();
  std::unique_ptr<GError, decltype(&g_error_free)> err(raw, g_error_free);
  return Result<void>::fail(ErrorCode::Io, err ? err->message : "unknown error");
}

}  // namespace vesk::platform
