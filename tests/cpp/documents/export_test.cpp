#include <sys/resource.h>

#include <csignal>

#include "support.hpp"

namespace vesk::test {
namespace {

const std::string kNameBad = "导出文件的扩展名不对（HTML 要以 .html 结尾，PDF 要以 .pdf 结尾）：";
const std::string kOutside = "只能导出到打开的文件夹里，或保存对话框里选定的位置：";
const std::string kNotSaved = "导出的文件写不下（原有的同名文件未动）：";

// A window's host with `notes` open; `out` lies beside it, outside.
struct Exporting {
  TempDir d;
  std::string notes = d / "notes";
  std::string out = d / "out";
  WindowHost win;

  Exporting() {
    d.write("notes/doc.md", "# doc\n");
    d.write("notes/old.html", "old export");
    d.mkdir("notes/sub");
    d.mkdir("notes/dir.html");
    d.write("out/keep.html", "outside");
    fs::create_directory_symlink(out, notes + "/away");
    fs::create_symlink(out + "/keep.html", notes + "/link.html");
    EXPECT_TRUE(win.call("set_open_folder", {{"folder", notes}}).ok);
  }

  std::string html(const Json& folder, const std::string& target, bool replace = false) {
    return answer(win.call("export_html",
                           {{"folder", folder}, {"target", target}, {"content", "<p>new</p>"}, {"replace", replace}}));
  }
};

TEST(Export, HtmlGoesInsideTheOpenFolderOrWhereTheDialogChose) {
  Exporting x;
  struct Case {
    Json folder;
    std::string target;
    bool replace;
    std::string answer;   // "" for the written path itself
    std::string written;  // the file that then holds the new content
  };
  const std::string n = x.notes;
  const Case cases[] = {
      {n, "a.html", false, "", n + "/a.html"},
      {n, n + "/sub/B.HTM", false, "", n + "/sub/B.HTM"},
      {n, "sub/../c.html", false, "", n + "/c.html"},
      {n, "doc.md", true, kNameBad + "doc.md", ""},
      {n, "a.pdf", true, kNameBad + "a.pdf", ""},
      {n, "sub/", true, kNameBad + "sub/", ""},
      {n, "missing/a.html", true, "文件夹打不开：", ""},
      {n, "../out/x.html", true, kOutside + "../out/x.html", ""},
      {n, x.out + "/x.html", true, kOutside + x.out + "/x.html", ""},
      {n, "away/x.html", true, kOutside + "away/x.html", ""},
      {n, "old.html", false, "文件已存在：old.html", ""},
      {n, "old.html", true, "", n + "/old.html"},
      {n, "dir.html", true, "不是普通文件：dir.html", ""},
      // A link in the way is replaced, not followed out of the folder.
      {n, "link.html", true, "", n + "/link.html"},
      {x.out, "keep.html", true, "不在打开的文件夹里：" + x.out, ""},
      {nullptr, x.out + "/y.html", true, kOutside + x.out + "/y.html", ""},
  };
  for (const auto& c : cases) {
    const std::string got = x.html(c.folder, c.target, c.replace);
    if (c.answer.empty()) {
      EXPECT_EQ(got, "ok:" + Json(c.written).dump()) << c.target;
      EXPECT_EQ(slurp(c.written), "<p>new</p>") << c.target;
    } else {
      EXPECT_TRUE(got.starts_with(c.answer)) << c.target << " -> " << got;
    }
  }
  EXPECT_EQ(slurp(n + "/doc.md"), "# doc\n");
  EXPECT_FALSE(fs::is_symlink(n + "/link.html"));
  EXPECT_EQ(entries(x.out), std::set<std::string>{"keep.html"});
  EXPECT_EQ(slurp(x.out + "/keep.html"), "outside");

  // The save dialog's choice may lie anywhere, with or without a folder;
  // only that path, not its neighbours.
  x.win.window().chosen = x.out + "/picked.html";
  EXPECT_EQ(answer(x.win.call("plugin_dialog_save", {{"options", {{"name", "doc.html"}}}})),
            "ok:" + Json(x.out + "/picked.html").dump());
  EXPECT_EQ(x.html(n, x.out + "/picked.html"), "ok:" + Json(x.out + "/picked.html").dump());
  EXPECT_EQ(x.html(nullptr, x.out + "/picked.html", true), "ok:" + Json(x.out + "/picked.html").dump());
  EXPECT_EQ(x.html(n, x.out + "/other.html", true), kOutside + x.out + "/other.html");
  EXPECT_EQ(entries(x.out), (std::set<std::string>{"keep.html", "picked.html"}));
  x.win.window().chosen = std::nullopt;
  EXPECT_EQ(answer(x.win.call("plugin_dialog_save", {{"options", nullptr}})), "ok:null");
}

TEST(Export, AFailedWriteLeavesNoHalfFileAndTheOldOneAsItWas) {
  VESK_REQUIRE_ROOT();
  TempDir d;
  d.write("notes/old.html", "old export");
  const std::string notes = d / "notes";
  const std::string big(64 * 1024, 'x');
  const auto exportBig = [&] {
    return answer(
        call("export_html", {{"folder", notes}, {"target", "old.html"}, {"content", big}, {"replace", true}}));
  };
  // A folder the user may see but not write to, and a file size limit.
  ::chmod(d.str().c_str(), 0755);
  ::chmod(notes.c_str(), 0755);
  EXPECT_TRUE(inChild(exportBig, true).starts_with(kNotSaved));
  const auto limited = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  EXPECT_TRUE(inChild(exportBig, false, limited).starts_with(kNotSaved));
  EXPECT_EQ(slurp(notes + "/old.html"), "old export");
  EXPECT_EQ(entries(notes), std::set<std::string>{"old.html"});
}

TEST(Export, PdfIsTheEnginesFileTakenWholeIntoPlace) {
  Exporting x;
  const std::string n = x.notes;
  const auto pdf = [&](const std::string& target, bool replace = true) {
    return answer(x.win.call("export_pdf", {{"folder", n}, {"target", target}, {"replace", replace}}));
  };
  EXPECT_EQ(pdf("doc.pdf"), "ok:" + Json(n + "/doc.pdf").dump());
  EXPECT_EQ(slurp(n + "/doc.pdf"), x.win.window().pdf);
  ASSERT_EQ(x.win.window().printedTo.size(), 1u);
  // The engine wrote beside the target, under a hidden name now gone.
  EXPECT_EQ(fs::path(x.win.window().printedTo[0]).parent_path(), fs::path(n));
  EXPECT_FALSE(fs::exists(x.win.window().printedTo[0]));

  EXPECT_EQ(pdf("doc.pdf", false), "文件已存在：doc.pdf");
  EXPECT_TRUE(pdf("doc.html").starts_with(kNameBad));
  EXPECT_TRUE(pdf("../out/doc.pdf").starts_with(kOutside));

  // An engine that fails part way, or writes something that is no PDF:
  // the old file stays, nothing is left beside it.
  const auto before = entries(n);
  x.win.window().printError = "printer on fire";
  EXPECT_EQ(pdf("doc.pdf"), "打印引擎出错：printer on fire");
  x.win.window().printError = std::nullopt;
  x.win.window().pdf = "<html>not a pdf";
  EXPECT_TRUE(pdf("doc.pdf").starts_with(kNotSaved));
  EXPECT_EQ(slurp(n + "/doc.pdf"), "%PDF-1.4\n%stand-in\n");
  EXPECT_EQ(entries(n), before);

  // Without a window there is no page to print.
  EXPECT_EQ(answer(call("export_pdf", {{"folder", n}, {"target", "x.pdf"}})),
            "没有可打印的窗口：no window in this process");
  EXPECT_EQ(answer(call("print_document", Json::object())), "没有可打印的窗口：no window in this process");
}

}  // namespace
}  // namespace vesk::test
