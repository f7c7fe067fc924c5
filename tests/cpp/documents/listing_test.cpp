#include <gtest/gtest.h>

#include "support.hpp"

namespace vesk::test {
namespace {

Json list(const std::string& folder) {
  const Reply r = call("list_md_files", {{"folder", folder}});
  return r.ok ? r.value : Json(r.error);
}

TEST(Listing, SortsByUtf8BytesAndAppliesNameRules) {
  TempDir d;
  for (const char* f : {"笔记.md", "b.md", "a/b.md", "a.md", "a-b.md", "a b.md", "Z/c.md", "A.md", "README.MD", "x.Md",
                        "x.markdown", "y.mdx", "z.md.bak", ".notes.md", ".git/config.md", ".obsidian/sub/n.md",
                        "hidden/notes.md", "book.md/inner.md", "plain.txt"}) {
    d.write(f, "x");
  }
  EXPECT_EQ(list(d.str()), Json({"A.md", "README.MD", "Z/c.md", "a b.md", "a-b.md", "a.md", "a/b.md", "b.md",
                                 "book.md/inner.md", "hidden/notes.md", "x.Md", "笔记.md"}));
}

TEST(Listing, EmptyAndMarkdownFreeFoldersGiveEmptyArray) {
  TempDir d;
  EXPECT_EQ(list(d.str()), Json::array());
  d.write("notes.txt", "x");
  d.mkdir("empty/deeper");
  EXPECT_EQ(list(d.str()), Json::array());
}

TEST(Listing, RootFormsGiveTheSamePaths) {
  TempDir d;
  d.write(".root/sub/a.md", "x");  // the root itself may start with a dot
  const std::string root = d / ".root";
  EXPECT_EQ(list(root), Json({"sub/a.md"}));
  EXPECT_EQ(list(root + "/"), Json({"sub/a.md"}));
  EXPECT_EQ(list(root + "//sub/.."), Json({"sub/a.md"}));
}

TEST(Listing, NotAFolder) {
  TempDir d;
  d.write("file.md", "x");
  fs::create_symlink(d / "nowhere", d / "dangling");
  for (const std::string& folder : {d / "missing", d / "file.md", std::string(), d / "dangling"}) {
    EXPECT_EQ(list(folder), Json("不是文件夹：" + folder)) << folder;
  }
}

TEST(Listing, FollowsLinksAndListsEachRoute) {
  TempDir d;
  d.write("real/doc.md", "x");
  d.write("outside/o.md", "x");
  d.mkdir("root");
  fs::create_directory_symlink(d / "real", d / "root/linkdir");   // a folder link is entered
  fs::create_symlink(d / "real/doc.md", d / "root/filelink.md");  // a file link is a file
  fs::create_symlink(d / "gone.md", d / "root/broken.md");        // unreadable attributes: a file
  fs::create_directory_symlink(d / "real", d / "root/again");     // a second route to the same files
  EXPECT_EQ(list(d / "root"), Json({"again/doc.md", "broken.md", "filelink.md", "linkdir/doc.md"}));
  fs::create_directory_symlink(d / "root", d / "rootlink");  // the root itself through a link
  EXPECT_EQ(list(d / "rootlink"), list(d / "root"));
}

TEST(Listing, LinksBackToAnAncestorAreNotEnteredAgain) {
  TempDir d;
  d.write("root/a.md", "x");
  d.write("root/sub/b.md", "x");
  d.write("root/other/c.md", "x");
  fs::create_directory_symlink("..", d / "root/sub/up");          // back to root
  fs::create_directory_symlink(".", d / "root/sub/self");         // to itself
  fs::create_directory_symlink("../sub", d / "root/other/side");  // a sibling: a new route, entered
  fs::create_directory_symlink("../other", d / "root/sub/back");  // ... whose way back is cut
  EXPECT_EQ(list(d / "root"), Json({"a.md", "other/c.md", "other/side/b.md", "sub/b.md", "sub/back/c.md"}));
}

TEST(Listing, UnreadableSubfolderFailsTheWholeListing) {
  VESK_REQUIRE_ROOT();
  TempDir d;
  d.write("a.md", "x");
  d.write("deep/er/locked/secret.md", "x");
  fs::permissions(d.path(), fs::perms::all);
  fs::permissions(d / "deep", fs::perms::all);
  fs::permissions(d / "deep/er", fs::perms::all);
  fs::permissions(d / "deep/er/locked", fs::perms::owner_all);
  const std::string folder = d.str();
  EXPECT_EQ(inChild(
                [&] {
                  return answer(call("list_md_files", {{"folder", folder}}));
                },
                true),
            "读不了文件夹：Permission denied (os error 13)");
  // Dot folders are never opened, so a locked one does no harm.
  fs::rename(d / "deep/er/locked", d / "deep/er/.locked");
  EXPECT_EQ(inChild([&] { return answer(call("list_md_files", {{"folder", folder}})); }, true), "ok:[\"a.md\"]");
}

TEST(Listing, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir d;
  d.write("bad\xff\xfe.md", "the needle is here");
  d.write("ok\xe4\xb8.md", "x");  // a cut-off sequence is one replacement
  EXPECT_EQ(list(d.str()), Json({"bad\xEF\xBF\xBD\xEF\xBF\xBD.md", "ok\xEF\xBF\xBD.md"}));
}

TEST(Listing, ArgumentsAreCheckedByTheChannel) {
  EXPECT_EQ(answer(call("list_md_files", Json::object())),
            "invalid args `folder` for command `list_md_files`: command list_md_files missing required key folder");
  EXPECT_EQ(
      answer(call("list_md_files", {{"folder", 3}})).rfind("invalid args `folder` for command `list_md_files`: ", 0),
      0u);
}

}  // namespace
}  // namespace vesk::test
