// Links that follow a rename: which addresses are links, how they are
// rewritten, and the commands over real folders.
#include <gtest/gtest.h>

#include "documents/links.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

using documents::Move;

// Computes the edits for a document at `path` under `move` and applies them to `text`, giving the
// rewritten text.
std::string relinked(const std::string& text, const std::string& path, const Move& move) {
  return documents::applyEdits(text, documents::relinkEdits(text, path, move));
}

struct Case {
  // Links are resolved from this path, so relative links are judged from where the document ends
  // up.
  std::string doc;  // where the document is after the move
  std::string before;
  std::string after;
};

void check(const Move& move, const std::vector<Case>& cases) {
  // A failure prints the document path and the input, since many cases share one call.
  for (const auto& c : cases) EXPECT_EQ(relinked(c.before, c.doc, move), c.after) << c.doc << ": " << c.before;
}

TEST(Links, FormsOfALinkToARenamedDocument) {
  // Move is built from the old path, the new path and a flag, false here and true where a folder
  // moves.
  const Move move{"notes/old.md", "notes/new.md", false};
  // A link is rewritten when its decoded target names the old path, whatever its form: anchors,
  // queries, angle brackets, titles, a multi-line destination, definitions, a leading "/", a ".."
  // that folds back, or a character reference. An escape or entity that changes the name leaves it
  // alone, as do other extensions, absolute URLs, "//", fragments, escaped brackets and footnotes.
  check(move, {
                  {"index.md", "[a](notes/old.md)", "[a](notes/new.md)"},
                  {"index.md", "see [a](notes/old.md#part-2) and more", "see [a](notes/new.md#part-2) and more"},
                  {"index.md", "[a](./notes/old.md?x=1)", "[a](./notes/new.md?x=1)"},
                  {"index.md", "[a](<notes/old.md> \"title\")", "[a](<notes/new.md> \"title\")"},
                  {"index.md", "[a](notes/old.md 'title')", "[a](notes/new.md 'title')"},
                  {"index.md", "[a](\n  notes/old.md\n  (title))", "[a](\n  notes/new.md\n  (title))"},
                  {"index.md", "[a]: notes/old.md\n[b]: <notes/old.md#x> \"t\"",
                   "[a]: notes/new.md\n[b]: <notes/new.md#x> \"t\""},
                  {"index.md", "  [ref label]:   notes/old.md   'title'", "  [ref label]:   notes/new.md   'title'"},
                  {"index.md", "[a](/notes/old.md)", "[a](/notes/new.md)"},
                  {"index.md", "[a](notes/../notes/old.md)", "[a](notes/new.md)"},
                  {"index.md", "[a](notes/ol\\d.md) [b](notes/old&period;md)",
                   "[a](notes/ol\\d.md) [b](notes/old&period;md)"},  // unknown reference: left alone
                  {"index.md", "[a](notes/o&#108;d.md)", "[a](notes/new.md)"},
                  {"notes/x.md", "[a](old.md) [b](../notes/old.md)", "[a](new.md) [b](new.md)"},
                  {"deep/er/x.md", "[a](../../notes/old.md#h)", "[a](../../notes/new.md#h)"},
                  {"index.md", "# Title [a](notes/old.md)", "# Title [a](notes/new.md)"},
                  {"index.md", "> quoted [a](notes/old.md)\n>\n> [r]: notes/old.md",
                   "> quoted [a](notes/new.md)\n>\n> [r]: notes/new.md"},
                  // A definition cannot break into a paragraph: there it is text.
                  {"index.md", "text\n[r]: notes/old.md", "text\n[r]: notes/old.md"},
                  {"index.md", "- item [a](notes/old.md)\n  1. [b](notes/old.md)",
                   "- item [a](notes/new.md)\n  1. [b](notes/new.md)"},
                  {"index.md", "| a | [x](notes/old.md) |", "| a | [x](notes/new.md) |"},
                  {"index.md", "[![pic](notes/old.md)](notes/old.md)", "[![pic](notes/new.md)](notes/new.md)"},
                  {"index.md", "[a **b** `c]`](notes/old.md)", "[a **b** `c]`](notes/new.md)"},
                  {"index.md", "a\r\n[a](notes/old.md)\r\n", "a\r\n[a](notes/new.md)\r\n"},
                  // Not links to it, or not links at all.
                  {"index.md", "[a](notes/old.mdx) [b](old.md) [c](https://x.org/notes/old.md)",
                   "[a](notes/old.mdx) [b](old.md) [c](https://x.org/notes/old.md)"},
                  {"index.md", "[a](//notes/old.md) [b](#notes/old.md) [c]: x notes/old.md",
                   "[a](//notes/old.md) [b](#notes/old.md) [c]: x notes/old.md"},
                  {"index.md", "\\[a](notes/old.md) [a]\\(notes/old.md)", "\\[a](notes/old.md) [a]\\(notes/old.md)"},
                  {"index.md", "[^1]: notes/old.md", "[^1]: notes/old.md"},
              });
}

