// Saves keep the file's identity (links, attributes, owner) and lose nothing
// when they fail part-way: real files, the real dispatcher, children with
// fewer rights or a file size limit.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "support.hpp"

namespace vesk::test {
namespace {

// The uid that owns the state folder in Shared and is named in the ACL built by aclBytes.
constexpr uid_t kNobody = 65534;

std::string writeMd(const std::string& folder, const std::string& path, const std::string& content) {
  return answer(call("write_md_file", {{"folder", folder}, {"path", path}, {"content", content}}));
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  // Gives 0 when stat fails, so comparing two missing paths still passes; callers stat files they
  // have just written.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string attribute(const std::string& path, const char* name) {
  char buf[256];
  const ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
  // On failure it gives "error " plus the errno text rather than throwing, so a lost attribute
  // shows up as a readable mismatch in EXPECT_EQ. The 256-byte buffer holds both the 4-byte tag
  // and the 44-byte ACL.
  return n < 0 ? "error " + std::string(std::strerror(errno)) : std::string(buf, static_cast<std::size_t>(n));
}

// An access ACL as the kernel stores it: owner rw, user 65534 r, group r,
// mask r, others nothing.
std::string aclBytes() {
  std::string out;
  // Writes v little-endian, lowest byte first, in `bytes` bytes.
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);  // version
  const std::uint32_t kAnyone = 0xffffffff;
  // Each row is tag, permission bits, id. With a 4-byte header and five 8-byte entries, the result
  // is 4 + 5 × 8 = 44 bytes.
  const std::uint32_t entries[][3] = {
      {0x01, 6, kAnyone}, {0x02, 4, kNobody}, {0x04, 4, kAnyone}, {0x10, 4, kAnyone}, {0x20, 0, kAnyone}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return out;
}

TEST(SaveKeepsIdentity, LinksAttributesAndAcls) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::function<void(const TempDir&)> check;
  };
  const std::string acl = aclBytes();
  const Case cases[] = {
      {"a second hard link sees the new text",
       [](const TempDir& d) { fs::create_hard_link(d / "doc.md", d / "other.md"); },
       [](const TempDir& d) {
         EXPECT_EQ(slurp(d / "other.md"), "saved");
         EXPECT_EQ(inodeOf(d / "doc.md"), inodeOf(d / "other.md"));
         EXPECT_EQ(fs::hard_link_count(d / "doc.md"), 2u);
       }},
      {"a user attribute survives",
       [](const TempDir& d) { ASSERT_EQ(::setxattr((d / "doc.md").c_str(), "user.vesk.tag", "blue", 4, 0), 0); },
       [](const TempDir& d) { EXPECT_EQ(attribute(d / "doc.md", "user.vesk.tag"), "blue"); }},
      {"an access control list survives",
       [&acl](const TempDir& d) {
         ASSERT_EQ(::setxattr((d / "doc.md").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
             << std::strerror(errno);
       },
       [&acl](const TempDir& d) {
         EXPECT_EQ(attribute(d / "doc.md", "system.posix_acl_access"), acl);
         struct stat st {};
         ASSERT_EQ(::stat((d / "doc.md").c_str(), &st), 0);
         // With a mask entry the group bits of the mode follow the mask: owner rw, mask r and
         // others nothing give 0640.
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"a linked file keeps its attribute too",
       [](const TempDir& d) {
         ASSERT_EQ(::setxattr((d / "doc.md").c_str(), "user.vesk.tag", "red", 3, 0), 0);
         fs::create_hard_link(d / "doc.md", d / "other.md");
       },
       [](const TempDir& d) {
         EXPECT_EQ(attribute(d / "other.md", "user.vesk.tag"), "red");
         EXPECT_EQ(slurp(d / "other.md"), "saved");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.write("doc.md", "original text");
    c.prepare(d);
    // Taken after prepare, so the hard link counts as expected. Any extra name after the save is a
    // leftover.
    const auto before = entries(d.path());
    // "ok:null" is the answer string for a successful write that returns no value.
    EXPECT_EQ(writeMd(d.str(), "doc.md", "saved"), "ok:null");
    EXPECT_EQ(slurp(d / "doc.md"), "saved");
    c.check(d);
    EXPECT_EQ(entries(d.path()), before) << "no copy or temporary file left";
  }
}

// A folder shared by root and user 65534, with the state folder the saver
// may use for its copy of the old content.
struct Shared {
  TempDir d;
  std::string folder = d / "docs";
  std::string doc = d / "docs/doc.md";
  std::string state = d / "state";
  explicit Shared(const std::string& content) {
    d.write("docs/doc.md", content);
    d.mkdir("state");
    // 0755 lets the user in the child pass through the temporary folder to reach docs and state.
    EXPECT_EQ(::chmod(d.str().c_str(), 0755), 0);
    // The state folder belongs to that user, so a child running as it can write its recovery copy
    // there.
    EXPECT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
  }
  // The saver's private state goes into `state`.
  std::function<void()> useState() const {
    // Returns a setup step rather than setting the variable here, so it takes effect only in the
    // child that runs it.
    return [s = state] { ::setenv("XDG_STATE_HOME", s.c_str(), 1); };
  }
  std::set<std::string> leftInState() const {
    // A recovery folder that was never made counts as empty.
    return fs::exists(state + "/vesk/recovery") ? entries(state + "/vesk/recovery") : std::set<std::string>{};
  }
};

TEST(SaveInPlace, ReadOnlyFolderWithWritableFile) {
  VESK_REQUIRE_ROOT();
  struct Case {
    const char* what;
    mode_t docMode;
    std::string expected, after;
  };
  const Case cases[] = {
      {"the file is writable: saved in place", 0666, "ok:null", "saved"},
      {"the file is not: said exactly why", 0644, "没有权限：doc.md", "original"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s("original");
    ASSERT_EQ(::chmod(s.doc.c_str(), c.docMode), 0);
    // A 0555 folder allows no new names, so a replacement file cannot be made beside doc.md. Only
    // writing into the existing file can succeed.
    ASSERT_EQ(::chmod(s.folder.c_str(), 0555), 0);
    const ino_t inode = inodeOf(s.doc);
    EXPECT_EQ(inChild([&] { return writeMd(s.folder, "doc.md", "saved"); }, true, s.useState()), c.expected);
    EXPECT_EQ(slurp(s.doc), c.after);
    // An unchanged inode shows the file was written in place and not swapped for a new one.
    EXPECT_EQ(inodeOf(s.doc), inode);
    EXPECT_EQ(entries(s.folder), std::set<std::string>{"doc.md"});
    EXPECT_TRUE(s.leftInState().empty());
  }
}

// The file size limit lets the write start and stops it part-way: the old
// text stays whole in every path, and the answer says why.
TEST(SaveFailure, BeyondTheFileSizeLimitLosesNothing) {
  std::string original;
  // 3000 lines of mixed CJK and ASCII with CRLF endings, so the text spans many write calls.
  for (int i = 0; i < 3000; ++i) original += "第 " + std::to_string(i) + " 行 original line\r\n";
  const std::string bigger = original + original;
  struct Case {
    const char* what;
    bool hardLink, readOnlyFolder;
  };
  std::vector<Case> cases = {{"atomic exchange", false, false}, {"in place: a hard link", true, false}};
  // Making the folder read-only for the child takes root, so that case is added only when running
  // as root.
  if (::geteuid() == 0) cases.push_back({"in place: a read-only folder", false, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s(original);
    if (c.hardLink) fs::create_hard_link(s.doc, s.folder + "/other.md");
    if (c.readOnlyFolder) {
      ASSERT_EQ(::chmod(s.doc.c_str(), 0666), 0);
      ASSERT_EQ(::chmod(s.folder.c_str(), 0555), 0);
    }
    const auto before = entries(s.folder);
    const auto setup = [&] {
      // Ignored, so a write past the limit fails with an error instead of the signal ending the
      // child.
      std::signal(SIGXFSZ, SIG_IGN);  // as the program does at start
      s.useState()();
      // A file may grow to exactly this size. A copy of the old text still fits, while `bigger`,
      // twice as long, is cut off part-way.
      const rlimit limit{static_cast<rlim_t>(original.size()), static_cast<rlim_t>(original.size())};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    EXPECT_EQ(inChild([&] { return writeMd(s.folder, "doc.md", bigger); }, c.readOnlyFolder, setup),
              "文件太大，存不下（超出了系统允许的文件大小，原文件未动）：doc.md");
    EXPECT_EQ(slurp(s.doc), original);
    if (c.hardLink) {
      EXPECT_EQ(slurp(s.folder + "/other.md"), original);
    }
    EXPECT_EQ(entries(s.folder), before);
    EXPECT_TRUE(s.leftInState().empty());
  }
}

// A full disk: a small file system of its own, mounted in a child's private
// mount namespace, with room for a copy of the old text but not the new.
TEST(SaveFailure, AFullDiskLosesNothing) {
  VESK_REQUIRE_ROOT();
  // Sizes chosen against the 256 KB file system: 60 KB of old text, 150 KB of new.
  const std::string old(60 * 1024, 'o');
  const std::string bigger(150 * 1024, 'n');
  for (const bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "in place: a hard link" : "atomic exchange");
    TempDir d;
    d.mkdir("small");
    const std::string small = d / "small";
    const std::string got = inChild(
        [&] {
          // The new mount namespace and recursive private propagation keep the tmpfs mount inside
          // this child. If any step fails, the string is returned and the test is skipped.
          if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
              ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
            // Every check runs inside the child, where the mount exists, so its results come back
            // folded into the one returned string.
            return std::string("no private mount: ") + std::strerror(errno);
          }
          std::ofstream(small + "/doc.md", std::ios::binary) << old;
          if (hardLink) fs::create_hard_link(small + "/doc.md", small + "/other.md");
          {
            std::ofstream filler(small + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Writes 4 KB blocks until the file system is full.
            while (filler.write(block.data(), block.size())) {
            }
          }
          // Frees 80 KB: enough for a 60 KB copy of the old text but not for 150 KB of new text.
          // With the hard link, the old text needs no extra room.
          fs::resize_file(small + "/filler", fs::file_size(small + "/filler") - 80 * 1024);
          const auto before = entries(small);
          std::string out = writeMd(small, "doc.md", bigger);
          // Compares the whole file with the 60 KB of 'o' it held before the save.
          out += slurp(small + "/doc.md") == old ? " | kept" : " | changed";
          out += entries(small) == before ? " | nothing left" : " | left something";
          return out;
        },
        false);
    // Without a private mount namespace the test cannot run, so it is skipped rather than failed.
    if (got.starts_with("no private mount")) GTEST_SKIP() << got;
    EXPECT_EQ(got, "磁盘空间不够，没有保存（原文件未动）：doc.md | kept | nothing left");
  }
}

// The program itself answers instead of being ended by SIGXFSZ.
TEST(SaveFailure, TheProgramAnswersASaveBeyondTheLimit) {
  TempDir d;
  d.write("doc.md", "original");
  const Json request = {{"cmd", "write_md_file"},
                        {"args", {{"folder", d.str()}, {"path", "doc.md"}, {"content", std::string(4096, 'x')}}}};
  const std::string line = inChild(
      [&] {
        // The setup below runs in the child before popen, so the started program inherits both the
        // limit and the default signal action.
        const std::string command = "printf '%s\\n' '" + request.dump() + "' | " VESK_CMD;
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return std::string("popen failed");
        std::string got;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, out)) got += buf;
        // pclose gives the wait status, so 0 means the program exited normally with code 0 instead
        // of being ended by SIGXFSZ.
        const int status = ::pclose(out);
        return got + "status " + std::to_string(status);
      },
      false,
      [] {
        std::signal(SIGXFSZ, SIG_DFL);  // what a program inherits from its parent
        // 1024 bytes is below the 4096-byte content, so the write crosses the limit.
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(line, R"({"err":"文件太大，存不下（超出了系统允许的文件大小，原文件未动）：doc.md"})"
                  "\nstatus 0");
  // The failed save must leave the original text and no extra file in the folder.
  EXPECT_EQ(slurp(d / "doc.md"), "original");
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"doc.md"});
}

}  // namespace
}  // namespace vesk::test
