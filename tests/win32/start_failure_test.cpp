// The start-up message names the cause the web view answered, not always a
// missing runtime.
#include <gtest/gtest.h>

#include <string>

#include "shell/win32/start_failure.hpp"

namespace {

using vesk::win32::fromWin32;
using vesk::win32::startMessageFor;

TEST(StartFailure, TheMessageFollowsTheHresult) {
  // The profile path holds non-ASCII characters, so this also checks that the message carries a
  // wide path unchanged.
  const std::wstring profile = L"C:\\Users\\李雷\\AppData\\Local\\Vesk\\WebView2";
  struct Row {
    HRESULT hr;
    std::wstring says;
    bool namesProfile;
  };
  // Some causes share a wording: access denied and write protect both say the folder cannot be
  // written, and invalid state and sharing violation both say it is in use. E_FAIL and
  // path-not-found get the generic text with the HRESULT in hex.
  const Row rows[] = {
      {fromWin32(ERROR_FILE_NOT_FOUND), L"找不到 Microsoft Edge WebView2 运行时", false},
      {E_ACCESSDENIED, L"资料文件夹写不进去（没有权限或只读）", true},
      {fromWin32(ERROR_WRITE_PROTECT), L"资料文件夹写不进去", true},
      {fromWin32(ERROR_INVALID_STATE), L"资料文件夹正被别的程序占用", true},
      {fromWin32(ERROR_SHARING_VIOLATION), L"资料文件夹正被别的程序占用", true},
      {fromWin32(ERROR_DISK_FULL), L"磁盘空间不够", true},
      {E_FAIL, L"网页视图启动失败（错误代码 0x80004005）", false},
      {fromWin32(ERROR_PATH_NOT_FOUND), L"网页视图启动失败（错误代码 0x80070003）", false},
  };
  for (const auto& row : rows) {
    const std::wstring message = startMessageFor(row.hr, profile);
    EXPECT_NE(message.find(row.says), std::wstring::npos) << std::hex << row.hr;
    // The profile path appears exactly when the cause lies in the profile folder.
    EXPECT_EQ(message.find(profile) != std::wstring::npos, row.namesProfile) << std::hex << row.hr;
    // Only a missing runtime is worded as one.
    EXPECT_EQ(message.find(L"运行时") != std::wstring::npos, row.hr == fromWin32(ERROR_FILE_NOT_FOUND))
        << std::hex << row.hr;
  }
}

}  // namespace