TEST(Links, CodeIsLeftAsItIs) {
  // Code spans and code blocks are skipped: a span closes only at a backtick run of the same
  // length, and a fence closes only with its own character repeated at least as often. An indented
  // block counts as code only after a blank line or at the start, not under a paragraph or a list
  // item.
  const Move move{"old.md", "new.md", false};
  check(
      move,
      {
          {"a.md", "`[a](old.md)` [b](old.md) ``x ` [c](old.md) ``", "`[a](old.md)` [b](new.md) ``x ` [c](old.md) ``"},
          {"a.md", "[a `x](old.md)` b](old.md)", "[a `x](old.md)` b](new.md)"},
          {"a.md", "```\n[a](old.md)\n```\n[b](old.md)\n~~~~md\n[c](old.md)\n~~~\n[d](old.md)\n~~~~\n[e](old.md)",
           "```\n[a](old.md)\n```\n[b](new.md)\n~~~~md\n[c](old.md)\n~~~\n[d](old.md)\n~~~~\n[e](new.md)"},
          {"a.md", "- item\n\n  ```\n  [a](old.md)\n  ```\n> ```\n> [b](old.md)\n> ```\n[c](old.md)",
           "- item\n\n  ```\n  [a](old.md)\n  ```\n> ```\n> [b](old.md)\n> ```\n[c](new.md)"},
          {"a.md", "text\n\n    [a](old.md)\n\n    [b]: old.md\nafter [c](old.md)",
           "text\n\n    [a](old.md)\n\n    [b]: old.md\nafter [c](new.md)"},
          // Indented under a paragraph or a list item it is no code.
          {"a.md", "text\n    [a](old.md)\n- item\n\n    [b](old.md)",
           "text\n    [a](new.md)\n- item\n\n    [b](new.md)"},
          // An unclosed fence runs to the end.
          {"a.md", "[a](old.md)\n```\n[b](old.md)", "[a](new.md)\n```\n[b](old.md)"},
          // "```a```" opens no fence.
          {"a.md", "```a``` [b](old.md)", "```a``` [b](new.md)"},
          // An unclosed code span is text.
          {"a.md", "`` [a](old.md)", "`` [a](new.md)"},
      });
}

TEST(Links, AddressesKeepTheirWrittenForm) {
  // The new address keeps the old form. A percent-encoded link stays encoded, with parentheses as
  // %28 and %29; an angle-bracket link stays raw. A link mixing raw characters and %20 comes out
  // fully encoded.
  check({"笔记/旧 文.md", "笔记/新 文(1).md", false},
        {
            {"首页.md", "[a](%E7%AC%94%E8%AE%B0/%E6%97%A7%20%E6%96%87.md#%E8%8A%82)",
             "[a](%E7%AC%94%E8%AE%B0/%E6%96%B0%20%E6%96%87%281%29.md#%E8%8A%82)"},
            {"首页.md", "[a](<笔记/旧 文.md>)", "[a](<笔记/新 文(1).md>)"},
            {"首页.md", "[a](笔记/旧%20文.md)", "[a](%E7%AC%94%E8%AE%B0/%E6%96%B0%20%E6%96%87%281%29.md)"},
        });
  // A raw address that gets a blank takes the pointed form; parentheses
  // and characters the page would cut at are escaped.
  check({"old.md", "new name.md", false}, {{"a.md", "[a](old.md \"t\")", "[a](<new name.md> \"t\")"}});
  // In the raw form, parentheses are escaped with backslashes while # and ? are percent-encoded,
  // so the page does not cut the address there.
  check({"old.md", "a(1)#2?.md", false}, {{"a.md", "[a](old.md)", "[a](a\\(1\\)%232%3F.md)"}});
  // Inside angle brackets, a literal % is still written as %25, so decoding gives back the name.
  check({"old.md", "100%.md", false}, {{"a.md", "[a](<old.md>)", "[a](<100%25.md>)"}});
}

