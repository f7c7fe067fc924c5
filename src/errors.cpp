/*
 * Turns an error code and its detail into the text the page shows, and builds the one-off messages
 * for a window that cannot start. The table holds a prefix and a suffix for each code, and the
 * detail goes between them. The table's rows follow the enum's order, so a code's numeric value is
 * its row index. A compile-time check enforces that order.
 */
#include "errors.hpp"

#include "protocol.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace vesk::errors {

namespace {

using enum ErrorCode;

// The text around an error's detail: before + detail + after.
struct Text {
  // Text placed before the error's detail.
  std::string_view before;
  // Text placed after the detail. Only a few codes use it, such as ProgramGone and
  // DraftPieceMissing, whose detail sits mid-sentence: detail "3" gives "…接不上第 3 段".
  std::string_view after;
};

// In ErrorCode's order; the static_assert below keeps the two in step.
constexpr std::array<std::pair<ErrorCode, Text>, kErrorCodeCount> kTexts{{
    {Io, {"", ""}},
    {Internal, {"内部错误：", ""}},
    {UnknownCommand, {"Command ", " not found"}},
    {InvalidArguments, {"", ""}},
    {BadRequest, {"", ""}},
    {Superseded, {protocol::kSearchReplaced, ""}},
    {NoWindowHandle, {"拿不到窗口句柄：", ""}},
    {NoDialog, {"打不开对话框：", ""}},
    {NoBrowser, {"打不开地址：", ""}},
    {UrlNotAllowed, {"不允许打开这个地址：", ""}},
    {NotOnWindowsYet, {"这个功能在 Windows 版里还没有：", ""}},
    {NoMainLoop, {"监视不可用：no main loop in this process", ""}},
    {FolderUnopenable, {"文件夹打不开：", ""}},
    {NotAFolder, {"不是文件夹：", ""}},
    {FolderUnreadable, {"读不了文件夹：", ""}},
    {EntryUnreadable, {"读不了条目：", ""}},
    {NotFound, {"文件不存在：", ""}},
    {Gone, {"文件不存在了（可能被别的程序删掉）：", ""}},
    {ReadOutsideFolder, {"路径越界：只能读文件夹里的文件", ""}},
    {WriteOutsideFolder, {"路径越界：只能写文件夹里的文件", ""}},
    {NotAFile, {"不是普通文件：", ""}},
    {CannotRead, {"读不了文件：", ""}},
    {NotUtf8, {"读不了文件（可能不是 UTF-8 编码）：stream did not contain valid UTF-8", ""}},
    {CannotWrite, {"写不了文件（只读或被别的程序占用？）：", ""}},
    {ChangedElsewhere, {"文件已被别的程序修改：", ""}},
    {AlreadyExists, {"文件已存在：", ""}},
#ifdef _WIN32
    {BadName, {"文件名不能用（不能为空、不能是 . 或 ..、不能以 / 或 \\ 结尾、不能含控制字符或 < > : \" | ? *）：", ""}},
#else
    {BadName, {"文件名不能用（不能为空、不能是 . 或 ..、不能以 / 结尾、不能含控制字符）：", ""}},
#endif
    {NotMarkdown, {"这不是 Markdown 文档：", ""}},
    {CannotCreate, {"建不了文档：", ""}},
    {CannotRename, {"改不了名：", ""}},
    {NoTrash, {"放不进回收站（没有可用的回收站，文件原样保留）：", ""}},
    {NotAPicture, {"not a picture: ", ""}},
    {PictureRefused, {"只能插入 png、jpeg、gif、webp、avif、bmp 或 svg 图片：", ""}},
    {PictureMismatch, {"图片的内容和扩展名对不上：", ""}},
    {PictureTooLarge, {"图片超过 50 MB，不能插入：", ""}},
    {PictureDataBad, {"图片数据坏了（不是 base64）", ""}},
    {PictureUnreadable, {"读不了图片：", ""}},
    {PictureNotSaved, {"存不下图片：", ""}},
    {NoProgramPath, {"拿不到程序自身路径：", ""}},
    {ProgramGone,
     {"拿不到程序自身路径：运行中的程序文件已被删除，", " 处也没有可执行的程序了；请重新启动 Vesk 再登记"}},
    {CannotRegister, {"写注册表失败：", ""}},
    {DraftNotSaved, {"草稿存不下：", ""}},
    {DraftsUnreadable, {"草稿读不了：", ""}},
    {DraftNotDropped, {"草稿删不掉：", ""}},
    {NoPermission, {"没有权限：", ""}},
    {TooLarge, {"文件太大：", ""}},
    {TooLargeToSave, {"文件太大，存不下（超出了系统允许的文件大小，原文件未动）：", ""}},
    {NoSpace, {"磁盘空间不够，没有保存（原文件未动）：", ""}},
    {RestoreFailed, {"保存失败，原文件可能不完整；原来的内容保存在：", ""}},
    {HiddenName, {"文件名不能以 . 开头（这样的文档不会出现在文件树里）：", ""}},
    {NotTheOpenFolder, {"不在打开的文件夹里：", ""}},
    {ExportNameBad, {"导出文件的扩展名不对（HTML 要以 .html 结尾，PDF 要以 .pdf 结尾）：", ""}},
    {ExportOutside, {"只能导出到打开的文件夹里，或保存对话框里选定的位置：", ""}},
    {ExportNotSaved, {"导出的文件写不下（原有的同名文件未动）：", ""}},
    {PrintFailed, {"打印引擎出错：", ""}},
    {NoPrinting, {"没有可打印的窗口：", ""}},
    {DraftPieceMissing, {"草稿存不下：前面的分段没有收到，接不上第 ", " 段"}},
}};

// Checks that row i carries code i. A missing row leaves a default entry with code 0 at the end of
// the array, and a row out of place breaks the sequence, so either one stops the build.
constexpr bool inCodeOrder() {
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    if (static_cast<std::size_t>(kTexts[i].first) != i) return false;
  }
  return true;
}
static_assert(inCodeOrder(), "one text per error code, in the enum's order");

