// Helpers for document tests: real temporary folders, the real dispatcher,
// and children that run with fewer rights or limits.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.hpp"
#include "../dispatch.hpp"

namespace vesk::test {

namespace fs = std::filesystem;

// A folder under /tmp removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vesk-docs-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    // Restore rights that a test took away, so that removal can go through.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

  // Writes `content` to `rel`, creating the folders on the way.
  void write(const std::string& rel, const std::string& content) const {
    const fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { fs::create_directories(path_ / rel); }

 private:
  fs::path path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names in a folder, for "nothing was left behind" checks.
inline std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Privileges are dropped in a child process, which only root can do.
#define VESK_REQUIRE_ROOT()                                                                  \
  do {                                                                                       \
    if (::geteuid() != 0)                                                                    \
      GTEST_SKIP() << "needs root: it drops to user 65534 in a child to meet access checks " \
                      "that root would pass";                                                \
  } while (0)

// Runs `body` in a forked child and returns what it returned. With `groups`
// the child first gives up root for user and group 65534, keeping only
// those supplementary groups, so that access checks can be tested although
// CI runs as root. `setup` runs in the child before that (e.g. to set a
// resource limit).
inline std::string inChildWith(const std::function<std::string()>& body,
                               const std::optional<std::vector<gid_t>>& groups,
                               const std::function<void()>& setup = {}) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    if (setup) setup();
    if (groups && (::setgroups(groups->size(), groups->data()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    const std::string out = body();
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) ::_exit(4);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed, status " + std::to_string(status);
  return out;
}

// The same with `asNobody`: user and group 65534 and no other group.
inline std::string inChild(const std::function<std::string()>& body, bool asNobody,
                           const std::function<void()>& setup = {}) {
  return inChildWith(body, asNobody ? std::optional<std::vector<gid_t>>(std::vector<gid_t>{}) : std::nullopt, setup);
}

}  // namespace vesk::test