TEST(Links, TheMovedDocumentsOwnLinksFollowIt) {
  // The moved document's own relative links are rewritten from its new place: sibling.md becomes
  // ../../notes/sibling.md, and "./sub/" loses its "./". Web, fragment-only and "/" links stay,
  // and its link to itself follows the new name.
  const Move move{"notes/old.md", "archive/2024/new.md", false};
  check(move, {
                  {"archive/2024/new.md",
                   "[s](sibling.md) [self](old.md#top) [up](../index.md) ![p](img/a.png)\n"
                   "[w](https://x.org) [h](#here) [r](/index.md) [t](./sub/)\n\n[d]: ../index.md",
                   "[s](../../notes/sibling.md) [self](new.md#top) [up](../../index.md) ![p](../../notes/img/a.png)\n"
                   "[w](https://x.org) [h](#here) [r](/index.md) [t](../../notes/sub/)\n\n[d]: ../../index.md"},
                  // Another document: only links to the moved one change.
                  {"notes/sibling.md", "[o](old.md) [s](sibling.md)", "[o](../archive/2024/new.md) [s](sibling.md)"},
              });
  // A rename in place leaves the other links as written.
  check({"notes/old.md", "notes/new.md", false}, {{"notes/new.md", "[s](./sibling.md) [u](../x.md) [me](old.md)",
                                                   "[s](./sibling.md) [u](../x.md) [me](new.md)"}});
}

TEST(Links, AMovedFolderTakesItsDocumentsAlong) {
  // Links under notes/ follow the folder, while "notesx" does not match the prefix. Inside the
  // moved folder, links among its own documents still hold; only those leaving it gain an extra
  // "../".
  const Move move{"notes", "archive/notes", true};
  check(move, {
                  {"index.md", "[a](notes/old.md) ![p](notes/img/a.png) [f](notes/) [n](notesx/a.md)",
                   "[a](archive/notes/old.md) ![p](archive/notes/img/a.png) [f](archive/notes/) [n](notesx/a.md)"},
                  // Inside the folder: links among its documents still hold.
                  {"archive/notes/x.md", "[b](old.md) [c](../index.md) [d](sub/y.md)",
                   "[b](old.md) [c](../../index.md) [d](sub/y.md)"},
              });
}

TEST(Links, EditsCountInTheEditorsUnits) {
  const std::string text = "😀 中 [a](old.md) 😀 [b](old.md)";
  // inUtf16 turns byte offsets into UTF-16 units. "😀 中 [a](" is 2+1+1+1+4 = 9 units, and old.md
  // ends at 15. ")", a space, 😀 and a space bring "[b](" to 20, so the second target starts at 24.
  const auto edits = documents::inUtf16(text, documents::relinkEdits(text, "a.md", {"old.md", "new.md", false}));
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].begin, 9u);  // 😀 is two units, 中 one
  EXPECT_EQ(edits[0].end, 15u);
  EXPECT_EQ(edits[1].begin, 24u);
  EXPECT_EQ(edits[0].text, "new.md");
}

TEST(Links, PathologicalTextStaysLinear) {
  // Many brackets and backticks with no partner: answered, nothing found.
  std::string text;
  // 20000 copies of unmatched brackets and backticks must be answered quickly and find no link.
  for (int i = 0; i < 20000; ++i) text += "[`` ` ](";
  EXPECT_TRUE(documents::linkSpots(text).empty());
  // 100000 opening brackets before "](old.md)" still give exactly one link spot.
  std::string deep(100000, '[');
  deep += "](old.md)";
  EXPECT_EQ(documents::linkSpots(deep).size(), 1u);
}

