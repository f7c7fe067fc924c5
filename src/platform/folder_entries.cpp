// What both platform flavours share, built on their own Directory.
#include "platform/platform.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#else
#include <algorithm>
#endif

namespace vesk::platform {

#ifndef _WIN32
Directory::Kind Directory::kind() const {
  switch (type_) {
    case DT_DIR:
      return Kind::Folder;
    case DT_REG:
      return Kind::File;
    case DT_LNK:
      return Kind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return Kind::Other;
  }
  // File systems that leave the type out: ask without following a link.
  const std::string name(name_);
  struct stat st {};
  if (::fstatat(::dirfd(static_cast<DIR*>(dir_)), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  return Kind::Other;
}
#endif

#ifndef _WIN32
namespace {

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(-1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

template <class T>
Result<T> failWith(int err) {
  // A link (or anything not a folder) put where a folder was checked.
  if (err == ELOOP) return Result<T>::fail(ErrorCode::WriteOutsideFolder);
  return Result<T>::fail(ErrorCode::Io, errorText(err));
}

// Opens the folder that holds `rel`'s last name, making the missing ones on
// the way, each relative to its parent's handle and never through a link.
// `name` receives the last name.
Result<void> openParentBelow(const std::string& base, const std::string& rel, OwnedFd& dir, std::string& name) {
  if (base.find('\0') != std::string::npos || rel.find('\0') != std::string::npos) return failWith<void>(EINVAL);
  dir.reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failWith<void>(errno);
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = rel.find('/', from);
    if (slash == std::string::npos) break;
    const std::string part = rel.substr(from, slash - from);
    from = slash + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return failWith<void>(EINVAL);
    if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return failWith<void>(errno);
    const int next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return failWith<void>(errno);
    dir.reset(next);
  }
  name = rel.substr(from);
  if (name.empty() || name == "." || name == "..") return failWith<void>(EINVAL);
  return Result<void>::ok();
}

}  // namespace

Result<bool> createFileBelow(const std::string& base, const std::string& rel) {
  OwnedFd dir;
  std::string name;
  if (auto r = openParentBelow(base, rel, dir, name); !r) return Result<bool>::fail(r.error());
  // O_EXCL never follows a link at the name, so nothing outside is touched.
  const int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Result<bool>::ok(false);
    return failWith<bool>(errno);
  }
  if (::close(fd) != 0) return failWith<bool>(errno);
  ::fsync(dir.get());
  return Result<bool>::ok(true);
}

Result<bool> renameBelow(const std::string& from, const std::string& base, const std::string& rel) {
  OwnedFd dir;
  std::string name;
  if (auto r = openParentBelow(base, rel, dir, name); !r) return Result<bool>::fail(r.error());
  if (from.find('\0') != std::string::npos) return failWith<bool>(EINVAL);
  if (::renameat2(AT_FDCWD, from.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
    ::fsync(dir.get());
    return Result<bool>::ok(true);
  }
  int err = errno;
  if (err == EEXIST) return Result<bool>::ok(false);
  if (err != EINVAL && err != ENOSYS) return failWith<bool>(err);
  // File systems without the flag: a hard link fails on an existing name,
  // then the old name goes.
  if (::linkat(AT_FDCWD, from.c_str(), dir.get(), name.c_str(), 0) != 0) {
    err = errno;
    return err == EEXIST ? Result<bool>::ok(false) : failWith<bool>(err);
  }
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlinkat(dir.get(), name.c_str(), 0);
    return failWith<bool>(err);
  }
  return Result<bool>::ok(true);
}
#else
namespace {

std::string joinedBelow(const std::string& base, const std::string& rel) {
  std::string full = base;
  if (full.empty() || (full.back() != '\\' && full.back() != '/')) full += '\\';
  full += rel;
  std::replace(full.begin(), full.end(), '/', '\\');
  return full;
}

// Makes the missing folders of `full` and proves that no link slipped in on
// the way meanwhile.
Result<void> makeParent(const std::string& full) {
  const auto slash = full.find_last_of('\\');
  // A drive's root keeps its separator: "C:\".
  const std::string parent = full.substr(0, slash > 0 && full[slash - 1] == ':' ? slash + 1 : slash);
  if (auto r = createFolders(parent); !r) return r;
  auto canon = canonicalPath(parent);
  if (!canon) return Result<void>::fail(canon.error());
  if (*canon != parent) return Result<void>::fail(ErrorCode::WriteOutsideFolder);
  return Result<void>::ok();
}

}  // namespace

// Windows keeps the path-based calls, checked after the folders are made.
Result<bool> createFileBelow(const std::string& base, const std::string& rel) {
  const std::string full = joinedBelow(base, rel);
  if (auto r = makeParent(full); !r) return Result<bool>::fail(r.error());
  return createFileExclusive(full);
}

Result<bool> renameBelow(const std::string& from, const std::string& base, const std::string& rel) {
  const std::string full = joinedBelow(base, rel);
  if (auto r = makeParent(full); !r) return Result<bool>::fail(r.error());
  return renameNoReplace(from, full);
}
#endif

Result<std::vector<std::string>> folderEntries(const std::string& path) {
  using R = Result<std::vector<std::string>>;
  auto dir = Directory::open(path);
  if (!dir) return R::fail(dir.error());
  std::vector<std::string> names;
  for (;;) {
    auto more = dir->next();
    if (!more) return R::fail(more.error());
    if (!*more) break;
    names.emplace_back(dir->name());
  }
  return R::ok(std::move(names));
}

}  // namespace vesk::platform
