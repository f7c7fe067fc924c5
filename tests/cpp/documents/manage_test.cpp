/*
 * Drives the create, rename and trash commands through `call` and checks each answer string and
 * then the disk. Refusals must leave the tree as it was, nothing may land outside the notes folder
 * by way of links, and any name the commands accept must be one the listing shows. Layout builds a
 * notes folder whose links lead out of it, and the table tests share it. Trash runs through
 * inChild with XDG_DATA_HOME set inside the child before its first trash call, so each test gets
 * its own trash under the temp folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support.hpp"

namespace vesk::test {
namespace {

// Each helper returns the `answer` form that the tables compare: "ok:" plus the JSON value on
// success, or the error text alone.
std::string create(const std::string& folder, const std::string& path) {
  return answer(call("create_md_file", {{"folder", folder}, {"path", path}}));
}
std::string rename(const std::string& folder, const std::string& from, const std::string& to) {
  return answer(call("rename_md_file", {{"folder", folder}, {"from", from}, {"to", to}}));
}
std::string trash(const std::string& folder, const std::string& path) {
  return answer(call("trash_md_file", {{"folder", folder}, {"path", path}}));
}

// Refusal texts are compared verbatim; kBadName and kHidden are followed in the answer by the name
// exactly as it was sent.
const std::string kOutOfBounds = "路径越界：只能写文件夹里的文件";
const std::string kBadName = "文件名不能用（不能为空、不能是 . 或 ..、不能以 / 结尾、不能含控制字符）：";
const std::string kHidden = "文件名不能以 . 开头（这样的文档不会出现在文件树里）：";

// Every file and folder below `root`, as relative paths, links not followed.
std::set<std::string> tree(const fs::path& root) {
  // A std::set gives a sorted snapshot that compares with ==. The iterator does not follow
  // directory links by default, so notes/out appears as an entry but its target's contents do not.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// "notes" with a document, a subfolder, and links that lead out of it.
struct Layout {
  TempDir d;
  std::string notes = d / "notes";
  // `out` is a folder link and escape.md a file link, both to targets outside notes; dangling.md
  // points at a file that is never made. The tests check that nothing is written through any of
  // them.
  Layout() {
    d.write("notes/a.md", "A");
    d.write("notes/sub/b.md", "B");
    d.write("notes/readme.txt", "text");
    d.write("outside.md", "outside");
    d.mkdir("elsewhere");
    fs::create_directory_symlink(d / "elsewhere", d / "notes/out");
    fs::create_symlink(d / "outside.md", d / "notes/escape.md");
    fs::create_symlink(d / "nowhere.md", d / "notes/dangling.md");
  }
};

TEST(Manage, CreateTable) {
  Layout l;
  struct Case {
    std::string path, expected;
  };
  // The cases run in order against one Layout, so later ones see earlier results. ".md" is matched
  // case-insensitively and appended otherwise ("x.markdown" becomes "x.markdown.md", "Y.MD"
  // stays). "sub" becomes sub.md beside the folder, and an absolute path inside notes comes back
  // relative.
  const Case cases[] = {
      {"新笔记", "ok:\"新笔记.md\""},
      {"deep/er/c", "ok:\"deep/er/c.md\""},    // missing folders are made
      {"x.markdown", "ok:\"x.markdown.md\""},  // only ".md" is a Markdown ending, as in the tree
      {"Y.MD", "ok:\"Y.MD\""},
      {"sub/../z", "ok:\"z.md\""},
      {"with space.md", "ok:\"with space.md\""},
      {l.notes + "/abs", "ok:\"abs.md\""},
      {"a.md", "文件已存在：a.md"},
      {"a", "文件已存在：a.md"},
      {"dangling.md", "文件已存在：dangling.md"},  // a link to nothing is not followed
      {"sub", "ok:\"sub.md\""},
      {"../b", kOutOfBounds},
      {"out/c", kOutOfBounds},
      {"out/new/c", kOutOfBounds},
      {l.d / "elsewhere/c.md", kOutOfBounds},
  };
  for (const auto& c : cases) EXPECT_EQ(create(l.notes, c.path), c.expected) << c.path;
  // The "already exists" answers must not have touched a.md, and a created document starts empty.
  EXPECT_EQ(slurp(l.notes + "/a.md"), "A");
  EXPECT_EQ(fs::file_size(l.notes + "/deep/er/c.md"), 0u);
  // Nothing was made through the out link, above notes, or at the dangling link's target.
  EXPECT_TRUE(fs::is_empty(l.d / "elsewhere"));
  EXPECT_FALSE(fs::exists(l.d / "b.md"));
  EXPECT_FALSE(fs::exists(l.d / "nowhere.md"));
  // The folder itself must open; the answer carries the OS error text.
  EXPECT_EQ(create(l.d / "missing", "a"), "文件夹打不开：No such file or directory (os error 2)");
}

TEST(Manage, InvalidNamesCreateNothing) {
  Layout l;
  // Every name is tried with create and with rename from a.md; afterwards the tree must be
  // unchanged, so a.md was never moved either.
  const auto before = tree(l.notes);
  // The NUL case needs the explicit length 5, because the literal alone would end at the NUL.
  const std::string names[] = {
      "", ".", "..", "sub/..", "new/", "sub/", "  ", "a\nb", "tab\t.md", std::string("nul\0x", 5), "del\x7f"};
  for (const auto& n : names) {
    EXPECT_EQ(create(l.notes, n), kBadName + n) << n;
    EXPECT_EQ(rename(l.notes, "a.md", n), kBadName + n) << n;
  }
  EXPECT_EQ(tree(l.notes), before);
}

TEST(Manage, RenameTable) {
  Layout l;
  l.d.write("notes/c.md", "C");
  struct Case {
    std::string from, to, expected;
  };
  // The second case renames the file the first produced. Rename never replaces, not even onto
  // itself. `from` must be an existing .md inside the folder; escape.md is refused because its
  // link leads outside.
  const Case cases[] = {
      {"a.md", "改名", "ok:\"改名.md\""},
      {"改名.md", "new/deeper/a.md", "ok:\"new/deeper/a.md\""},
      {"c.md", "sub/b.md", "文件已存在：sub/b.md"},  // never replaces
      {"c.md", "sub/b", "文件已存在：sub/b.md"},
      {"c.md", "c.md", "文件已存在：c.md"},
      {"c.md", "../c.md", kOutOfBounds},
      {"c.md", "out/c.md", kOutOfBounds},
      {"missing.md", "x.md", "文件不存在了（可能被别的程序删掉）：missing.md"},
      {"../outside.md", "x.md", kOutOfBounds},
      {"escape.md", "x.md", kOutOfBounds},
      {"", "x.md", "这不是 Markdown 文档："},
      {"sub", "x.md", "这不是 Markdown 文档：sub"},
      {"readme.txt", "x.md", "这不是 Markdown 文档：readme.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(rename(l.notes, c.from, c.to), c.expected) << c.from << " -> " << c.to;
  // Content followed both renames, and none of the refused cases moved or overwrote anything.
  EXPECT_EQ(slurp(l.notes + "/new/deeper/a.md"), "A");
  EXPECT_FALSE(fs::exists(l.notes + "/a.md"));
  EXPECT_EQ(slurp(l.notes + "/c.md"), "C");
  EXPECT_EQ(slurp(l.notes + "/sub/b.md"), "B");
  EXPECT_EQ(slurp(l.d / "outside.md"), "outside");
  EXPECT_TRUE(fs::is_empty(l.d / "elsewhere"));
}

// What create and rename make, the listing shows: one naming rule.
TEST(Manage, CreatedAndRenamedNamesAreListed) {
  TempDir d;
  d.write("a.md", "A");
  d.write("sub/b.md", "B");
  struct Case {
    std::string name, created;  // "" when refused as hidden
  };
  // An empty `created` means both create and rename must answer kHidden. Any path component that
  // starts with a dot is refused, including ".md", the "..." in new/.../x, and sub/../.h.md, which
  // normalizes to .h.md.
  const Case cases[] = {
      {"x.markdown", "x.markdown.md"},
      {"README.MD", "README.MD"},
      {"y.Md", "y.Md"},
      {"notes.md.bak", "notes.md.bak.md"},
      {".hidden", ""},
      {".md", ""},
      {".x.md", ""},
      {"sub/.h", ""},
      {".git/new", ""},
      {"sub/../.h.md", ""},
      {"new/.../x", ""},
  };
  for (const auto& c : cases) {
    // Json(...).dump() quotes and escapes the name the same way the answer does.
    const std::string expected = c.created.empty() ? kHidden + c.name : "ok:" + Json(c.created).dump();
    EXPECT_EQ(create(d.str(), c.name), expected) << c.name;
    if (c.created.empty()) {
      EXPECT_EQ(rename(d.str(), "a.md", c.name), kHidden + c.name) << c.name;
      continue;
    }
    const Json listed = call("list_md_files", {{"folder", d.str()}}).value;
    EXPECT_NE(std::find(listed.begin(), listed.end(), Json(c.created)), listed.end()) << c.name;
    // Renamed to the same rule: still in the tree.
    const std::string renamed = "r-" + c.name;
    const Reply r = call("rename_md_file", {{"folder", d.str()}, {"from", c.created}, {"to", renamed}});
    ASSERT_TRUE(r.ok) << r.error;
    const Json after = call("list_md_files", {{"folder", d.str()}}).value;
    EXPECT_NE(std::find(after.begin(), after.end(), r.value), after.end()) << renamed;
  }
  // Rename appends ".md" just as create does.
  EXPECT_EQ(rename(d.str(), "a.md", "a.markdown"), "ok:\"a.markdown.md\"");
  // Hidden refusals made no folders on the way, so neither .git nor new exists at the top.
  EXPECT_EQ(entries(d.path()).count(".git"), 0u);
  EXPECT_EQ(entries(d.path()).count("new"), 0u);
}

// A folder swapped for a link to the outside while a new document's folders
// are made: nothing appears outside.
TEST(Manage, NothingIsCreatedOutsideWhileFoldersAreSwapped) {
  TempDir d;
  d.mkdir("notes/sub");
  d.mkdir("out");
  const std::string notes = d / "notes";
  std::atomic<bool> done{false};
  // The loop keeps swapping notes/sub for a directory link to ../out and back, ignoring errors. At
  // any instant sub may be the real folder, the link, or absent.
  std::thread swapper([&] {
    const fs::path sub = d.path() / "notes/sub";
    const fs::path aside = d.path() / "notes/aside";
    for (int i = 0; !done; ++i) {
      std::error_code ec;
      fs::rename(sub, aside, ec);
      fs::create_directory_symlink("../out", sub, ec);
      fs::remove(sub, ec);
      fs::rename(aside, sub, ec);
    }
  });
  // Each round creates a nested path below sub, then renames the result (or a nonexistent x.md if
  // create failed) into another nested path. Rename answers are ignored; the test needs only that
  // out stays empty and that at least one create succeeded.
  int made = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "sub/n" + std::to_string(i) + "/deeper/doc";
    const Reply r = call("create_md_file", {{"folder", notes}, {"path", name}});
    if (r.ok) ++made;
    const Reply m = call("rename_md_file", {{"folder", notes},
                                            {"from", r.ok ? r.value.get<std::string>() : "x.md"},
                                            {"to", "sub/m" + std::to_string(i) + "/x"}});
    (void)m;
  }
  done = true;
  swapper.join();
  EXPECT_GT(made, 0);
  // The streamed message is evaluated only when the check fails, that is, when out has an entry to
  // show.
  EXPECT_TRUE(fs::is_empty(d / "out")) << *fs::directory_iterator(d / "out");
}

TEST(Manage, RenameMovesALinkItself) {
  TempDir d;
  d.write("b.md", "B");
  fs::create_symlink("b.md", d / "link.md");
  // Renaming a link moves the link itself: the result is still a link, and its target keeps its
  // content.
  EXPECT_EQ(rename(d.str(), "link.md", "moved"), "ok:\"moved.md\"");
  EXPECT_TRUE(fs::is_symlink(d / "moved.md"));
  EXPECT_EQ(slurp(d / "b.md"), "B");
}

// Trash runs in a child: GLib reads XDG_DATA_HOME once per process.
std::string trashInChild(const std::string& dataHome, const std::string& folder, const std::string& path,
                         bool asNobody) {
  // asNobody is handed to inChild unchanged; the variable is set inside the child only.
  return inChild(
      [&] {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        return trash(folder, path);
      },
      asNobody);
}

TEST(Manage, TrashMovesTheDocumentIntoTheDesktopTrash) {
  Layout l;
  const std::string dataHome = l.d / "xdg-data";
  // A successful trash answers null; the file lands under dataHome/Trash/files, with an info file
  // that records its Path.
  EXPECT_EQ(trashInChild(dataHome, l.notes, "sub/b.md", false), "ok:null");
  EXPECT_FALSE(fs::exists(l.notes + "/sub/b.md"));
  EXPECT_EQ(slurp(dataHome + "/Trash/files/b.md"), "B");
  EXPECT_NE(slurp(dataHome + "/Trash/info/b.md.trashinfo").find("Path="), std::string::npos);

  // Refusals move nothing.
  EXPECT_EQ(trashInChild(dataHome, l.notes, "", false), "这不是 Markdown 文档：");
  // Each refusal must leave a.md, outside.md and the trash as they were.
  EXPECT_EQ(trashInChild(dataHome, l.notes, "sub", false), "这不是 Markdown 文档：sub");
  EXPECT_EQ(trashInChild(dataHome, l.notes, "escape.md", false), kOutOfBounds);
  EXPECT_EQ(trashInChild(dataHome, l.notes, "../outside.md", false), kOutOfBounds);
  EXPECT_EQ(trashInChild(dataHome, l.notes, "gone.md", false), "文件不存在了（可能被别的程序删掉）：gone.md");
  EXPECT_TRUE(fs::exists(l.notes + "/a.md"));
  EXPECT_TRUE(fs::exists(l.d / "outside.md"));
  EXPECT_EQ(entries(dataHome + "/Trash/files"), std::set<std::string>{"b.md"});
}

// The top folder of the file system that holds `p`.
fs::path mountTop(fs::path p) {
  // Climbs parent by parent while the parent has the same st_dev as the start. It stops at the
  // root, at the first parent on another device, or at a parent stat cannot read. Example: with a
  // separate /tmp mount, a folder below /tmp yields /tmp.
  struct stat st {};
  ::stat(p.c_str(), &st);
  const auto dev = st.st_dev;
  while (p.has_parent_path() && p != p.root_path()) {
    if (::stat(p.parent_path().c_str(), &st) != 0 || st.st_dev != dev) break;
    p = p.parent_path();
  }
  return p;
}

TEST(Manage, WithoutATrashNothingIsDeleted) {
  // The home trash cannot be made (its parent is a file), and the file
  // system's top folder takes no per-user trash from an ordinary user.
  TempDir d;
  d.write("notes/a.md", "A");
  d.write("not-a-folder", "");
  // Permissions are opened fully so the child, which runs with asNobody set, can reach and move
  // the file.
  fs::permissions(d.path(), fs::perms::all);
  fs::permissions(d / "notes", fs::perms::all);
  fs::permissions(d / "notes/a.md", fs::perms::all);
  // XDG_DATA_HOME points at a regular file, so no home trash can be made under it.
  const std::string out = trashInChild(d / "not-a-folder", d / "notes", "a.md", true);
  // Where the temporary folder's file system lets everyone write at its top
  // (a separate /tmp), GIO keeps a per-user trash there instead: still
  // nothing is deleted.
  const fs::path top = mountTop(d.path());
  // An others-writable top lets GIO make a per-user trash there. The test then expects success,
  // and removes that trash so later runs start empty.
  if ((fs::status(top).permissions() & fs::perms::others_write) != fs::perms::none) {
    EXPECT_EQ(out, "ok:null");
    EXPECT_EQ(slurp((top / ".Trash-65534/files/a.md").string()), "A");
    fs::remove_all(top / ".Trash-65534");
    return;
  }
  // Otherwise the answer must be the no-trash refusal, and the document must be left untouched.
  EXPECT_TRUE(out.starts_with("放不进回收站（没有可用的回收站，文件原样保留）：")) << out;
  EXPECT_EQ(slurp(d / "notes/a.md"), "A");
}

}  // namespace
}  // namespace vesk::test