/* ---------- the commands, over real folders ---------- */

Json docs(const Json& found) {
  // Keeps only path and version of each found entry, the shape update_md_links takes as
  // `documents`.
  Json out = Json::array();
  for (const auto& d : found) out.push_back({{"path", d["path"]}, {"version", d["version"]}});
  return out;
}

TEST(LinkCommands, RenameFindUpdateAcrossDocuments) {
  TempDir d;
  d.write("index.md", "# Home\n[old](notes/old.md) and [again](notes/old.md#x)\n```\n[code](notes/old.md)\n```\n");
  d.write("notes/old.md", "[home](../index.md) [me](old.md)");
  d.write("notes/other.md", "[o](old.md)\r\n\r\n[r]: ./old.md\r\n");
  d.write("plain.md", "no links to it [x](other.md)");
  d.write("notes/links.txt", "[o](old.md)");
  const std::string f = d.str();
  // The move is made on disk first; the commands then look for links to the old path.
  ASSERT_TRUE(call("rename_md_file", {{"folder", f}, {"from", "notes/old.md"}, {"to", "archive/new.md"}}).ok);
  const Json args = {{"folder", f}, {"from", "notes/old.md"}, {"to", "archive/new.md"}};

  const Reply found = call("find_md_links", args);
  ASSERT_TRUE(found.ok) << found.error;
  // Results are ordered by path. index.md has 2 links (the one in the fence is skipped),
  // notes/other.md has 2 (an inline link and a "./" definition under CRLF), and links.txt and
  // plain.md are not listed.
  ASSERT_EQ(found.value.size(), 3u) << found.value.dump();
  EXPECT_EQ(found.value[0]["path"], "archive/new.md");
  EXPECT_EQ(found.value[0]["links"], 1);  // "../index.md" still holds from archive/
  EXPECT_EQ(found.value[1]["path"], "index.md");
  EXPECT_EQ(found.value[1]["links"], 2);
  EXPECT_EQ(found.value[2]["path"], "notes/other.md");
  EXPECT_EQ(found.value[2]["links"], 2);
  // Its version is the one a read gives.
  EXPECT_EQ(found.value[1]["version"], call("md_file_version", {{"folder", f}, {"path", "index.md"}}).value);

  // One of them changes meanwhile: it is skipped and named, the rest saved.
  d.write("notes/other.md", "[o](old.md) changed\n");
  Json update = args;
  update["documents"] = docs(found.value);
  const Reply done = call("update_md_links", update);
  ASSERT_TRUE(done.ok) << done.error;
  // A stale document is reported under `changed` and left as it is; the two still current are
  // written, each with its new version.
  EXPECT_EQ(done.value["changed"], Json({"notes/other.md"}));
  EXPECT_EQ(done.value["failed"], Json::array());
  ASSERT_EQ(done.value["updated"].size(), 2u);
  EXPECT_EQ(done.value["updated"][1]["path"], "index.md");
  EXPECT_EQ(done.value["updated"][1]["version"], call("md_file_version", {{"folder", f}, {"path", "index.md"}}).value);
  EXPECT_EQ(slurp(d / "index.md"),
            "# Home\n[old](archive/new.md) and [again](archive/new.md#x)\n```\n[code](notes/old.md)\n```\n");
  EXPECT_EQ(slurp(d / "archive/new.md"), "[home](../index.md) [me](new.md)");
  EXPECT_EQ(slurp(d / "notes/other.md"), "[o](old.md) changed\n");
  EXPECT_EQ(slurp(d / "notes/links.txt"), "[o](old.md)");
  // notes now holds only other.md and links.txt: old.md has moved, and no temporary file remains.
  EXPECT_EQ(entries(d / "notes"), (std::set<std::string>{"other.md", "links.txt"}));  // no temporary left

  // Asked again, the same list finds every version outdated: nothing is written twice.
  const Reply again = call("update_md_links", update);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value["updated"], Json::array());
  EXPECT_EQ(again.value["changed"].size(), 3u);
  // Of the documents that did not move, only the changed one still has a link to mend.
  const Reply left = call("find_md_links", args);
  ASSERT_TRUE(left.ok);
  Json paths = Json::array();
  for (const auto& doc : left.value)
    if (doc["path"] != "archive/new.md") paths.push_back(doc["path"]);
  EXPECT_EQ(paths, Json({"notes/other.md"}));
}

