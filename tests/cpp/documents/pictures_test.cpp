/*
 * Checks picture handling. pictureKind tells the kind from leading bytes alone, and decodeBase64
 * is checked with and without padding. Through the save_picture command, pictures are pasted
 * (base64 data) or dropped (a source path) beside a Markdown document. Pasted bytes go into an
 * assets folder next to the document, never overwriting anything; a dropped file inside the notes
 * folder is linked by a relative path instead of copied. The last test calls dropped_file_paths
 * through a Dispatcher with a hand-built HostContext, so only paths the window posted are
 * answered.
 */
#include <gtest/gtest.h>

#include "documents/pictures.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

using namespace std::literals;

// Only the leading bytes decide the kind, so the text after the signature is arbitrary filler.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a png";
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jfif";

// Standard padded base64, used to build the `data` argument. Each full 3-byte group gives 4
// characters; a 1-byte rest gives two characters plus "==", a 2-byte rest three plus "=". Example:
// "ab" gives v = 0x616200, hence indexes 24, 22, 8, which is "YWI=".
std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size guarantees that three bytes remain for the group.
  for (; i + 2 < bytes.size(); i += 3) {
    const auto v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// paste sends the bytes as base64 `data`; drop sends only a `source` path, and the name is then
// used only when the file gets copied.
std::string paste(const std::string& folder, const std::string& doc, const std::string& name,
                  const std::string& bytes) {
  return answer(call("save_picture", {{"folder", folder}, {"doc", doc}, {"name", name}, {"data", base64(bytes)}}));
}

std::string drop(const std::string& folder, const std::string& doc, const std::string& name,
                 const std::string& source) {
  return answer(call("save_picture", {{"folder", folder}, {"doc", doc}, {"name", name}, {"source", source}}));
}

const std::string kOutOfBounds = "路径越界：只能写文件夹里的文件";
const std::string kRefused = "只能插入 png、jpeg、gif、webp、avif、bmp 或 svg 图片：";

TEST(Pictures, KindsAreKnownByTheirBytes) {
  struct Case {
    std::string_view bytes, kind;
  };
  // Built at run time because a literal would stop at the first NUL of the padding.
  const std::string bmp = "BM" + std::string(30, '\0');
  // The sv literals keep their embedded NULs. svg is accepted after a BOM, an XML declaration,
  // comments, a DOCTYPE or blanks, with its root tag in any case; it is refused inside html, as
  // "<svgx", or after text. An ftyp box counts as avif whether avif is the major or a compatible
  // brand, but heic does not.
  const Case cases[] = {
      {kPng, "png"},
      {kJpeg, "jpeg"},
      {"GIF89a...", "gif"},
      {"GIF87a...", "gif"},
      {"RIFF\0\0\0\0WEBPVP8 "sv, "webp"},
      {"\0\0\0\x1C"
       "ftypavif\0\0\0\0avifmif1miaf"sv,
       "avif"},
      {"\0\0\0\x1C"
       "ftypmif1\0\0\0\0mif1avifmiaf"sv,
       "avif"},  // a compatible brand
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0mif1heic"sv,
       ""},  // HEIF, not AVIF
      {bmp, "bmp"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- x -->\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>", "svg"},
      {"  <svg/>", "svg"},
      {"<html><body>svg</body></html>", ""},
      {"<html><svg/></html>", ""},
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x\">\n<svg>", "svg"},
      {"<svgx/>", ""},
      {"text <svg>", ""},
      {"%PDF-1.7", ""},
      {"", ""},
      {"\x89PNG", ""},  // cut short
      {"RIFF\0\0\0\0WAVE"sv, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(documents::pictureKind(c.bytes), c.kind) << c.bytes;
  // A round trip through NUL and 0xFF bytes must be exact.
  const std::string binary("any\0bytes\xFF", 10);
  EXPECT_EQ(documents::decodeBase64(base64(binary)), binary);
  EXPECT_EQ(documents::decodeBase64("YWI"), "ab");  // padding left out
  // A blank inside the data, or a single character that cannot make one byte, is refused.
  EXPECT_FALSE(documents::decodeBase64("YW I="));
  EXPECT_FALSE(documents::decodeBase64("Y"));
}

TEST(Pictures, NamesNeverOverwrite) {
  TempDir d;
  d.write("notes/a.md", "A");
  d.write("notes/sub/b.md", "B");
  // A "-1" file already sits in assets, so numbering must skip it.
  d.write("notes/assets/a-20260101-120000-1.png", "kept");
  const std::string notes = d / "notes";
  const std::string name = "a-20260101-120000.png";
  // The first paste takes the bare name. The second finds the bare name and "-1" both taken and
  // uses "-2"; the third uses "-3".
  EXPECT_EQ(paste(notes, "a.md", name, kPng), "ok:\"assets/a-20260101-120000.png\"");
  EXPECT_EQ(paste(notes, "a.md", name, kPng + "2"), "ok:\"assets/a-20260101-120000-2.png\"");
  EXPECT_EQ(paste(notes, "a.md", name, kPng + "3"), "ok:\"assets/a-20260101-120000-3.png\"");
  EXPECT_EQ(slurp(notes + "/assets/" + name), kPng);
  EXPECT_EQ(slurp(notes + "/assets/a-20260101-120000-1.png"), "kept");
  EXPECT_EQ(slurp(notes + "/assets/a-20260101-120000-3.png"), kPng + "3");
  // Beside the document, in its own folder; a name with blanks and CJK as it is.
  EXPECT_EQ(paste(notes, "sub/b.md", "图 一.JPG", kJpeg), "ok:\"assets/图 一.JPG\"");
  EXPECT_EQ(slurp(notes + "/sub/assets/图 一.JPG"), kJpeg);
  // Nothing half written is left behind.
  EXPECT_EQ(entries(notes + "/assets"), (std::set<std::string>{name, "a-20260101-120000-1.png",
                                                               "a-20260101-120000-2.png", "a-20260101-120000-3.png"}));
}

TEST(Pictures, RefusedTypesNamesAndSizesWriteNothing) {
  TempDir d;
  d.write("notes/a.md", "A");
  const std::string notes = d / "notes";
  struct Case {
    std::string name, bytes, expected;
  };
  // The extension must be an allowed one and must match the bytes. Names with a slash or a leading
  // dot get the bad-name refusal instead.
  const Case cases[] = {
      {"x.txt", "hello", kRefused + "x.txt"},
      {"x.ico", std::string("\0\0\1\0"sv), kRefused + "x.ico"},
      {"x.png", "not a picture at all", kRefused + "x.png"},
      {"x.png", "<html><svg/></html>", kRefused + "x.png"},
      {"x.svg", "<html><svg/></html>", kRefused + "x.svg"},
      {"x.png", kJpeg, "图片的内容和扩展名对不上：x.png"},
      {"x.svg", kPng, "图片的内容和扩展名对不上：x.svg"},
      {"x", kPng, kRefused + "x"},
      {"../x.png", kPng, "文件名不能用（不能为空、不能是 . 或 ..、不能以 / 结尾、不能含控制字符）：../x.png"},
      {"sub/x.png", kPng, "文件名不能用（不能为空、不能是 . 或 ..、不能以 / 结尾、不能含控制字符）：sub/x.png"},
      {".x.png", kPng, "文件名不能用（不能为空、不能是 . 或 ..、不能以 / 结尾、不能含控制字符）：.x.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(paste(notes, "a.md", c.name, c.bytes), c.expected) << c.name;
  // "*" is no base64 character, so the data is refused before anything else.
  EXPECT_EQ(answer(call("save_picture", {{"folder", notes}, {"doc", "a.md"}, {"name", "x.png"}, {"data", "iVBO*"}})),
            "图片数据坏了（不是 base64）");

  // Over 50 MB: refused from the data's length, and again from the bytes.
  const std::string big = kPng + std::string(documents::kMaxPictureBytes, 'x');
  const std::string bigData((documents::kMaxPictureBytes / 3 + 2) * 4, 'A');
  EXPECT_EQ(answer(call("save_picture", {{"folder", notes}, {"doc", "a.md"}, {"name", "big.png"}, {"data", bigData}})),
            "图片超过 50 MB，不能插入：big.png");
  auto direct = documents::savePicture(notes, "a.md", "big.png", big);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.code(), ErrorCode::PictureTooLarge);

  // No document to put it beside.
  EXPECT_EQ(paste(notes, "gone.md", "x.png", kPng), "文件不存在了（可能被别的程序删掉）：gone.md");
  EXPECT_EQ(paste(d / "missing", "a.md", "x.png", kPng), "文件夹打不开：No such file or directory (os error 2)");
  EXPECT_EQ(entries(notes), std::set<std::string>{"a.md"});
}

TEST(Pictures, AssetsLinkedOutOfTheFolderIsRefused) {
  TempDir d;
  d.write("notes/a.md", "A");
  d.write("notes/sub/b.md", "B");
  d.write("outside.md", "O");
  d.mkdir("elsewhere");
  fs::create_directory_symlink(d / "elsewhere", d / "notes/assets");
  fs::create_symlink(d / "elsewhere/nothing", d / "notes/sub/assets");  // dangling
  fs::create_symlink(d / "outside.md", d / "notes/escape.md");
  const std::string notes = d / "notes";
  // An assets link leading outside is refused, as are documents reached through an escaping link
  // or "..".
  EXPECT_EQ(paste(notes, "a.md", "x.png", kPng), kOutOfBounds);
  EXPECT_EQ(paste(notes, "escape.md", "x.png", kPng), kOutOfBounds);
  EXPECT_EQ(paste(notes, "../outside.md", "x.png", kPng), kOutOfBounds);
  // rfind(..., 0) finds the prefix only at the start. The dangling sub/assets link gives a save
  // failure and creates nothing at its target.
  EXPECT_NE(paste(notes, "sub/b.md", "x.png", kPng).rfind("存不下图片：", 0), std::string::npos);
  EXPECT_TRUE(fs::is_empty(d / "elsewhere"));
  EXPECT_EQ(entries(d.path()), (std::set<std::string>{"notes", "outside.md", "elsewhere"}));
}

TEST(Pictures, ADroppedPictureInsideTheFolderIsLinkedNotCopied) {
  TempDir d;
  d.write("notes/a.md", "A");
  d.write("notes/sub/deep/b.md", "B");
  d.write("notes/pics/p.png", kPng);
  d.write("notes/pics/fake.png", "text");
  d.write("notes/pics/notes.txt", "text");
  d.write("desktop/shot.png", kPng);
  d.write("desktop/fake.png", "text");
  const std::string notes = d / "notes";
  // A source inside notes is answered with a path relative to the document's folder: pics/p.png
  // from the root, ../../pics/p.png from sub/deep. Nothing is copied and no assets folder appears.
  EXPECT_EQ(drop(notes, "a.md", "ignored.png", d / "notes/pics/p.png"), "ok:\"pics/p.png\"");
  EXPECT_EQ(drop(notes, "sub/deep/b.md", "ignored.png", d / "notes/pics/p.png"), "ok:\"../../pics/p.png\"");
  // A refused source inside the folder is named by its full source path, not by the given name.
  EXPECT_EQ(drop(notes, "a.md", "t.txt", d / "notes/pics/notes.txt"), kRefused + d / "notes/pics/notes.txt");
  EXPECT_FALSE(fs::exists(d / "notes/assets"));
  // From elsewhere: copied under the name given.
  EXPECT_EQ(drop(notes, "sub/deep/b.md", "b-1.png", d / "desktop/shot.png"), "ok:\"assets/b-1.png\"");
  EXPECT_EQ(slurp(notes + "/sub/deep/assets/b-1.png"), kPng);
  EXPECT_EQ(drop(notes, "a.md", "f.png", d / "desktop/fake.png"), kRefused + "f.png");
  EXPECT_EQ(drop(notes, "a.md", "n.png", d / "desktop/none.png"), "读不了图片：No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(d / "notes/assets"));
}

// The paths the window names for dropped files, through the real command:
// only what the host context holds counts, and only local regular files.
TEST(Pictures, DroppedFilePathsAreLocalFilesTheWindowNamed) {
  TempDir d;
  d.write("pics/a b.png", kPng);
  d.mkdir("folder");
  fs::create_symlink(d / "pics/a b.png", d / "link.png");
  fs::create_symlink(d / "folder", d / "folder link");
  fs::create_symlink(d / "gone.png", d / "dangling.png");
  // The expected named value is the canonical path, with links and dot segments resolved.
  const std::string file = fs::canonical(d / "pics/a b.png").string();
  struct Case {
    std::optional<std::string> posted;
    Json named;
  };
  const Case cases[] = {
      {d / "pics/a b.png", file},
      {d / "link.png", file},
      {d / "folder/../pics/./a b.png", file},
      {d / "folder", nullptr},
      {d / "folder link", nullptr},
      {d / "dangling.png", nullptr},
      {d / "missing.png", nullptr},
      {"pics/a b.png", nullptr},
      {"file://" + file, nullptr},
      {"", nullptr},
      {std::nullopt, nullptr},
      {"/dev/null", nullptr},
      {std::string(d / "pics/a b.png") + std::string(1, '\0') + "x", nullptr},
  };
  // The host is built by hand so postedFiles can be filled the way the window would fill it. The
  // answer has one entry per posted item, in the same order.
  PendingFile pending;
  DirtyFlag dirty;
  HostContext host{pending, dirty, nullptr};
  const Dispatcher dispatcher = makeDispatcher();
  Json expected = Json::array();
  for (const auto& c : cases) {
    host.postedFiles.push_back(c.posted);
    expected.push_back(c.named);
  }
  // Paths the page writes in the arguments are not looked at.
  const Json pageSays = {{"files", Json::array({file})}};
  // The page's own `files` argument is ignored; once postedFiles is cleared, the answer is an
  // empty array.
  EXPECT_EQ(answer(dispatcher.call("dropped_file_paths", pageSays, host)), "ok:" + expected.dump());
  host.postedFiles.clear();
  EXPECT_EQ(answer(dispatcher.call("dropped_file_paths", pageSays, host)), "ok:[]");
}

}  // namespace
}  // namespace vesk::test
