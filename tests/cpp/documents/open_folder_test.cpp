// The window's host: file commands only for the folder the page opened,
// writes only to Markdown names; vesk-cmd still takes any folder.
#include <gtest/gtest.h>

#include "support.hpp"

namespace vesk::test {
namespace {

// kNotOpen is followed by the folder exactly as the request spelled it, not normalized; for
// example notes + "/../other" is echoed as written.
const std::string kNotOpen = "不在打开的文件夹里：";

TEST(OpenFolder, WindowHostServesOnlyTheOpenFolder) {
  TempDir d;
  d.write("notes/a.md", "A");
  d.write("notes/sub/b.md", "B");
  d.write("notes/plain.txt", "TXT");
  d.write("notes2/c.md", "C");
  d.write("other/secret.md", "SECRET");
  fs::create_directory_symlink(d / "other", d / "notes/out");
  fs::create_symlink("plain.txt", d / "notes/looks.md");
  const std::string notes = d / "notes";

  // WindowHost holds the open-folder state; until set_open_folder succeeds, every file command is
  // refused.
  WindowHost win;
  // Nothing open yet: nothing is served.
  EXPECT_EQ(answer(win.call("read_md_file", {{"folder", notes}, {"path", "a.md"}})), kNotOpen + notes);
  // The trailing "/./" is normalized away, since later requests with plain `notes`, and with
  // notes/sub, are served.
  ASSERT_TRUE(win.call("set_open_folder", {{"folder", notes + "/./"}}).ok);

  struct Case {
    std::string cmd;
    Json args;
    std::string expected;
  };
  // Only the open folder and real subfolders of it pass. A parent, a sibling with the same prefix
  // (notes2), a ".." escape, a link below the folder that leads out, and a missing folder are
  // refused. Every file command checks the folder first. write_md_file also refuses a non-Markdown
  // name, and a .md name whose link reaches plain.txt.
  const Case cases[] = {
      {"read_md_file", {{"folder", notes}, {"path", "a.md"}}, "ok:\"A\""},
      {"read_md_file", {{"folder", notes + "/sub"}, {"path", "b.md"}}, "ok:\"B\""},
      {"read_md_file", {{"folder", "/"}, {"path", "etc/hostname"}}, kNotOpen + "/"},
      {"read_md_file", {{"folder", d.str()}, {"path", "other/secret.md"}}, kNotOpen + d.str()},
      {"read_md_file", {{"folder", d / "notes2"}, {"path", "c.md"}}, kNotOpen + (d / "notes2")},
      {"read_md_file", {{"folder", notes + "/../other"}, {"path", "secret.md"}}, kNotOpen + notes + "/../other"},
      // A link below the open folder that leads out of it.
      {"read_md_file", {{"folder", notes + "/out"}, {"path", "secret.md"}}, kNotOpen + notes + "/out"},
      {"read_md_file", {{"folder", d / "missing"}, {"path", "a.md"}}, kNotOpen + (d / "missing")},
      {"list_md_files", {{"folder", d / "other"}}, kNotOpen + (d / "other")},
      {"search_md_files", {{"folder", "/"}, {"query", "root"}}, kNotOpen + "/"},
      {"md_file_version", {{"folder", d / "other"}, {"path", "secret.md"}}, kNotOpen + (d / "other")},
      {"create_md_file", {{"folder", d / "other"}, {"path", "new.md"}}, kNotOpen + (d / "other")},
      {"rename_md_file", {{"folder", d / "other"}, {"from", "secret.md"}, {"to", "x.md"}}, kNotOpen + (d / "other")},
      {"trash_md_file", {{"folder", d / "other"}, {"path", "secret.md"}}, kNotOpen + (d / "other")},
      {"watch_md_file", {{"folder", d / "other"}, {"path", "secret.md"}}, kNotOpen + (d / "other")},
      {"watch_folder", {{"folder", d / "other"}}, kNotOpen + (d / "other")},
      {"find_md_links", {{"folder", d / "other"}, {"from", "s.md"}, {"to", "secret.md"}}, kNotOpen + (d / "other")},
      {"update_md_links",
       {{"folder", d / "other"}, {"from", "s.md"}, {"to", "secret.md"}, {"documents", Json::array()}},
       kNotOpen + (d / "other")},
      {"relink_md_text",
       {{"folder", d / "other"}, {"from", "s.md"}, {"to", "secret.md"}, {"path", "a.md"}, {"text", ""}},
       kNotOpen + (d / "other")},
      // Only Markdown is written, by name and by what the name reaches.
      {"write_md_file",
       {{"folder", notes}, {"path", "plain.txt"}, {"content", "X"}},
       "这不是 Markdown 文档：plain.txt"},
      {"write_md_file", {{"folder", notes}, {"path", "looks.md"}, {"content", "X"}}, "这不是 Markdown 文档：looks.md"},
      {"write_md_file", {{"folder", d / "other"}, {"path", "secret.md"}, {"content", "X"}}, kNotOpen + (d / "other")},
      {"write_md_file", {{"folder", notes}, {"path", "sub/b.md"}, {"content", "B2"}}, "ok:null"},
      // Arguments of the wrong shape still get the command's own answer.
      {"read_md_file",
       {{"folder", 5}, {"path", "a.md"}},
       "invalid args `folder` for command `read_md_file`: invalid value: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(win.call(c.cmd, c.args)), c.expected) << c.cmd << " " << c.args.dump();

  // None of the refused writes changed a file, and the one accepted write landed.
  EXPECT_EQ(slurp(d / "notes/plain.txt"), "TXT");
  EXPECT_EQ(slurp(d / "other/secret.md"), "SECRET");
  EXPECT_EQ(slurp(d / "notes/sub/b.md"), "B2");
  EXPECT_TRUE(fs::exists(d / "other/secret.md"));
  EXPECT_FALSE(fs::exists(d / "other/new.md"));
  const Reply listed = win.call("list_md_files", {{"folder", notes}});
  ASSERT_TRUE(listed.ok) << listed.error;
  EXPECT_EQ(listed.value.front(), "a.md");

  // Another folder opened: the first is closed to the page.
  ASSERT_TRUE(win.call("set_open_folder", {{"folder", d / "other"}}).ok);
  EXPECT_EQ(answer(win.call("read_md_file", {{"folder", d / "other"}, {"path", "secret.md"}})), "ok:\"SECRET\"");
  EXPECT_EQ(answer(win.call("read_md_file", {{"folder", notes}, {"path", "a.md"}})), kNotOpen + notes);
  // A folder that cannot be opened closes the last one too.
  EXPECT_FALSE(win.call("set_open_folder", {{"folder", d / "missing"}}).ok);
  EXPECT_EQ(answer(win.call("read_md_file", {{"folder", d / "other"}, {"path", "secret.md"}})),
            kNotOpen + (d / "other"));

  // The headless tool takes a folder per request.
  EXPECT_EQ(answer(call("read_md_file", {{"folder", d / "other"}, {"path", "secret.md"}})), "ok:\"SECRET\"");
}

// set_open_folder returns a token value. The same folder under another spelling gets the same
// token back, while switching away and then back yields a new one.
TEST(OpenFolder, AnnouncingTheSameFolderKeepsItsToken) {
  TempDir d;
  d.mkdir("notes");
  d.mkdir("other");
  WindowHost win;
  const Reply first = win.call("set_open_folder", {{"folder", d / "notes"}});
  ASSERT_TRUE(first.ok);
  // "notes/." normalizes to the folder already open, so the first token stays.
  EXPECT_EQ(win.call("set_open_folder", {{"folder", d / "notes/."}}).value, first.value);
  const Reply other = win.call("set_open_folder", {{"folder", d / "other"}});
  EXPECT_NE(other.value, first.value);
  // Reopening notes after `other` gives a fresh token, not the first one.
  EXPECT_NE(win.call("set_open_folder", {{"folder", d / "notes"}}).value, first.value);
}

}  // namespace
}  // namespace vesk::test