TEST(LinkCommands, AFolderMoveAndTheEditorsText) {
  TempDir d;
  d.write("index.md", "[a](notes/a.md) ![p](notes/img/p.png)");
  d.write("notes/a.md", "[b](b.md) [home](../index.md)");
  d.write("notes/b.md", "");
  const std::string f = d.str();
  fs::create_directories(d / "archive");
  fs::rename(d / "notes", d / "archive/notes");
  const Json args = {{"folder", f}, {"from", "notes"}, {"to", "archive/notes"}};
  const Reply found = call("find_md_links", args);
  ASSERT_TRUE(found.ok) << found.error;
  ASSERT_EQ(found.value.size(), 2u);
  // archive/notes/a.md needs 1 edit, "../index.md" becoming "../../index.md", and index.md needs
  // 2, the link and the image.
  EXPECT_EQ(found.value[0]["path"], "archive/notes/a.md");
  EXPECT_EQ(found.value[0]["links"], 1);
  EXPECT_EQ(found.value[1]["links"], 2);

  // The editor's own text of a document, unsaved: edits, nothing written.
  Json text = args;
  text["path"] = "index.md";
  text["text"] = "新 [a](notes/a.md)";
  // Offsets are in UTF-16 units: "新 " is 2 and "[a](" is 4, so the target runs from 6 to 6+10 =
  // 16.
  EXPECT_EQ(answer(call("relink_md_text", text)), R"(ok:[{"from":6,"to":16,"insert":"archive/notes/a.md"}])");
  EXPECT_EQ(slurp(d / "index.md"), "[a](notes/a.md) ![p](notes/img/p.png)");
}

TEST(LinkCommands, RefusesWhatIsNoMoveInTheFolder) {
  TempDir d;
  d.write("a.md", "");
  const std::string f = d.str();
  const auto find = [&](const std::string& from, const std::string& to) {
    return answer(call("find_md_links", {{"folder", f}, {"from", from}, {"to", to}}));
  };
  // `to` must exist and `from` must stay inside the folder, but `from` may be missing: old.md to
  // a.md answers an empty list.
  EXPECT_EQ(find("old.md", "gone.md"), "文件不存在：gone.md");
  EXPECT_EQ(find("../old.md", "a.md"), "路径越界：只能写文件夹里的文件");
  EXPECT_EQ(find("/etc/x.md", "a.md"), "路径越界：只能写文件夹里的文件");
  EXPECT_EQ(find("", "a.md"), "路径越界：只能写文件夹里的文件");
  EXPECT_EQ(find("old.md", "a.md"), "ok:[]");
  // `documents` must be an array of {path, version}; a number is refused with that wording.
  EXPECT_EQ(answer(call("update_md_links", {{"folder", f}, {"from", "old.md"}, {"to", "a.md"}, {"documents", 3}})),
            "invalid args `documents` for command `update_md_links`: expected an array of {path, version}");
  // A path that is no Markdown document of the folder is not written.
  d.write("notes.txt", "[o](old.md)");
  // Each bad entry goes into `failed` with its own message: notes.txt as not Markdown, "../x.md"
  // as no longer there. notes.txt keeps its text.
  const Reply r =
      call("update_md_links",
           {{"folder", f},
            {"from", "old.md"},
            {"to", "a.md"},
            {"documents", {{{"path", "notes.txt"}, {"version", "x"}}, {{"path", "../x.md"}, {"version", "x"}}}}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["failed"][0]["error"], "这不是 Markdown 文档：notes.txt");
  EXPECT_EQ(r.value["failed"][1]["error"], "文件不存在了（可能被别的程序删掉）：../x.md");
  EXPECT_EQ(slurp(d / "notes.txt"), "[o](old.md)");
}

}  // namespace
}  // namespace vesk::test
