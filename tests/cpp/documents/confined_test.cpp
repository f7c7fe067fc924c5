/*
 * Drives the read_md_file and write_md_file commands through the test channel against real
 * temporary folders holding symlinks, and checks that each path either resolves inside the chosen
 * folder or is refused with a fixed text. Layout builds the shared tree. The table tests pair a
 * folder and path with the whole expected answer, where "ok:" prefixes a JSON value. The write
 * tests check that a save replaces content in place through a link and keeps mode, owner and group
 * without leaving extra entries. The root-only cases run the command through inChild or
 * inChildWith.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>

#include "documents/confined.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

// Returns the answer text of read_md_file for this folder and path, so a success compares as "ok:"
// plus JSON and a failure as its message.
std::string readMd(const std::string& folder, const std::string& path) {
  return answer(call("read_md_file", {{"folder", folder}, {"path", path}}));
}
std::string writeMd(const std::string& folder, const std::string& path, const std::string& content) {
  return answer(call("write_md_file", {{"folder", folder}, {"path", path}, {"content", content}}));
}

// Answers are compared exactly, so these constants must match the command's texts byte for byte;
// kCannotRead and kCannotWrite are prefixes that the system's detail follows.
const std::string kOutOfBoundsRead = "路径越界：只能读文件夹里的文件";
const std::string kOutOfBoundsWrite = "路径越界：只能写文件夹里的文件";
const std::string kCannotRead = "读不了文件：";
const std::string kNotUtf8 = "读不了文件（可能不是 UTF-8 编码）：stream did not contain valid UTF-8";
const std::string kCannotWrite = "写不了文件（只读或被别的程序占用？）：";

// A folder "notes" with a sibling "notes2", a file outside and links.
struct Layout {
  // d is declared before notes so that it already exists when notes is initialised from it;
  // swapping the two members would read an unconstructed TempDir.
  TempDir d;
  std::string notes = d / "notes";
  Layout() {
    d.write("notes/a.md", "A");
    d.write("notes/sub/b.md", "B");
    d.write("notes2/a.md", "sibling");
    d.write("outside.md", "outside");
    // escape.md and escapedir lead out of notes, inner.md is a relative link resolved from notes/
    // to notes/sub/b.md and so stays inside, and notes-link is a second name for the whole folder.
    fs::create_symlink(d / "outside.md", d / "notes/escape.md");
    fs::create_directory_symlink(d / "notes2", d / "notes/escapedir");
    fs::create_symlink("sub/b.md", d / "notes/inner.md");
    fs::create_directory_symlink(d / "notes", d / "notes-link");
  }
};

TEST(Confined, ReadPathsTable) {
  Layout l;
  struct Case {
    std::string folder, path, expected;
  };
  const std::string n = l.notes;
  // Cases cover dot segments, doubled slashes, a trailing slash, absolute paths, links that stay
  // in or lead out, and notes2, which a plain string-prefix check against notes would wrongly
  // accept; then missing files, directories and a missing folder.
  const Case cases[] = {
      {n, "a.md", "ok:\"A\""},
      {n, "sub/../a.md", "ok:\"A\""},
      {n, "./sub//b.md", "ok:\"B\""},
      {n, "sub/../../notes/a.md", "ok:\"A\""},
      {n + "/", "a.md", "ok:\"A\""},
      {l.d / "notes-link", "a.md", "ok:\"A\""},  // a linked folder confines to its target
      {n, n + "/sub/b.md", "ok:\"B\""},          // absolute inside
      {n, "inner.md", "ok:\"B\""},               // a link that stays inside
      {n, "../outside.md", kOutOfBoundsRead},
      {n, "../../../../../../..//" + l.d.str() + "/outside.md", kOutOfBoundsRead},
      {n, l.d / "outside.md", kOutOfBoundsRead},  // absolute outside
      {n, "../notes2/a.md", kOutOfBoundsRead},    // sibling whose name starts the same
      {n, "escape.md", kOutOfBoundsRead},
      {n, "escapedir/a.md", kOutOfBoundsRead},
      {n, "../missing.md", "文件不存在：../missing.md"},
      {n, "nope.md", "文件不存在：nope.md"},
      {n, "a.md/x", "文件不存在：a.md/x"},
      {n, "", kCannotRead + "Is a directory (os error 21)"},
      {n, ".", kCannotRead + "Is a directory (os error 21)"},
      {l.d / "missing", "a.md", "文件夹打不开：No such file or directory (os error 2)"},
      {l.d / "notes/a.md", "", "ok:\"A\""},  // a file as "folder" confines to itself
  };
  // The streamed folder and path label whichever case fails.
  for (const auto& c : cases) EXPECT_EQ(readMd(c.folder, c.path), c.expected) << c.folder << " | " << c.path;
}

TEST(Confined, ReadKeepsBytesAndRefusesInvalidUtf8) {
  TempDir d;
  d.write("bom.md", "\xEF\xBB\xBF# t\r\nx\r\n");
  d.write("gbk.md", "\xC4\xE3\xBA\xC3");
  d.write("surrogate.md", "\xED\xA0\x80");
  d.write("empty.md", "");
  // The raw value is compared instead of the answer text so that the BOM and the CRLF endings must
  // come back byte for byte.
  EXPECT_EQ(call("read_md_file", {{"folder", d.str()}, {"path", "bom.md"}}).value, "\xEF\xBB\xBF# t\r\nx\r\n");
  // Both of these files hold bytes that are not valid UTF-8, and both must get the same refusal.
  EXPECT_EQ(readMd(d.str(), "gbk.md"), kNotUtf8);
  EXPECT_EQ(readMd(d.str(), "surrogate.md"), kNotUtf8);
  // An empty file reads as an empty JSON string, not as an error.
  EXPECT_EQ(readMd(d.str(), "empty.md"), "ok:\"\"");
}

TEST(Confined, WriteReplacesContentAndKeepsModeAndLinks) {
  Layout l;
  const std::string n = l.notes;
  // A mode other than the default exposes a save that swaps in a fresh file instead of writing the
  // old one.
  fs::permissions(l.d / "notes/sub/b.md", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The listing before saving is compared at the end to prove that no temporary file stays behind.
  const auto before = entries(l.d / "notes/sub");
  for (const std::string content : {"\xEF\xBB\xBF"
                                    "bom\r\nline",
                                    "", "短"}) {
    // Each write goes through the inner.md link and must land in sub/b.md.
    EXPECT_EQ(writeMd(n, "inner.md", content), "ok:null");
    EXPECT_EQ(slurp(l.d / "notes/sub/b.md"), content);
  }
  EXPECT_TRUE(fs::is_symlink(l.d / "notes/inner.md"));
  EXPECT_EQ(fs::status(l.d / "notes/sub/b.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(l.d / "notes/sub"), before);  // no temporary file left
  // The last content is one character of three UTF-8 bytes, so a size of 3 shows that the longer
  // earlier content was truncated.
  EXPECT_EQ(fs::file_size(l.d / "notes/sub/b.md"), 3u);
}

TEST(Confined, WriteRefusalsTable) {
  Layout l;
  const std::string n = l.notes;
  struct Case {
    std::string path, expected;
  };
  // Writes are refused for paths that escape, for a file that does not exist (a write never
  // creates one), and for directories.
  const Case cases[] = {
      {"../outside.md", kOutOfBoundsWrite},
      {"escape.md", kOutOfBoundsWrite},
      {"escapedir/a.md", kOutOfBoundsWrite},
      {l.d / "notes2/a.md", kOutOfBoundsWrite},
      {"new.md", "文件不存在了（可能被别的程序删掉）：new.md"},
      {"", kCannotWrite + "Is a directory (os error 21)"},
      {"sub", kCannotWrite + "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeMd(n, c.path, "changed"), c.expected) << c.path;
  // After all the refusals the targets outside notes still hold their text and new.md was not
  // created.
  EXPECT_EQ(slurp(l.d / "outside.md"), "outside");
  EXPECT_EQ(slurp(l.d / "notes2/a.md"), "sibling");
  EXPECT_FALSE(fs::exists(l.d / "notes/new.md"));
  // A missing folder is refused before any path inside it is looked at.
  EXPECT_EQ(writeMd(l.d / "gone", "a.md", "x"), "文件夹打不开：No such file or directory (os error 2)");
}

TEST(Confined, PipesSocketsAndDevicesAreNotDocuments) {
  TempDir d;
  // A FIFO, a bound Unix socket and, as root, a character device each sit at a .md name, and each
  // must be refused by both read and write.
  ASSERT_EQ(::mkfifo((d / "pipe.md").c_str(), 0666), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = d / "socket.md";
  // sun_path is a fixed-size array, so the path and its terminating NUL must fit; memcpy copies
  // size()+1 bytes to include the NUL.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  std::vector<std::string> names{"pipe.md", "socket.md"};
  // mknod needs privilege, so the device joins the list only as root and only if mknod succeeds.
  if (::geteuid() == 0 && ::mknod((d / "null.md").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    names.push_back("null.md");
  }
  // A link to the FIFO is refused too, so the check looks at what the link resolves to.
  fs::create_symlink("pipe.md", d / "link-to-pipe.md");
  names.push_back("link-to-pipe.md");
  for (const auto& name : names) {
    EXPECT_EQ(readMd(d.str(), name), "不是普通文件：" + name);
    EXPECT_EQ(writeMd(d.str(), name, "x"), "不是普通文件：" + name);
  }
  ::close(sock);
  // Nothing took the pipe's place.
  EXPECT_TRUE(fs::is_fifo(d / "pipe.md"));
}

TEST(Confined, ReadOnlyDocumentIsRefusedAndKept) {
  VESK_REQUIRE_ROOT();
  TempDir d;
  d.write("ro.md", "original");
  // The folder is opened to everyone so that the refusal can only come from the file's own
  // read-only mode.
  fs::permissions(d.path(), fs::perms::all);
  fs::permissions(d / "ro.md", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string folder = d.str();
  EXPECT_EQ(inChild([&] { return writeMd(folder, "ro.md", "changed"); }, true), "没有权限：ro.md");
  EXPECT_EQ(slurp(d / "ro.md"), "original");
  // The refused write leaves the folder holding ro.md alone.
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"ro.md"});
}

TEST(Confined, SaveKeepsGroupAndOwnerWhereTheSaverMay) {
  VESK_REQUIRE_ROOT();
  // A group of its own for the test; the saver joins it through setgroups,
  // no entry in /etc/group is needed.
  constexpr gid_t kTeam = 47011;
  constexpr uid_t kNobody = 65534;
  // ownerAfter and groupAfter are what stat must report after the save, and docMode must survive
  // unchanged.
  struct Case {
    const char* what;
    std::optional<std::vector<gid_t>> saverGroups;  // none: root saves
    mode_t folderMode, docMode;
    uid_t ownerBefore;
    uid_t ownerAfter;
    gid_t groupAfter;
  };
  // The member writes through the group bit of 0664, the outsider through the others bit of 0646
  // in a 0777 folder, and root saves a file owned by kNobody.
  const Case cases[] = {
      // The new file could not take the owner: written in place, it keeps both.
      {"a member of the file's group", std::vector<gid_t>{kTeam}, 0775, 0664, 0, 0, kTeam},
      {"someone outside the group", std::vector<gid_t>{}, 0777, 0646, 0, 0, kTeam},
      {"root", std::nullopt, 0775, 0640, kNobody, kNobody, kTeam},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write("team/doc.md", "original");
    // A shared folder without the set-group-id bit, which would hide the fault.
    const std::string folder = d / "team";
    // The temporary root is opened to others so that a saver who is not root can reach team.
    ASSERT_EQ(::chmod(d.str().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string doc = d / "team/doc.md";
    ASSERT_EQ(::chown(doc.c_str(), c.ownerBefore, kTeam), 0);
    ASSERT_EQ(::chmod(doc.c_str(), c.docMode), 0);

    EXPECT_EQ(inChildWith([&] { return writeMd(folder, "doc.md", "saved"); }, c.saverGroups), "ok:null") << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(doc.c_str(), &st), 0);
    EXPECT_EQ(slurp(doc), "saved") << c.what;
    EXPECT_EQ(st.st_uid, c.ownerAfter) << c.what;
    EXPECT_EQ(st.st_gid, c.groupAfter) << c.what;
    // Only permission bits are compared; the mask 07777 drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, c.docMode) << c.what;
  }
}

TEST(Confined, ConfineReturnsTheCanonicalTarget) {
  Layout l;
  // confine is called directly with the folder named through the notes-link symlink, and the
  // result must be the fully resolved path of the final target with both links followed.
  auto t = documents::confine(l.d / "notes-link", "inner.md", documents::Access::Read);
  // detail() supplies the failure text when the result holds no path.
  ASSERT_TRUE(t) << t.detail();
  EXPECT_EQ(*t, fs::canonical(l.d / "notes/sub/b.md").string());
}

}  // namespace
}  // namespace vesk::test
