// Checked saves, versions, create/rename, drafts and folder pictures on
// Windows through the real dispatcher.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>

#include "assets.hpp"
#include "drafts.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

// Returns the version text the dispatcher gives for path, or "error: " followed by its error, so
// that a version and a failure can be compared as plain strings in one check.
std::string version(const TempDir& d, const std::string& path) {
  const Reply r = call("md_file_version", {{"folder", d.str()}, {"path", path}});
  return r.ok ? r.value.get<std::string>() : "error: " + r.error;
}

// A save whose expect matches the file's current version writes and answers the new version. A
// stale expect writes nothing. A null expect skips the check but still answers a version.
TEST(WinVersions, CheckedSavesRefuseStaleVersionsAndAnswerTheNewOne) {
  TempDir d;
  d.write("a.md", "one");
  const std::string v1 = version(d, "a.md");
  // rfind at position 0 only tests whether v1 starts with "error". A failed lookup therefore stops
  // the test before the comparisons below could pass on two equal error texts.
  ASSERT_EQ(v1.rfind("error", 0), std::string::npos) << v1;

  const Reply saved =
      call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "two"}, {"expect", v1}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // The answer is what a later look at the file says, or every save would
  // look like someone else's change.
  EXPECT_EQ(saved.value, version(d, "a.md"));
  // The version must change when the content goes from "one" to "two"; the stale save below
  // depends on v1 no longer matching.
  EXPECT_NE(saved.value, v1);

  // Stale: nothing written, nothing left beside it.
  EXPECT_EQ(
      answer(call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "three"}, {"expect", v1}})),
      "文件已被别的程序修改：a.md");
  EXPECT_EQ(slurp(d / "a.md"), "two");
  // Exactly one entry is left in the folder, so the refused save left no temporary or backup file
  // beside a.md.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);

  // null: saved without the check, still answering the version; no key: null.
  const Reply forced =
      call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "4"}, {"expect", nullptr}});
  ASSERT_TRUE(forced.ok) << forced.error;
  EXPECT_EQ(forced.value, version(d, "a.md"));
  // Leaving the expect key out answers null instead of a version, yet the content is still
  // written.
  EXPECT_EQ(answer(call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "5"}})), "ok:null");
  EXPECT_EQ(slurp(d / "a.md"), "5");
  EXPECT_EQ(version(d, "nope.md"), "error: 文件不存在：nope.md");
}

// Create and rename append ".md" when it is missing and answer with "/" separators. They refuse a
// name that exists in any letter case, a path leaving the folder, and a name Windows cannot hold.
TEST(WinManage, CreateAndRenameNeverReplaceAndAnswerSlashPaths) {
  TempDir d;
  d.write("keep.md", "mine");
  const std::string f = d.str();
  const auto create = [&](const std::string& path) {
    return answer(call("create_md_file", {{"folder", f}, {"path", path}}));
  };
  const auto rename = [&](const std::string& from, const std::string& to) {
    return answer(call("rename_md_file", {{"folder", f}, {"from", from}, {"to", to}}));
  };
  const std::string badName =
      "文件名不能用（不能为空、不能是 . 或 ..、不能以 / 或 \\ 结尾、不能含控制字符或 < > : \" | ? *）：";
  EXPECT_EQ(create("new"), "ok:\"new.md\"");
  EXPECT_TRUE(fs::is_regular_file(d / "new.md"));
  // "\\" and "/" both split components. The missing folders sub and 深 are made, and the answer
  // uses only "/".
  EXPECT_EQ(create("sub\\深/x"), "ok:\"sub/深/x.md\"");
  EXPECT_TRUE(fs::is_regular_file(d / "sub/深/x.md"));
  EXPECT_EQ(create("KEEP.md"), "文件已存在：KEEP.md");  // one file here, whatever the case
  // "..\\out" would climb above the folder; the last check of this test confirms no out.md
  // appeared in the parent.
  EXPECT_EQ(create("..\\out"), "路径越界：只能写文件夹里的文件");
  EXPECT_EQ(create("a:b"), badName + "a:b");  // would be a hidden stream of "a"
  // A trailing separator names a folder, not a file, so it counts as a bad name.
  EXPECT_EQ(create("dir\\"), badName + "dir\\");
  EXPECT_EQ(slurp(d / "keep.md"), "mine");

  EXPECT_EQ(rename("new.md", "sub/moved"), "ok:\"sub/moved.md\"");
  EXPECT_FALSE(fs::exists(d / "new.md"));
  // Renaming onto an existing name is refused, and the next two checks show that both files stay
  // untouched.
  EXPECT_EQ(rename("sub/moved.md", "keep"), "文件已存在：keep.md");
  EXPECT_EQ(slurp(d / "keep.md"), "mine");
  EXPECT_TRUE(fs::exists(d / "sub/moved.md"));
  EXPECT_EQ(rename("gone.md", "x"), "文件不存在了（可能被别的程序删掉）：gone.md");
  EXPECT_FALSE(fs::exists(d.path().parent_path() / L"out.md"));
}