Text textOf(ErrorCode code) {
  const auto i = static_cast<std::size_t>(code);
  // A code outside the table, such as an integer cast to ErrorCode, falls back to Internal's
  // wording instead of reading past the array.
  return i < kTexts.size() ? kTexts[i].second : kTexts[static_cast<std::size_t>(Internal)].second;
}

}  // namespace

std::string message(const Error& error) {
  const Text t = textOf(error.code);
  std::string out;
  // One allocation covers all three parts.
  out.reserve(t.before.size() + error.detail.size() + t.after.size());
  // Codes with empty before and after, such as Io and InvalidArguments, show the detail alone.
  out.append(t.before).append(error.detail).append(t.after);
  return out;
}

std::string startMessage(StartFailure failure, const std::string& detail) {
  using enum StartFailure;
  // Each listed failure has its own wording, and only some of them include the detail.
  switch (failure) {
    case NoLoader:
      return "找不到 WebView2Loader.dll，Vesk 无法启动：" + detail +
             "\n\n它应与 vesk.exe 在同一个文件夹里；请把 vesk-windows.zip 整个解压后再打开 Vesk。";
    case NoRuntime:
      return "找不到 Microsoft Edge WebView2 运行时，Vesk 无法启动。\n\n"
             "请先安装 WebView2 运行时（https://go.microsoft.com/fwlink/p/?LinkId=2124703），再打开 Vesk。";
    case ProfileDenied:
      return "Vesk 无法启动：网页视图的资料文件夹写不进去（没有权限或只读）：" + detail;
    case ProfileInUse:
      return "Vesk 无法启动：网页视图的资料文件夹正被别的程序占用：" + detail +
             "\n\n请关掉占用它的程序（例如另一个用户会话里的 Vesk）后再打开 Vesk。";
    case DiskFull:
      return "Vesk 无法启动：磁盘空间不够，网页视图的资料文件夹写不进去：" + detail;
    case Other:
      // Other leaves the switch, and so would any value outside the enum. Both get the generic
      // message, with the detail shown as the error code.
      break;
  }
  return "Vesk 无法启动：网页视图启动失败（错误代码 " + detail + "）。";
}

}  // namespace vesk::errors
