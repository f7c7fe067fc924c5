// The Win32 platform layer on its own: path syntax with drive letters, shares
// and "\\?\" forms, canonical paths of real files, system error texts.
#include <gtest/gtest.h>

#include <map>

#include "platform/platform.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

using platform::win32::displayPath;

// joinLexical resolves "." and ".." without touching the disk, accepts both separators and writes
// "\\". A drive or share path in the second argument replaces the base. A path starting with a
// separator keeps only the base's root. For example, \\?\C:\notes with "../../../x.md" stops at
// the root, giving \\?\C:\x.md.
TEST(WinPaths, JoinIsLexicalWithBothSeparators) {
  struct Case {
    const char* base;
    const char* path;
    const char* joined;
  } cases[] = {
      {R"(\\?\C:\notes)", "a.md", R"(\\?\C:\notes\a.md)"},
      {R"(\\?\C:\notes)", "sub/../a.md", R"(\\?\C:\notes\a.md)"},
      {R"(\\?\C:\notes)", R"(sub\x/./b.md)", R"(\\?\C:\notes\sub\x\b.md)"},
      {R"(\\?\C:\notes)", "../../../x.md", R"(\\?\C:\x.md)"},  // never above the root
      {R"(\\?\C:\notes)", "", R"(\\?\C:\notes)"},
      {R"(\\?\C:\notes)", ".", R"(\\?\C:\notes)"},
      {R"(\\?\C:\notes)", R"(D:\x\y.md)", R"(D:\x\y.md)"},  // a drive replaces the folder
      {R"(\\?\C:\notes)", "D:/x/../y.md", R"(D:\y.md)"},
      {R"(\\?\C:\notes)", R"(\top.md)", R"(\\?\C:\top.md)"},  // a root keeps the drive
      {R"(\\?\C:\notes)", "/top.md", R"(\\?\C:\top.md)"},
      {R"(\\?\UNC\srv\share\notes)", R"(..\..\x.md)", R"(\\?\UNC\srv\share\x.md)"},
      {R"(C:\notes)", R"(\\srv\share\a.md)", R"(\\srv\share\a.md)"},
      {R"(C:\)", "a.md", R"(C:\a.md)"},
  };
  // The base and the path are streamed so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(platform::joinLexical(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

// isWithin holds when target equals folder or continues it past a whole component, so notes does
// not contain notes2. A trailing separator on folder is allowed. Letter case counts because both
// sides are taken as canonical.
TEST(WinPaths, InsideComparesWholeComponents) {
  struct Case {
    const char* target;
    const char* folder;
    bool inside;
  } cases[] = {
      {R"(\\?\C:\notes\a.md)", R"(\\?\C:\notes)", true},
      {R"(\\?\C:\notes)", R"(\\?\C:\notes)", true},
      {R"(\\?\C:\notes\sub\a.md)", R"(\\?\C:\notes\)", true},
      {R"(\\?\C:\notes2\a.md)", R"(\\?\C:\notes)", false},
      {R"(\\?\C:\a.md)", R"(\\?\C:\notes)", false},
      {R"(\\?\D:\notes\a.md)", R"(\\?\C:\notes)", false},
      {R"(\\?\C:\Notes\a.md)", R"(\\?\C:\notes)", false},  // both sides canonical: case is the disk's
      {R"(\\?\C:\x)", R"(\\?\C:\)", true},
      {R"(\\?\UNC\srv\share\a)", R"(\\?\UNC\srv\share)", true},
      {R"(\\?\UNC\srv\share2\a)", R"(\\?\UNC\srv\share)", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::isWithin(c.target, c.folder), c.inside) << c.target << " in " << c.folder;
}

TEST(WinPaths, DisplayFormDropsTheLongPrefix) {
  EXPECT_EQ(displayPath(R"(\\?\C:\notes\a.md)"), R"(C:\notes\a.md)");
  EXPECT_EQ(displayPath(R"(\\?\UNC\srv\share\a.md)"), R"(\\srv\share\a.md)");
  EXPECT_EQ(displayPath(R"(C:\plain)"), R"(C:\plain)");
  EXPECT_EQ(platform::win32::rootLength(R"(\\?\UNC\srv\share\x)"), 18u);
  EXPECT_EQ(platform::win32::rootLength("C:"), 2u);
  EXPECT_EQ(platform::win32::rootLength("rel\\x"), 0u);
}

TEST(WinFiles, CanonicalPathsAreLongFormWithTheDisksCase) {
  TempDir d;
  d.write("Sub Folder/笔记.md", "x");
  auto base = platform::canonicalPath(d.str());
  ASSERT_TRUE(base) << base.detail();
  EXPECT_EQ(base->rfind(R"(\\?\)", 0), 0u) << *base;
  // Both lengths are counted in UTF-16 units, the unit that wstring uses.
  EXPECT_EQ(toWide(displayPath(*base)).size(), d.path().wstring().size());

  // "/" and "\" mixed, a trailing separator, other letter case, "..": one answer.
  std::string mixed = d.str();
  // mixed is d's path with every backslash turned into "/".
  for (auto& c : mixed) {
    if (c == '\\') c = '/';
  }
  // The second spelling mixes separators, changes the letter case of the folder and the extension,
  // and passes through "..". Both spellings must come back as "Sub Folder\笔记.md".
  for (const std::string& spelling : {d.str() + "\\Sub Folder\\笔记.md", mixed + "/sub folder/../SUB FOLDER/笔记.MD"}) {
    auto file = platform::canonicalPath(spelling);
    ASSERT_TRUE(file) << spelling << ": " << file.detail();
    EXPECT_EQ(*file, *base + "\\Sub Folder\\笔记.md") << spelling;
  }
  // A trailing "/" on a folder does not appear in the answer.
  auto folder = platform::canonicalPath(mixed + "/sub folder/");
  ASSERT_TRUE(folder) << folder.detail();
  EXPECT_EQ(*folder, *base + "\\Sub Folder");
  // The long form itself canonicalises to itself, "/" inside it included.
  auto again = platform::canonicalPath(*base + "/Sub Folder");
  ASSERT_TRUE(again) << again.detail();
  EXPECT_EQ(*again, *folder);

  auto missing = platform::canonicalPath(d.str() + "\\nope.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.detail(), systemText(ERROR_FILE_NOT_FOUND));
}

// errorText ends in " (os error N)", with no space or line break left before it; for example, code
// 2 ends in " (os error 2)".
TEST(WinFiles, SystemErrorTextsEndInTheCode) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string text = platform::errorText(static_cast<int>(code));
    const std::string tail = " (os error " + std::to_string(code) + ")";
    // At least one character must precede the tail, so the character checked below exists.
    ASSERT_GT(text.size(), tail.size() + 1) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const char last = text[text.size() - tail.size() - 1];
    EXPECT_TRUE(last != ' ' && last != '\n' && last != '\r') << "[" << text << "]";
  }
}

// Directory::open, then next() until its value is false, records each name with whether it is a
// folder. The map shows that "." and ".." are not listed, that names keep their case, and that a
// folder named book.md is reported as a folder.
TEST(WinFiles, ListingNamesAndFolderTests) {
  TempDir d;
  d.write("笔记.md", "");
  d.write("b.MD", "");
  d.mkdir("book.md");
  auto dir = platform::Directory::open(d.str() + "/");
  ASSERT_TRUE(dir) << dir.detail();
  std::map<std::string, bool> seen;
  for (;;) {
    auto more = dir->next();
    // next() can fail as well as end; a failure stops the test with its detail.
    ASSERT_TRUE(more) << more.detail();
    if (!*more) break;
    seen[std::string(dir->name())] = dir->isDirectory();
  }
  EXPECT_EQ(seen, (std::map<std::string, bool>{{"b.MD", false}, {"book.md", true}, {"笔记.md", false}}));
  // isDirectory accepts a trailing separator and is false for a file or a missing path.
  EXPECT_TRUE(platform::isDirectory(d.str() + "\\book.md\\"));
  EXPECT_FALSE(platform::isDirectory(d.str() + "/笔记.md"));
  EXPECT_FALSE(platform::isDirectory(d.str() + "/missing"));

  auto notThere = platform::Directory::open(d.str() + "\\missing");
  ASSERT_FALSE(notThere);
  EXPECT_EQ(notThere.detail(), systemText(ERROR_FILE_NOT_FOUND));
}

TEST(WinFiles, FolderLinksAreFollowed) {
  TempDir d;
  d.write("real/a.md", "");
  // Where the link cannot be made, the test is skipped with the system's reason instead of
  // failing.
  if (!::CreateSymbolicLinkW((d / "link").c_str(), (d / "real").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no folder links here: " << platform::errorText(static_cast<int>(::GetLastError()));
  }
  // Wine makes the link but does not resolve it when opening a path.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
    GTEST_SKIP() << "Wine does not follow the link";
  const Json listed = {"link/a.md", "real/a.md"};
  // The linked folder is listed like a real one, so the same file appears under both names.
  EXPECT_EQ(call("list_md_files", {{"folder", d.str()}}).value, listed);
  EXPECT_TRUE(platform::isDirectory(d.str() + "\\link"));
  auto via = platform::canonicalPath(d.str() + "\\link\\a.md");
  auto direct = platform::canonicalPath(d.str() + "\\real\\a.md");
  ASSERT_TRUE(via && direct);
  // Both spellings canonicalise to one path: the link is resolved to its target.
  EXPECT_EQ(*via, *direct);
}

// executablePath must equal GetModuleFileNameW for the running module, converted to UTF-8.
TEST(WinFiles, ExecutablePathIsTheModulesPath) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe) << exe.detail();
  // MAX_PATH * 4 leaves room for module paths longer than MAX_PATH.
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  EXPECT_EQ(*exe, toUtf8(std::wstring_view(buf, n)));
  EXPECT_NE(exe->find("vesk_win_platform_tests.exe"), std::string::npos) << *exe;
}

}  // namespace
}  // namespace vesk::test