// Scans the page's bridge script for every call('name' and requires the dispatcher to know each
// name. Requiring more than ten matches keeps a pattern that finds nothing from passing silently.
TEST(WinCommands, EveryCommandThePageCallsIsThere) {
  const std::string bridge = slurp(fs::path(VESK_PAGE_HOST_JS));
  // Group 1 captures the command name, made of lowercase letters and underscores; for example
  // call('write_md_file' yields write_md_file.
  const std::regex named(R"(call\('([a-z_]+)')");
  const Dispatcher d = makeDispatcher();
  int seen = 0;
  for (std::sregex_iterator it(bridge.begin(), bridge.end(), named), end; it != end; ++it, ++seen) {
    EXPECT_TRUE(d.has((*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_GT(seen, 10);
}

// Drafts are keyed by folder and path. A second save replaces the first, a drop removes it, and
// dropping again still answers ok.
TEST(WinDrafts, KeptUnderLocalAppDataReplacedAndDropped) {
  TempDir d;  // a folder no other draft names
  // take_drafts returns the drafts of every folder. mine keeps only those of this TempDir, as
  // [path, content, version] triples.
  const auto mine = [&] {
    Json out = Json::array();
    const Reply all = call("take_drafts", Json::object());
    EXPECT_TRUE(all.ok) << all.error;
    for (const auto& draft : all.value) {
      if (draft["folder"] == d.str()) out.push_back({draft["path"], draft["content"], draft["version"]});
    }
    return out;
  };
  for (const char* text : {"first", "second 草稿"}) {
    ASSERT_EQ(answer(call("save_draft", {{"folder", d.str()}, {"path", "a.md"}, {"content", text}, {"version", "v1"}})),
              "ok:null");
  }
  EXPECT_EQ(mine(), Json::array({{"a.md", "second 草稿", "v1"}}));
  auto folder = drafts::draftsFolder();
  ASSERT_TRUE(folder);
  // Only the tail of the drafts folder is checked, together with the draft file named by
  // fileNameFor for this folder and path.
  EXPECT_TRUE(folder->ends_with("\\Vesk\\drafts")) << *folder;
  EXPECT_TRUE(fs::is_regular_file(fs::path(toWide(*folder)) / toWide(drafts::fileNameFor(d.str(), "a.md"))));

  EXPECT_EQ(answer(call("drop_draft", {{"folder", d.str()}, {"path", "a.md"}})), "ok:null");
  EXPECT_EQ(answer(call("drop_draft", {{"folder", d.str()}, {"path", "a.md"}})), "ok:null");  // gone is fine
  EXPECT_EQ(mine(), Json::array());
}

// Pictures are served only below the folder last announced with set_open_folder, through a route
// that carries the token it answered.
TEST(WinPictures, ServedOnlyFromTheAnnouncedFolder) {
  TempDir d, other;
  d.write("img/a b.png", "\x89PNG\r\n\x1a\n");
  other.write("x.png", "\x89PNG\r\n\x1a\n");
  vesk::PendingFile pending;
  vesk::DirtyFlag dirty;
  HostContext host{pending, dirty, nullptr};
  const Dispatcher dispatcher = makeDispatcher();
  const Reply token = dispatcher.call("set_open_folder", {{"folder", d.str()}}, host);
  ASSERT_TRUE(token.ok) << token.error;
  // A URL is the route, the token, "/", then a URL-encoded path relative to the folder;
  // "a%20b.png" names "a b.png".
  const std::string base = std::string(kFolderImageRoute) + token.value.get<std::string>() + "/";

  auto served = serveFolderImage(base + "img/a%20b.png", host.openFolder);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->contentType, "image/png");
  EXPECT_EQ(served->body, "\x89PNG\r\n\x1a\n");
  const std::string outside = "..\\" + toUtf8(other.path().filename().wstring()) + "\\x.png";
  // Each of these answers 404 rather than no answer: a missing file, a path climbing into the
  // sibling folder, a folder instead of a file, and token 0 in place of the one returned.
  for (const std::string& path :
       {base + "missing.png", base + outside, base + "img", std::string(kFolderImageRoute) + "0/img/a%20b.png"}) {
    auto r = serveFolderImage(path, host.openFolder);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
  }
  // Announcing a file as the folder fails with the system text for ERROR_DIRECTORY. The picture
  // that was served before then answers 404, so the failed announcement leaves no folder served.
  EXPECT_EQ(answer(dispatcher.call("set_open_folder", {{"folder", d.str() + "\\img\\a b.png"}}, host)),
            "文件夹打不开：" + systemText(ERROR_DIRECTORY));
  EXPECT_EQ(serveFolderImage(base + "img/a%20b.png", host.openFolder)->status, 404);
}

}  // namespace
}  // namespace vesk::test
