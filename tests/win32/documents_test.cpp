// The document service on Windows through the real dispatcher: listing,
// search, confined read and write and the registry rows, with drive letters,
// mixed separators, "\\?\" forms and letter case.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support.hpp"

namespace vesk::test {
namespace {

// Turns a failed reply into the string "error: …", so a mismatched EXPECT_EQ prints the error text
// instead of an empty value.
Json ok(const Reply& r) { return r.ok ? r.value : Json("error: " + r.error); }

std::string withSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Swaps ASCII letter case by the distance of 32 between 'a' and 'A'. Bytes of multi-byte UTF-8
// fall outside both ranges and are left unchanged.
std::string swapCase(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return s;
}

// Every spelling of the folder must give the same listing: trailing separator, forward slashes,
// other letter case, canonical form. Entries are sorted by byte, so uppercase comes before
// lowercase and " " before "-" before "/". The .git folder and .notes.md are skipped, and so is
// x.markdown. A folder named book.md is entered like any other.
TEST(WinListing, SameAnswerForEverySpellingOfTheFolder) {
  TempDir d;
  // (A.md and a.md would be one file here.)
  for (const char* f : {"A.md", "Z/c.md", "a b.md", "a-b.md", "a/b.md", "b.md", "笔记.md", "README.MD", ".git/x.md",
                        ".notes.md", "x.markdown", "book.md/inner.md"}) {
    d.write(f, "");
  }
  const Json expected = {"A.md",   "README.MD", "Z/c.md",           "a b.md", "a-b.md",
                         "a/b.md", "b.md",      "book.md/inner.md", "笔记.md"};
  auto canonical = platform::canonicalPath(d.str());
  ASSERT_TRUE(canonical);
  for (const std::string& folder :
       {d.str(), d.str() + "\\", withSlashes(d.str()) + "/", swapCase(d.str()), *canonical}) {
    EXPECT_EQ(ok(call("list_md_files", {{"folder", folder}})), expected) << folder;
  }
  const std::string missing = d.str() + "\\nope";
  EXPECT_EQ(answer(call("list_md_files", {{"folder", missing}})), "不是文件夹：" + missing);
  // Here "a.md" names the existing A.md, because the file system ignores letter case. It is
  // refused as a file, not as missing, and the message quotes the path as given.
  EXPECT_EQ(answer(call("list_md_files", {{"folder", d.str() + "\\a.md"}})), "不是文件夹：" + d.str() + "\\a.md");
}

TEST(WinSearch, SameHitsAsOnLinux) {
  TempDir d;
  d.write("readme.md", "nothing");
  d.write("notes.md", "first\r\n\r\n  The README says hi  \r\nREADME again\r\n");
  d.write("sub/a.md", "x");
  d.write("sub/b.md", "readme too");
  d.write("gbk.md", "readme \xC4\xE3");  // not UTF-8: no content hit
  d.write("\xE7\xAC\x94\xE8\xAE\xB0/K.md",
          "\xE2\x84\xAA"
          "elvin");  // Kelvin sign lower-cases to k
  const auto hit = [](const std::string& path, int line = 0, const std::string& snippet = "") {
    return Json{{"path", path}, {"line", line}, {"snippet", snippet}};
  };
  const std::string folder = withSlashes(d.str());
  EXPECT_EQ(ok(call("search_md_files", {{"folder", folder}, {"query", " \u3000ReadMe\t"}})),
            Json({hit("readme.md"), hit("notes.md", 3, "The README says hi"), hit("sub/b.md", 1, "readme too")}));
  EXPECT_EQ(ok(call("search_md_files", {{"folder", d.str()}, {"query", "sub/a"}})), Json({hit("sub/a.md")}));
  // Hits are matched against the relative path in "/" form, so a query with a backslash finds
  // nothing.
  EXPECT_EQ(ok(call("search_md_files", {{"folder", d.str()}, {"query", "sub\\a"}})), Json::array());
  EXPECT_EQ(ok(call("search_md_files", {{"folder", d.str()}, {"query", "KELVIN"}})), Json({hit("笔记/K.md", 1,
                                                                                               "\xE2\x84\xAA"
                                                                                               "elvin")}));
  // A query that is only spaces (a plain space and U+00A0) returns an empty list even for a
  // missing folder. The line below shows that a real query on the same folder fails.
  EXPECT_EQ(ok(call("search_md_files", {{"folder", "Q:\\no\\such"}, {"query", " \u00a0"}})), Json::array());
  EXPECT_EQ(answer(call("search_md_files", {{"folder", "Q:\\no\\such"}, {"query", "x"}})), "不是文件夹：Q:\\no\\such");
}

// Links follow a rename: on Windows a link may spell the name in another
// letter case or with "\\" between names, and still reaches the document.
TEST(WinLinks, OtherLetterCaseAndBackslashesCount) {
  // A rename whose links use other letter case, backslashes or "./" must still be found. Six
  // documents need changes: Index.md with three links (the one in a code span is left out), the
  // moved file's own "OLD.md" link, and many/m0, m50, m100 and m150, since only i divisible by 50
  // gets a link.
  TempDir d;
  d.write("Index.md", "[a](Notes\\OLD.md#x) [b](notes/old.md) [c](./NOTES/Old.MD) `[d](notes/old.md)`");
  d.write("notes/old.md", "[up](..\\index.md) [me](OLD.md)");
  for (int i = 0; i < 200; ++i) d.write("many/m" + std::to_string(i) + ".md", i % 50 ? "x" : "[o](../notes/old.md)");
  const std::string f = d.str();
  // The rename is spelled with a backslash, and the lookup below uses "/" on the from side and
  // "\\" on the to side. The two spellings must name the same files.
  ASSERT_TRUE(call("rename_md_file", {{"folder", f}, {"from", "notes\\old.md"}, {"to", "archive/新.md"}}).ok);
  const Json args = {{"folder", f}, {"from", "notes/old.md"}, {"to", "archive\\新.md"}};
  const Reply found = call("find_md_links", args);
  ASSERT_TRUE(found.ok) << found.error;
  ASSERT_EQ(found.value.size(), 6u) << found.value.dump();
  EXPECT_EQ(found.value[0]["path"], "Index.md");
  EXPECT_EQ(found.value[0]["links"], 3);
  EXPECT_EQ(found.value[1]["path"], "archive/新.md");
  Json update = args;
  update["documents"] = Json::array();
  for (const auto& doc : found.value)
    update["documents"].push_back({{"path", doc["path"]}, {"version", doc["version"]}});
  const Reply done = call("update_md_links", update);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.value["updated"].size(), 6u);
  // The fragment "#x" and the "./" prefix survive. The target becomes the new path as written in
  // the rename, and the link in a code span is untouched.
  EXPECT_EQ(slurp(d / "Index.md"), "[a](archive/新.md#x) [b](archive/新.md) [c](./archive/新.md) `[d](notes/old.md)`");
  EXPECT_EQ(slurp(d / "archive/新.md"), "[up](..\\index.md) [me](新.md)");  // the same depth: "up" still holds
  EXPECT_EQ(slurp(d / "many/m0.md"), "[o](../archive/新.md)");
}

// Names Windows cannot store are refused without writing anything. That covers device names in any
// case and with any extension, a trailing dot or space, separators and a colon. Not even the
// assets folder is created. A valid name lands in "assets" next to the document, and the reply
// gives that path relative to the document.
TEST(WinPictures, NamesWindowsCannotHoldWriteNothing) {
  TempDir d;
  d.write("笔记/a.md", "# a");
  const std::string png = "iVBORw0KGgpyZXN0IG9mIGEgcG5n";  // a PNG signature and a few bytes
  const auto paste = [&](const std::string& name) {
    return call("save_picture", {{"folder", d.str()}, {"doc", "笔记/a.md"}, {"name", name}, {"data", png}});
  };
  for (const char* name : {"CON.png", "con.PNG", "Lpt1.png", "x.png.", "x.png ", "..\\x.png", "a:b.png"}) {
    EXPECT_FALSE(paste(name).ok) << name;
  }
  EXPECT_FALSE(fs::exists(d / "笔记/assets"));
  const Reply placed = paste("图.png");
  ASSERT_TRUE(placed.ok) << placed.error;
  EXPECT_EQ(placed.value, "assets/图.png");
  // The base64 data is stored decoded.
  EXPECT_EQ(slurp(d / "笔记/assets/图.png"), std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a png");
}

// The paths WebView2 names for dropped files: only files on a drive.
TEST(WinPictures, DroppedFilePathsAreFilesOnADrive) {
  // dropped_file_paths answers each posted entry in order with the displayed path of the file it
  // names, or with null. A name is kept only if it resolves to an existing file on a drive;
  // forward slashes and ".." still resolve. Folders, missing files, relative paths, "\\?\" forms,
  // shares, devices, a bare drive and an entry without a path all give null.
  TempDir d;
  d.write("图/a b.png", "\x89PNG\r\n\x1A\n");
  d.write("folder/x.md", "x");
  const std::string given = d.str() + "\\图\\a b.png";
  const auto canon = platform::canonicalPath(given);
  ASSERT_TRUE(canon);
  const Json file = platform::win32::displayPath(*canon);
  struct Case {
    std::optional<std::string> posted;
    Json named;
  };
  const Case cases[] = {
      {given, file},
      {withSlashes(given), file},
      {d.str() + "\\folder\\..\\图\\a b.png", file},
      {d.str() + "\\folder", nullptr},
      {d.str() + "\\missing.png", nullptr},
      {"图\\a b.png", nullptr},
      {"\\\\?\\" + given, nullptr},
      {"\\\\localhost\\C$\\x.png", nullptr},
      {"\\\\.\\NUL", nullptr},
      {"NUL", nullptr},
      {given.substr(0, 2), nullptr},
      {std::nullopt, nullptr},
  };
  PendingFile pending;
  DirtyFlag dirty;
  HostContext host{pending, dirty, nullptr};
  const Dispatcher dispatcher = makeDispatcher();
  Json expected = Json::array();
  for (const auto& c : cases) {
    // An entry without a path is posted as nullopt.
    host.postedFiles.push_back(c.posted);
    expected.push_back(c.named);
  }
  EXPECT_EQ(ok(dispatcher.call("dropped_file_paths", Json::object(), host)), expected);
}

class WinConfined : public ::testing::Test {
 protected:
  void SetUp() override {
    // a.md starts with a byte order mark and ends with CRLF, so the tests can check that reads and
    // writes keep bytes exactly.
    d.write("notes/a.md",
            "\xEF\xBB\xBF"
            "# A\r\n");
    d.write("notes/sub/b.md", "b");
    // notes2 starts with the same letters as notes. It tests that confinement compares whole
    // folder names, not string prefixes.
    d.write("notes2/x.md", "outside");
    d.write("x.md", "next to the folder");
    // The folder is given with a backslash, as Windows code would spell it.
    folder = d.str() + "\\notes";
  }
  std::string read(const std::string& f, const std::string& p) {
    return answer(call("read_md_file", {{"folder", f}, {"path", p}}));
  }
  std::string write(const std::string& p, const std::string& content) {
    return answer(call("write_md_file", {{"folder", folder}, {"path", p}, {"content", content}}));
  }
  TempDir d;
  std::string folder;
};

// A missing target is reported before the confinement check. "../nope.md" and the deep
// "../../…/x.md" are "not found", while the existing "../x.md" is refused as outside. An empty
// path or "." names the folder itself, and opening it as a file fails with the system's
// access-denied text.
TEST_F(WinConfined, ReadsOnlyInsideTheFolder) {
  const std::string text = "ok:" + Json("\xEF\xBB\xBF# A\r\n").dump();
  struct Case {
    std::string folder, path, expected;
  } cases[] = {
      {folder, "a.md", text},
      {folder, "sub/../a.md", text},
      {folder, "sub\\..\\a.md", text},
      {withSlashes(folder) + "/", "./sub/.././a.md", text},
      {swapCase(folder), "A.MD", text},           // other letter case on both sides
      {folder, d.str() + "\\notes\\a.md", text},  // absolute, inside
      {folder, "../x.md", "路径越界：只能读文件夹里的文件"},
      {folder, d.str() + "\\notes2\\x.md", "路径越界：只能读文件夹里的文件"},  // notes2 starts like notes
      {folder, "../../../../../../../../x.md", "文件不存在：../../../../../../../../x.md"},
      {folder, "../nope.md", "文件不存在：../nope.md"},
      {folder, "", "读不了文件：" + systemText(ERROR_ACCESS_DENIED)},
      {folder, ".", "读不了文件：" + systemText(ERROR_ACCESS_DENIED)},
      {d.str() + "\\gone", "a.md", "文件夹打不开：" + systemText(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.folder, c.path), c.expected) << c.folder << " | " << c.path;

  d.write("notes/gbk.md", "\xC4\xE3\xBA\xC3");
  // Bytes that are not UTF-8 are refused instead of being decoded some other way.
  EXPECT_EQ(read(folder, "gbk.md"), "读不了文件（可能不是 UTF-8 编码）：stream did not contain valid UTF-8");
}

TEST_F(WinConfined, WritesReplaceTheContentAndNothingElse) {
  // The write replaces the bytes exactly, BOM and CRLF included, and an empty content is allowed.
  EXPECT_EQ(write("sub\\b.md", "\xEF\xBB\xBFnew\r\ntext"), "ok:null");
  EXPECT_EQ(slurp(d / "notes/sub/b.md"), "\xEF\xBB\xBFnew\r\ntext");
  EXPECT_EQ(write("sub/b.md", ""), "ok:null");
  EXPECT_EQ(slurp(d / "notes/sub/b.md"), "");
  // No temporary file stays behind.
  std::vector<std::string> names;
  // Names are converted from the wide form so that non-ASCII names compare correctly.
  for (const auto& e : fs::directory_iterator(d / "notes/sub")) names.push_back(toUtf8(e.path().filename().wstring()));
  EXPECT_EQ(names, std::vector<std::string>{"b.md"});

  EXPECT_EQ(write("../x.md", "no"), "路径越界：只能写文件夹里的文件");
  EXPECT_EQ(slurp(d / "x.md"), "next to the folder");
  // A write never creates a file, so a missing target is refused and nothing appears.
  EXPECT_EQ(write("deleted.md", "no"), "文件不存在了（可能被别的程序删掉）：deleted.md");
  EXPECT_FALSE(fs::exists(d / "notes/deleted.md"));
  EXPECT_EQ(write("", "no"), "写不了文件（只读或被别的程序占用？）：" + systemText(ERROR_ACCESS_DENIED));
}

TEST_F(WinConfined, ReadOnlyAndLockedFilesKeepTheirContent) {
  const fs::path a = d / "notes/a.md";
  // The read-only attribute must make the write fail with access denied. The attribute is cleared
  // afterwards so that the locked case below fails only because of the lock.
  ASSERT_TRUE(::SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(write("a.md", "no"), "写不了文件（只读或被别的程序占用？）：" + systemText(ERROR_ACCESS_DENIED));
  ::SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Another program holds the file without sharing it.
  HANDLE lock = ::CreateFileW(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // A share mode of 0 denies other openers, so the write must fail with a sharing violation. The
  // handle is closed before the content check.
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write("a.md", "no"), "写不了文件（只读或被别的程序占用？）：" + systemText(ERROR_SHARING_VIOLATION));
  ::CloseHandle(lock);
  EXPECT_EQ(slurp(a), "\xEF\xBB\xBF# A\r\n");
}

// Reads one value as stored: its type and its bytes.
std::pair<DWORD, std::wstring> regValue(const wchar_t* key, const wchar_t* name) {
  // A missing key returns type 0 with the marker text in place of data.
  HKEY k = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return {0, L"<no key>"};
  DWORD type = 0, bytes = 0;
  ::RegQueryValueExW(k, name, nullptr, &type, nullptr, &bytes);
  // Asks first for the size in bytes, then reads the value. The stored size includes the
  // terminating NUL, so the result ends with L'\0'. type starts at 0, so a value that isn't there
  // reads as type 0, which the final check relies on.
  std::wstring data(bytes / sizeof(wchar_t), L'\0');
  ::RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
  ::RegCloseKey(k);
  return {type, data};
}

// Exports land inside the open folder (drive letters, either separator) or
// where the save dialog chose, whole or not at all.
TEST_F(WinConfined, ExportsGoInsideTheFolderOrWhereTheDialogChose) {
  // The open folder is set first, so exports are confined to it. A relative target with either
  // separator lands inside the folder. An existing file is replaced only when replace is set.
  // Targets outside, including the look-alike notes2, are refused with the target quoted, and an
  // export named .md is refused without touching the note.
  WindowHost win;
  ASSERT_TRUE(win.call("set_open_folder", {{"folder", folder}}).ok);
  const auto html = [&](const std::string& target, bool replace) {
    return answer(win.call("export_html",
                           {{"folder", folder}, {"target", target}, {"content", "<p>x</p>"}, {"replace", replace}}));
  };
  const std::string outside = "只能导出到打开的文件夹里，或保存对话框里选定的位置：";
  // The answer is the canonical path written, in its long form; the file tells.
  EXPECT_TRUE(html("sub\\out.html", false).starts_with("ok:"));
  EXPECT_EQ(slurp(d / "notes/sub/out.html"), "<p>x</p>");
  EXPECT_EQ(html("sub/out.html", false), "文件已存在：sub/out.html");
  EXPECT_TRUE(html("sub/out.html", true).starts_with("ok:"));
  EXPECT_EQ(html("..\\x.html", true), outside + "..\\x.html");
  EXPECT_EQ(html(d.str() + "\\notes2\\x.html", true), outside + d.str() + "\\notes2\\x.html");
  EXPECT_TRUE(html("a.md", true).starts_with("导出文件的扩展名不对"));
  EXPECT_EQ(slurp(d / "notes/a.md"), "\xEF\xBB\xBF# A\r\n");
  // The dialog's choice, outside the folder; the PDF the engine wrote is taken in whole.
  win.window().chosen = d.str() + "\\notes2\\picked.pdf";
  EXPECT_TRUE(win.call("plugin_dialog_save", {{"options", nullptr}}).ok);
  EXPECT_TRUE(answer(win.call("export_pdf", {{"folder", folder}, {"target", *win.window().chosen}, {"replace", true}}))
                  .starts_with("ok:"));
  EXPECT_EQ(slurp(d / "notes2/picked.pdf"), win.window().pdf);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d / "notes2")) left.push_back(toUtf8(e.path().filename().wstring()));
  std::sort(left.begin(), left.end());
  // Only the PDF was added to notes2. The refused x.html never appeared, and no temporary file
  // remains.
  EXPECT_EQ(left, (std::vector<std::string>{"picked.pdf", "x.md"}));
}

// Writes four values under HKEY_CURRENT_USER\Software\Classes: the ProgID's name, its icon as
// "<exe>,0", the open command quoting the exe and "%1", and an empty value in OpenWithProgids.
// Running it twice must leave the same rows.
TEST(WinAssociation, WritesTheFourRowsForThisExecutable) {
  // A value of another program under the same list stays.
  HKEY list = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.md\\OpenWithProgids", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &list, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(list, L"other.md", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
  ::RegCloseKey(list);

  for (int round = 0; round < 2; ++round) {
    const Reply r = call("register_md_association", Json::object());
    ASSERT_TRUE(r.ok) << r.error;
    auto exe = platform::executablePath();
    ASSERT_TRUE(exe);
    EXPECT_EQ(r.value, Json(*exe));
    const std::wstring w = toWide(*exe);
    // The stored bytes include the terminating NUL.
    using V = std::pair<DWORD, std::wstring>;
    EXPECT_EQ(regValue(L"Software\\Classes\\vesk.md", nullptr), V(REG_SZ, std::wstring(L"Vesk Markdown 文档") + L'\0'));
    EXPECT_EQ(regValue(L"Software\\Classes\\vesk.md\\DefaultIcon", nullptr), V(REG_SZ, w + L",0" + L'\0'));
    EXPECT_EQ(regValue(L"Software\\Classes\\vesk.md\\shell\\open\\command", nullptr),
              V(REG_SZ, L"\"" + w + L"\" \"%1\"" + L'\0'));
    EXPECT_EQ(regValue(L"Software\\Classes\\.md\\OpenWithProgids", L"vesk.md"), V(REG_SZ, std::wstring(1, L'\0')));
    // The other program's value written before the registration must still be there.
    EXPECT_EQ(regValue(L"Software\\Classes\\.md\\OpenWithProgids", L"other.md"), V(REG_SZ, std::wstring(1, L'\0')));
  }
  // The default value of .md itself is never written.
  EXPECT_EQ(regValue(L"Software\\Classes\\.md", nullptr).first, 0u);
}

}  // namespace
}  // namespace vesk::test
