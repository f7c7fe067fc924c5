// Faults a Windows user meets: a replace that fails half way, a holder that
// will not let the file be replaced, names Windows cannot hold, folders whose
// names or lengths the old path rules break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support.hpp"

namespace vesk::test {
namespace {

using platform::win32::ReplaceFileCall;

std::vector<std::wstring> namesIn(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// Puts the system's replace back at the end of a test.
struct ReplaceSeam {
  explicit ReplaceSeam(ReplaceFileCall fake) { platform::win32::replaceFileCall = fake; }
  ~ReplaceSeam() { platform::win32::replaceFileCall = saved; }
  ReplaceFileCall saved = platform::win32::replaceFileCall;
};

// The ways ReplaceFileW fails on real disks, as its documentation tells them.
DWORD failUnableToRemove(const wchar_t*, const wchar_t*, const wchar_t*) {
  return ERROR_UNABLE_TO_REMOVE_REPLACED;  // 1175: both files keep their names
}
DWORD movedAwayThen(DWORD err, const wchar_t* target, const wchar_t* backup) {
  // The target already went to the backup name when the new file could
  // not be moved in (a scanner holding it).
  return ::MoveFileExW(target, backup, 0) ? err : ::GetLastError();
}
DWORD failUnableToMove(const wchar_t* target, const wchar_t*, const wchar_t* backup) {
  return movedAwayThen(ERROR_UNABLE_TO_MOVE_REPLACEMENT, target, backup);  // 1176
}
DWORD failUnableToMove2(const wchar_t* target, const wchar_t*, const wchar_t* backup) {
  return movedAwayThen(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, target, backup);  // 1177
}
DWORD failTargetDeleted(const wchar_t* target, const wchar_t*, const wchar_t*) {
  // 1176 without a backup name: the old file is gone, the new one is not in.
  return ::DeleteFileW(target) ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : ::GetLastError();
}
DWORD deletedMeanwhile(const wchar_t* target, const wchar_t*, const wchar_t*) {
  // Another program deleted the document just before.
  return ::DeleteFileW(target) ? ERROR_FILE_NOT_FOUND : ::GetLastError();
}

TEST(WinSave, AReplaceFailingHalfWayNeverLosesTheDocument) {
  const struct {
    const char* name;
    ReplaceFileCall fake;
  } failures[] = {
      {"1175", &failUnableToRemove},
      {"1176", &failUnableToMove},
      {"1177", &failUnableToMove2},
      {"1176, no backup", &failTargetDeleted},
      {"deleted meanwhile", &deletedMeanwhile},
  };
  for (const auto& failure : failures) {
    for (const bool versioned : {true, false}) {
      SCOPED_TRACE(std::string(failure.name) + (versioned ? " with the expected version" : " without"));
      TempDir d;
      d.write("a.md", "old bytes");
      Json args = {{"folder", d.str()}, {"path", "a.md"}, {"content", "new bytes"}};
      if (versioned) args["expect"] = call("md_file_version", {{"folder", d.str()}, {"path", "a.md"}}).value;
      Reply r;
      {
        ReplaceSeam seam(failure.fake);
        r = call("write_md_file", args);
      }
      if (failure.fake == &deletedMeanwhile) {
        // A document another program deleted is not made again.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(namesIn(d.path()), std::vector<std::wstring>{});
        continue;
      }
      const std::string now = slurp(d / "a.md");
      EXPECT_TRUE(now == "old bytes" || now == "new bytes") << now;
      // A failure is told, and a success holds the new bytes.
      if (r.ok) {
        EXPECT_EQ(now, "new bytes");
      }
      EXPECT_EQ(namesIn(d.path()), std::vector<std::wstring>{L"a.md"});
    }
  }
}

TEST(WinSave, AHolderThatWillNotLetGoIsWrittenInPlace) {
  TempDir d;
  d.write("a.md", "a long old content that the new one is shorter than");
  // An editor or a sync tool that shares reading and writing, not deleting.
  HANDLE holder = ::CreateFileW((d / "a.md").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string v1 = call("md_file_version", {{"folder", d.str()}, {"path", "a.md"}}).value;
  const Reply saved =
      call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "short"}, {"expect", v1}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(slurp(d / "a.md"), "short");
  EXPECT_EQ(saved.value, call("md_file_version", {{"folder", d.str()}, {"path", "a.md"}}).value);
  // A stale save still writes nothing in place either.
  EXPECT_EQ(answer(call("write_md_file", {{"folder", d.str()}, {"path", "a.md"}, {"content", "x"}, {"expect", v1}})),
            "文件已被别的程序修改：a.md");
  EXPECT_EQ(slurp(d / "a.md"), "short");
  ::CloseHandle(holder);
  EXPECT_EQ(namesIn(d.path()), std::vector<std::wstring>{L"a.md"});
}

TEST(WinManage, NamesWindowsCannotHoldAreRefusedAndNothingIsMade) {
  TempDir d;
  const std::string f = d.str();
  d.write("keep.md", "mine");
  const std::string badName =
      "文件名不能用（不能为空、不能是 . 或 ..、不能以 / 或 \\ 结尾、不能含控制字符或 < > : \" | ? *）：";
  for (const char* name : {"第一章./草稿", "第一章 /草稿", "x.", "x ", "con", "CON.md", "Nul.txt", "aux", "prn.x.md",
                           "lpt9", "COM0", "com1 .md", "sub/LPT1/x", "conin$", "COM\xC2\xB9"}) {
    EXPECT_EQ(answer(call("create_md_file", {{"folder", f}, {"path", name}})), badName + name);
    EXPECT_EQ(answer(call("rename_md_file", {{"folder", f}, {"from", "keep.md"}, {"to", name}})), badName + name);
  }
  EXPECT_EQ(namesIn(d.path()), std::vector<std::wstring>{L"keep.md"});
  // Near misses are names like any other.
  for (const char* name : {"conx", "com10", "lpt", "a.b/con-tents", "x.y"}) {
    EXPECT_EQ(call("create_md_file", {{"folder", f}, {"path", name}}).ok, true) << name;
  }
}

// Removes a tree through the long form, which the usual calls cannot do
// for "x." or past 260 characters.
void removeTree(const std::wstring& longPath) {
  WIN32_FIND_DATAW e;
  HANDLE find = ::FindFirstFileW((longPath + L"\\*").c_str(), &e);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = e.cFileName;
      if (name == L"." || name == L"..") continue;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(longPath + L"\\" + name);
      } else {
        ::DeleteFileW((longPath + L"\\" + name).c_str());
      }
    } while (::FindNextFileW(find, &e));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(longPath.c_str());
}

TEST(WinListing, FoldersNamedWithATrailingDotAndLongPathsOpen) {
  TempDir d;
  // Made through the long form: the old rules would drop the dot.
  const std::wstring longBase = L"\\\\?\\" + d.path().wstring();
  struct Cleanup {
    std::wstring path;
    ~Cleanup() {
      removeTree(path + L"\\x.");
      removeTree(path + L"\\long");
    }
  } cleanup{longBase};
  const auto make = [](const std::wstring& path, const char* bytes) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD n = 0;
    const bool ok = h != INVALID_HANDLE_VALUE && ::WriteFile(h, bytes, static_cast<DWORD>(strlen(bytes)), &n, nullptr);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    return ok;
  };
  ASSERT_TRUE(::CreateDirectoryW((longBase + L"\\x.").c_str(), nullptr));
  ASSERT_TRUE(make(longBase + L"\\x.\\浅.md", "shallow"));
  std::wstring deep = longBase + L"\\long";
  std::string rel = "long";
  ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
  for (int i = 0; i < 6; ++i) {
    deep += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
    rel += '/';
    rel.append(50, static_cast<char>('a' + i));
    ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
  }
  ASSERT_TRUE(make(deep + L"\\深.md", "deep"));
  ASSERT_GT(deep.size(), 300u);

  const Reply all = call("list_md_files", {{"folder", d.str()}});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.value, Json::array({rel + "/深.md", "x./浅.md"}));
  const Reply dotted = call("list_md_files", {{"folder", d.str() + "\\x."}});
  ASSERT_TRUE(dotted.ok) << dotted.error;
  EXPECT_EQ(dotted.value, Json::array({"浅.md"}));
  // (Below "x." Wine's GetFinalPathNameByHandleW drops the dot, so reading
  // there is left to Windows.) Past 260 characters:
  const std::string doc = rel + "/深.md";
  EXPECT_EQ(answer(call("read_md_file", {{"folder", d.str()}, {"path", doc}})), "ok:\"deep\"");
  EXPECT_EQ(answer(call("write_md_file", {{"folder", d.str()}, {"path", doc}, {"content", "deeper"}})), "ok:null");
  const Reply found = call("search_md_files", {{"folder", d.str()}, {"query", "deeper"}});
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.value.size(), 1u);
}

}  // namespace
}  // namespace vesk::test
