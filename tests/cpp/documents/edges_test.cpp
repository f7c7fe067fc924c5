// Files at the edges: huge (sparse) files, unreadable ones, times outside
// the usual range, and the private state folder's rights.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "documents/manage.hpp"
#include "errors.hpp"
#include "platform/platform.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

std::string readMd(const std::string& folder, const std::string& path) {
  return answer(call("read_md_file", {{"folder", folder}, {"path", path}}));
}
std::string version(const std::string& folder, const std::string& path) {
  return answer(call("md_file_version", {{"folder", folder}, {"path", path}}));
}

// A file of `size` bytes that takes no room on the disk.
void sparse(const std::string& path, std::uint64_t size) {
  // ftruncate sets the length without writing data, so the file reports size bytes while holding
  // none.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// 2 to the power 40 bytes.
constexpr std::uint64_t kTerabyte = 1ull << 40;

TEST(HugeFiles, AreRefusedByNameAndNothingThrows) {
  TempDir d;
  d.write("small.md", "small");
  d.write("pic.png", "PNG");
  sparse(d / "big.md", kTerabyte);
  // One byte past each limit shows that refusal starts right after it; documents and pictures have
  // separate limits.
  sparse(d / "over.md", platform::kDocumentSizeLimit + 1);
  sparse(d / "big.png", kTerabyte);
  sparse(d / "over.png", platform::kPictureSizeLimit + 1);
  const std::string f = d.str();
  struct Case {
    std::string what, got, expected;
  };
  // readFolderImage is called directly: on success its raw bytes follow "ok:", otherwise
  // errors::message renders the error.
  auto picture = [&](const std::string& path) {
    auto r = documents::readFolderImage(f, path);
    return r ? "ok:" + r->bytes : errors::message(r.error());
  };
  const Case cases[] = {
      {"read 1 TB", readMd(f, "big.md"), "文件太大：big.md"},
      {"read one byte over", readMd(f, "over.md"), "文件太大：over.md"},
      {"version 1 TB", version(f, "big.md"), "文件太大：big.md"},
      {"read a small one", readMd(f, "small.md"), "ok:\"small\""},
      {"picture 1 TB", picture("big.png"), "文件太大：big.png"},
      {"picture one byte over", picture("over.png"), "文件太大：over.png"},
      {"a small picture", picture("pic.png"), "ok:PNG"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Each cause in its own words, as an ordinary user meets them.
TEST(HonestErrors, ReadFailuresSayWhy) {
  VESK_REQUIRE_ROOT();
  TempDir d;
  d.write("secret.md", "root's");
  d.write("locked/a.md", "A");
  d.write("open.md", "open");
  sparse(d / "big.md", kTerabyte);
  // Modes 0600 on the file and 0700 on its folder leave secret.md and locked/a.md readable only by
  // their owner, while the temporary root is opened with 0755.
  ASSERT_EQ(::chmod(d.str().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((d / "secret.md").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((d / "locked").c_str(), 0700), 0);
  const std::string f = d.str();
  struct Case {
    std::string path, expected;
  };
  const Case cases[] = {
      {"secret.md", "没有权限：secret.md"},
      {"locked/a.md", "没有权限：locked/a.md"},
      {"big.md", "文件太大：big.md"},
      {"gone.md", "文件不存在：gone.md"},
      {"", "读不了文件：Is a directory (os error 21)"},
      {"open.md", "ok:\"open\""},
  };
  const std::string got = inChild(
      [&] {
        std::string out;
        // For each path the child runs both read and version and joins their answers with "|", one
        // line per path.
        for (const auto& c : cases) out += readMd(f, c.path) + "|" + version(f, c.path) + "\n";
        return out;
      },
      true);
  std::string expected;
  for (const auto& c : cases) {
    // A readable file's version token is not fixed, so its expected line takes the token from a
    // version call made outside the child.
    const std::string v = c.expected.starts_with("ok:") ? version(f, c.path) : c.expected;
    expected += c.expected + "|" + v + "\n";
  }
  EXPECT_EQ(got, expected);
}

// The version of a file with any time the disk keeps: exact nanoseconds,
// past 2262 (beyond a signed count) and before 1970.
TEST(Version, AnyModificationTime) {
  TempDir d;
  d.write("a.md", "x");
  struct Case {
    std::int64_t sec, nsec;
    // ns is the time in nanoseconds from the epoch, wrapped to unsigned when negative: -1 s plus
    // 500000000 ns gives -500000000 cast to unsigned.
    std::uint64_t ns;  // as the token shows it
  };
  const Case cases[] = {
      {10413792000, 0, 10413792000ull * 1000000000ull},                          // 2300-01-01
      {13569465600, 5, 13569465600ull * 1000000000ull + 5},                      // 2400-01-01
      {-315619200, 0, static_cast<std::uint64_t>(-315619200ll * 1000000000ll)},  // 1960-01-01
      {-1, 500000000, static_cast<std::uint64_t>(-500000000ll)},                 // half a second before 1970
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    const timespec times[2] = {{c.sec, c.nsec}, {c.sec, c.nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "a.md").c_str(), times, 0), 0);
    char prefix[64];
    // Only the prefix is checked: "ok:", a quote, "1-", ns in lowercase hexadecimal, then a dash.
    std::snprintf(prefix, sizeof prefix, "ok:\"1-%" PRIx64 "-", c.ns);
    EXPECT_EQ(version(d.str(), "a.md").rfind(prefix, 0), 0u) << c.sec << " got " << version(d.str(), "a.md");
  }
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // A failed stat returns 0, which never equals 0700 and so fails the check.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateState, FoldersVeskCreatesAreTheOwnersOnly) {
  TempDir d;
  const std::string state = d / "home/.local/state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  const std::string got =
      answer(call("save_draft", {{"folder", "/notes"}, {"path", "a.md"}, {"content", "x"}, {"version", nullptr}}));
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(got, "ok:null");
  for (const std::string& folder : {state, state + "/vesk", state + "/vesk/drafts"}) {
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  }
}

}  // namespace
}  // namespace vesk::test
