#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "documents/walk.hpp"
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

// Only what read_md_file would open is listed, and each real folder once.
TEST(Listing, LinksCountOnlyInsideTheFolderAndEachFolderOnce) {
  TempDir d;
  d.write("outside/o.md", "x");
  d.write("root/real/doc.md", "x");
  d.write("root/.hidden/h.md", "x");
  d.write("root/other/c.md", "x");
  const auto link = [&](const std::string& target, const std::string& at) {
    fs::create_symlink(target, d / ("root/" + at));
  };
  link("real", "again");                         // a second route to a real folder: not taken
  link("real/doc.md", "filelink.md");            // a file link inside: a file
  link("gone.md", "broken.md");                  // dangling: nothing to open
  link("../outside", "out");                     // a folder outside
  link("../outside/o.md", "outfile.md");         // a file outside
  link(".hidden", "shown");                      // the only route to a dot folder's files
  link("..", "real/up");                         // back to an ancestor
  link(".", "other/self");                       // to itself
  ::mkfifo((d / "root/pipe.md").c_str(), 0600);  // no document
  const Json expected = {"filelink.md", "other/c.md", "real/doc.md", "shown/h.md"};
  EXPECT_EQ(list(d / "root"), expected);
  fs::create_directory_symlink(d / "root", d / "rootlink");  // the root itself through a link
  EXPECT_EQ(list(d / "rootlink"), expected);
  // Search reads the same files: nothing from outside.
  d.write("outside/o.md", "needle");
  d.write("root/real/doc.md", "needle");
  EXPECT_EQ(
      answer(call("search_md_files", {{"folder", d / "root"}, {"query", "needle"}})),
      R"(ok:[{"path":"filelink.md","line":1,"snippet":"needle"},{"path":"real/doc.md","line":1,"snippet":"needle"}])");
}

// L0/x -> ../L1, L0/y -> ../L1, ...: 2^16 routes to L16, one walk each folder.
TEST(Listing, AWebOfLinksIsWalkedOncePerFolder) {
  TempDir d;
  constexpr int kDepth = 16;
  for (int i = 0; i <= kDepth; ++i) d.write("L" + std::to_string(i) + "/n.md", "x");
  for (int i = 0; i < kDepth; ++i) {
    for (const char* name : {"x", "y"})
      fs::create_directory_symlink("../L" + std::to_string(i + 1), d / ("L" + std::to_string(i) + "/" + name));
  }
  const Json listed = list(d.str());
  ASSERT_TRUE(listed.is_array()) << listed;
  EXPECT_EQ(listed.size(), kDepth + 1u);
  EXPECT_EQ(listed.front(), "L0/n.md");
  // Reached only through links, a folder is listed under the first route by name.
  TempDir w;
  w.write("top/n.md", "x");
  for (int i = 0; i < kDepth; ++i) {
    w.write("hidden/.l" + std::to_string(i) + "/n.md", "x");
    const std::string from = i == 0 ? "top" : "hidden/.l" + std::to_string(i - 1);
    for (const char* name : {"x", "y"})
      fs::create_directory_symlink(w / ("hidden/.l" + std::to_string(i)), w / (from + "/" + name));
  }
  const Json web = list(w / "top");
  ASSERT_TRUE(web.is_array()) << web;
  // hidden/ is outside the root: nothing of it is listed.
  EXPECT_EQ(web, Json({"n.md"}));
  const Json inside = list(w.str());
  ASSERT_TRUE(inside.is_array()) << inside;
  EXPECT_EQ(inside.size(), kDepth + 1u);
  EXPECT_EQ(inside[1], "top/x/n.md");
  EXPECT_EQ(inside[2], "top/x/x/n.md");
}

Json listReport(const std::string& folder) {
  return call("list_md_files", {{"folder", folder}, {"withSkipped", true}}).value;
}

TEST(Listing, UnreadableSubfoldersAreSkippedAndNamedOnce) {
  VESK_REQUIRE_ROOT();
  TempDir d;
  d.write("a.md", "x");
  d.write("deep/er/locked/secret.md", "x");
  d.write("deep/er/open.md", "x");
  d.write("shut/s.md", "x");
  fs::permissions(d.path(), fs::perms::all);
  for (const char* f : {"deep", "deep/er", "deep/er/locked", "shut"}) fs::permissions(d / f, fs::perms::all);
  fs::permissions(d / "deep/er/locked", fs::perms::owner_all);
  fs::permissions(d / "shut", fs::perms::owner_all);
  fs::create_directory_symlink("deep/er/locked", d / "zlink");  // the same folder again: named once
  const std::string folder = d.str();
  const auto asNobody = [&](const Json& args) {
    return inChild([&] { return answer(call("list_md_files", args)); }, true);
  };
  EXPECT_EQ(asNobody({{"folder", folder}, {"withSkipped", true}}),
            R"(ok:{"paths":["a.md","deep/er/open.md"],"skipped":["deep/er/locked","shut"]})");
  // Without the option: the plain array, as before.
  EXPECT_EQ(asNobody({{"folder", folder}}), R"(ok:["a.md","deep/er/open.md"])");
  EXPECT_EQ(listReport(folder), Json({{"paths", {"a.md", "deep/er/locked/secret.md", "deep/er/open.md", "shut/s.md"}},
                                      {"skipped", Json::array()}}));
  // Dot folders are never opened, so a locked one is not named.
  fs::rename(d / "shut", d / ".shut");
  EXPECT_EQ(
      inChild(
          [&] {
            return answer(call("search_md_files", {{"folder", folder}, {"query", "secret"}, {"withSkipped", true}}));
          },
          true),
      R"(ok:{"hits":[],"skipped":["deep/er/locked"],"tooLarge":[]})");
  // Only the root itself fails the listing.
  fs::permissions(d.path(), fs::perms::owner_all);
  EXPECT_EQ(asNobody({{"folder", folder}}), "读不了文件夹：Permission denied (os error 13)");
}

// Folders appearing and vanishing during the walk never fail it.
TEST(Listing, FoldersVanishingMeanwhileAreNoFailure) {
  TempDir d;
  d.write("keep.md", "x");
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (int i = 0; !done; i = (i + 1) % 20) {
      const fs::path p = d.path() / ("t" + std::to_string(i));
      std::error_code ec;
      fs::create_directories(p / "in", ec);
      fs::remove_all(p, ec);
    }
  });
  int failed = 0, skipped = 0;
  for (int i = 0; i < 200; ++i) {
    const Reply r = call("list_md_files", {{"folder", d.str()}, {"withSkipped", true}});
    if (!r.ok || r.value["paths"] != Json({"keep.md"})) ++failed;
    if (r.ok && !r.value["skipped"].empty()) ++skipped;
  }
  done = true;
  churn.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(skipped, 0);
}

// Closing the window stops a walk between two folders.
TEST(Listing, AStoppedWalkOpensNoFurtherFolder) {
  TempDir d;
  d.write("a.md", "x");
  d.write("sub/b.md", "x");
  std::stop_source stop;
  stop.request_stop();
  const auto walk = documents::walkMarkdown(d.str(), stop.get_token());
  ASSERT_TRUE(walk);
  ASSERT_EQ(walk->files.size(), 1u);
  EXPECT_EQ(walk->files[0].path, "a.md");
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
