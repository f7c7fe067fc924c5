/*
 * Turns picture bytes or a dropped file into a relative link from a document. It checks the bytes'
 * signature against the name's ending, writes new files into an `assets` folder beside the
 * document, and never replaces an existing name. `savePicture` and `placeDroppedPicture` check the
 * name and the bytes before touching disk, then call `documentFolder` to find the document's
 * canonical folder and `writeInto` to place the file. `writeInto` returns the link built by
 * `linkFrom`. `droppedFilePath` vets a dropped path, and `decodeBase64` turns pasted text into
 * bytes.
 */
#include "documents/pictures.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "documents/confined.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace vesk::documents {

namespace {

using Text = Result<std::string>;

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool startsWith(std::string_view bytes, std::size_t at, std::string_view sig) {
  // The size test comes first, so `substr` is never asked for an offset past the end.
  return bytes.size() >= at + sig.size() && bytes.substr(at, sig.size()) == sig;
}

// An ISO media file (AVIF) names its brands in the leading "ftyp" box.
bool isAvif(std::string_view bytes) {
  if (!startsWith(bytes, 4, "ftyp") || bytes.size() < 16) return false;
  std::size_t size = 0;
  // The first four bytes are the box size, big-endian; it is clamped below so brands are never
  // read past the data.
  for (std::size_t i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  size = std::min(size, bytes.size());
  // Offset 8 is the major brand; the step of 8 then skips the minor version at 12, and compatible
  // brands follow every 4 bytes. A box of size 24 checks 8, 16 and 20.
  for (std::size_t at = 8; at + 4 <= size; at += at == 8 ? 8 : 4) {  // major brand, version, compatible brands
    const std::string_view brand = bytes.substr(at, 4);
    if (brand == "avif" || brand == "avis") return true;
  }
  return false;
}

// SVG is text: an optional mark and blanks, an XML declaration, comments or
// a document type, and then the <svg element itself.
bool isSvg(std::string_view bytes) {
  // Only the first 4096 bytes are looked at, lowercased, so "<SVG" and "<!DOCTYPE" match too; an
  // `<svg` further in is not found.
  const std::string head = asciiLower(bytes.substr(0, 4096));
  std::string_view rest = head;
  // Drops the UTF-8 byte order mark.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  for (;;) {
    const auto first = rest.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    rest.remove_prefix(first);
    std::string_view close;
    if (rest.starts_with("<?"))
      close = "?>";
    else if (rest.starts_with("<!--"))
      close = "-->";
    else if (rest.starts_with("<!doctype"))
      close = ">";
    else
      break;
    const auto end = rest.find(close);
    // An opened but unclosed declaration, comment or document type means not SVG.
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + close.size());
  }
  // "<svg" must be followed by a blank, "/" or ">", so "<svgx" or a text ending at "<svg" is
  // refused.
  return rest.starts_with("<svg") && rest.size() > 4 &&
         std::string_view(" \t\r\n/>").find(rest[4]) != std::string_view::npos;
}

bool windowsCanHold([[maybe_unused]] std::string_view name) {
#ifdef _WIN32
  return platform::win32::isAcceptedName(name);  // CON.png would open the console
#else
  return true;
#endif
}

// A bare file name: no folder, nothing hidden, nothing a file system refuses.
bool isBareName(std::string_view name) {
  // A leading dot would make a hidden name and a leading space a name hard to see.
  if (name.empty() || name.front() == '.' || name.front() == ' ') return false;
  const bool refused = std::any_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || std::string_view("/\\<>:\"|?*").find(c) != std::string_view::npos;
  });
  return !refused && windowsCanHold(name);
}

std::vector<std::string_view> componentsBelow(std::string_view path, std::string_view base) {
  std::vector<std::string_view> out;
  // The base is cut off by length, so `path` must begin with `base`. Parts are split on separators
  // and empty ones dropped: base "/f" and path "/f/a//b" give ["a", "b"].
  std::string_view rest = path.substr(std::min(base.size(), path.size()));
  while (!rest.empty()) {
    std::size_t n = 0;
    while (n < rest.size() && !platform::isSeparator(rest[n])) ++n;
    if (n > 0) out.push_back(rest.substr(0, n));
    // Without the `min`, a last part with no separator after it would remove past the end.
    rest.remove_prefix(std::min(n + 1, rest.size()));
  }
  return out;
}

// The canonical `path` as the document in the canonical folder `from` links
// to it: "/" between names, ".." to climb.
std::string linkFrom(const std::string& base, const std::string& from, const std::string& path) {
  // With from "/f/a/b" and path "/f/c/p.png", one name is shared, so the result is
  // "../../c/p.png". With from "/f/d" and path "/f/d/assets/x.png" it is "assets/x.png". Names
  // compare byte for byte.
  const auto a = componentsBelow(from, base);
  const auto b = componentsBelow(path, base);
  std::size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  std::string out;
  for (std::size_t i = same; i < a.size(); ++i) out += "../";
  for (std::size_t i = same; i < b.size(); ++i) {
    if (i > same) out += '/';
    out += b[i];
  }
  return out;
}

std::string lexicalParent(const std::string& path) {
  // It drops the last name and the separators before it but keeps a lone leading one: "/a/b" gives
  // "/a", "/a" gives "/", "a//b" gives "a".
  std::size_t i = path.size();
  while (i > 0 && !platform::isSeparator(path[i - 1])) --i;
  while (i > 1 && platform::isSeparator(path[i - 1])) --i;
  return path.substr(0, i);
}

// The canonical folder of the document `doc`, inside the canonical `base`.
Text documentFolder(const std::string& base, const std::string& folder, const std::string& doc) {
  // Confined for writing, since pictures will be written beside it.
  auto target = confine(folder, doc, Access::Write);
  if (!target) return target;
  if (!platform::isRegularFile(*target)) return Text::fail(ErrorCode::NotAFile, doc);
  // Beside the document as the page names it: a linked document's pictures
  // stay with the link.
  auto dir = platform::canonicalPath(lexicalParent(platform::joinLexical(base, doc)));
  if (!dir) return Text::fail(ErrorCode::Gone, doc);
  if (!platform::isWithin(*dir, base)) return Text::fail(ErrorCode::WriteOutsideFolder);
  return dir;
}

std::string randomHex() {
  std::random_device rd;
  // Two 32-bit draws make 64 bits, printed below as exactly 16 hex digits (shifts 60 down to 0).
  const std::uint64_t v = (std::uint64_t{rd()} << 32) ^ rd();
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
  return out;
}

// `name`, then "stem-1.ext", "stem-2.ext" …
std::string numbered(const std::string& name, int n) {
  // "cat.png" with 2 gives "cat-2.png". `checkPicture` has already required a picture ending, so
  // the name has a dot.
  if (n == 0) return name;
  const auto dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

Text checkPicture(const std::string& name, std::string_view bytes) {
  // The size limit is checked before the bytes are sniffed.
  if (bytes.size() > kMaxPictureBytes) return Text::fail(ErrorCode::PictureTooLarge, name);
  const std::string_view kind = pictureKind(bytes);
  if (kind.empty()) return Text::fail(ErrorCode::PictureRefused, name);
  // PNG bytes named "x.jpg" are refused, as the kind from the bytes must equal the kind from the
  // ending.
  if (kind != pictureKindOfName(name)) return Text::fail(ErrorCode::PictureMismatch, name);
  return Text::ok({});
}

// The bytes, complete, as a new file in `assets/` under the first free name:
// written aside first and then linked in without replacing anything, so no
// reader ever sees half a picture and nothing existing is overwritten.
Text writeInto(const std::string& base, const std::string& docDir, const std::string& name, std::string_view bytes) {
  const std::string assets = platform::joinLexical(docDir, "assets");
  // Missing folders up to `assets` are made first; the canonical check below then follows any
  // link.
  if (auto r = platform::createFolders(assets); !r) return Text::fail(ErrorCode::PictureNotSaved, r.detail());
  // A link named assets must not carry the picture out of the folder.
  auto dir = platform::canonicalPath(assets);
  if (!dir) return Text::fail(ErrorCode::PictureNotSaved, dir.detail());
  // `assets` resolving to the folder's top itself is refused too.
  if (!platform::isWithin(*dir, base) || *dir == base) return Text::fail(ErrorCode::WriteOutsideFolder);
  // A random temporary name keeps concurrent saves from writing over each other's partial file.
  const std::string temp = platform::joinLexical(*dir, ".vesk-picture-" + randomHex() + ".part");
  if (auto r = platform::writeFileAtomically(temp, bytes, 0644); !r) {
    return Text::fail(ErrorCode::PictureNotSaved, r.detail());
  }
  for (int n = 0; n < 10000; ++n) {
    const std::string candidate = numbered(name, n);
    // `renameNoReplace` answers false when the name is taken, moving on to the next number; a
    // failure removes the temporary file and stops.
    auto placed = platform::renameNoReplace(temp, platform::joinLexical(*dir, candidate));
    if (!placed) {
      (void)platform::removeFile(temp);
      return Text::fail(ErrorCode::PictureNotSaved, placed.detail());
    }
    // The link is counted from the document's canonical folder to the name actually taken.
    if (*placed) return Text::ok(linkFrom(base, docDir, platform::joinLexical(*dir, candidate)));
  }
  (void)platform::removeFile(temp);
  return Text::fail(ErrorCode::AlreadyExists, name);
}

}  // namespace

std::string_view pictureKind(std::string_view bytes) {
  // Fixed signatures come first; SVG, being text, is tried last. BMP also needs 26 bytes to count.
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
  if (bytes.starts_with("RIFF") && startsWith(bytes, 8, "WEBP")) return "webp";
  if (isAvif(bytes)) return "avif";
  if (bytes.starts_with("BM") && bytes.size() >= 26) return "bmp";
  if (isSvg(bytes)) return "svg";
  return {};
}

std::string_view pictureKindOfName(std::string_view name) {
  // Unlike `imageType`, "ico" is not accepted here, and jpg and jpeg both map to "jpeg".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEndings{{
      {"png", "png"},
      {"jpg", "jpeg"},
      {"jpeg", "jpeg"},
      {"gif", "gif"},
      {"webp", "webp"},
      {"avif", "avif"},
      {"bmp", "bmp"},
      {"svg", "svg"},
  }};
  const auto dot = name.rfind('.');
  // A name whose only dot is its first character, like ".png", has no ending.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string ending = asciiLower(name.substr(dot + 1));
  for (const auto& [e, kind] : kEndings) {
    if (e == ending) return kind;
  }
  return {};
}

std::optional<std::string> decodeBase64(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  // Any character outside the standard alphabet, blanks and "-" or "_" included, makes the whole
  // text invalid.
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Each 6-bit value is added, and a byte is emitted once 8 bits are ready. "TWE" gives 18 bits
    // and two bytes; the 2 bits left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

Result<std::string> savePicture(const std::string& folder, const std::string& doc, const std::string& name,
                                std::string_view bytes) {
  auto base = platform::canonicalPath(folder);
  if (!base) return Text::fail(ErrorCode::FolderUnopenable, base.detail());
  if (!isBareName(name)) return Text::fail(ErrorCode::BadName, name);
  if (pictureKindOfName(name).empty()) return Text::fail(ErrorCode::PictureRefused, name);
  // Name and bytes are checked before the document is looked up or anything is written.
  if (auto ok = checkPicture(name, bytes); !ok) return ok;
  auto dir = documentFolder(*base, folder, doc);
  if (!dir) return dir;
  return writeInto(*base, *dir, name, bytes);
}

Result<std::string> placeDroppedPicture(const std::string& folder, const std::string& doc, const std::string& name,
                                        const std::string& source) {
  auto base = platform::canonicalPath(folder);
  if (!base) return Text::fail(ErrorCode::FolderUnopenable, base.detail());
  auto from = platform::canonicalPath(source);
  if (!from) return Text::fail(ErrorCode::PictureUnreadable, from.detail());
  if (pictureKindOfName(*from).empty() || !platform::isRegularFile(*from)) {
    return Text::fail(ErrorCode::PictureRefused, source);
  }
  // A picture already inside the folder is only linked to, not copied, so `name` is not used
  // there.
  if (platform::isWithin(*from, *base)) {
    auto dir = documentFolder(*base, folder, doc);
    if (!dir) return dir;
    return Text::ok(linkFrom(*base, *dir, *from));
  }
  if (!isBareName(name)) return Text::fail(ErrorCode::BadName, name);
  std::string bytes;
  // The file is read and checked as freshly pasted bytes; the check uses `name`'s ending, not the
  // source's.
  if (auto r = platform::readFile(*from, bytes); !r) return Text::fail(ErrorCode::PictureUnreadable, r.detail());
  if (auto ok = checkPicture(name, bytes); !ok) return ok;
  auto dir = documentFolder(*base, folder, doc);
  if (!dir) return dir;
  return writeInto(*base, *dir, name, bytes);
}

#ifdef _WIN32
namespace {

// "C:\" or "C:/" first; "\\?\C:\" too where `longForm` (a canonical path).
bool onADrive(std::string_view p, bool longForm) {
  // The long form prefix "\\?\" is stripped only for canonical paths.
  if (longForm && p.rfind("\\\\?\\", 0) == 0) p.remove_prefix(4);
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return p.size() >= 3 && letter(p[0]) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

}  // namespace
#endif

std::optional<std::string> droppedFilePath(const std::string& path) {
#ifdef _WIN32
  // Only absolute paths are taken: a drive path on Windows, a leading "/" elsewhere.
  if (!onADrive(path, false)) return std::nullopt;
#else
  if (path.empty() || path.front() != '/') return std::nullopt;
#endif
  auto canon = platform::canonicalPath(path);
  // A path that cannot be resolved, or that is not a regular file after links are followed, gives
  // no path.
  if (!canon || !platform::isRegularFile(*canon)) return std::nullopt;
#ifdef _WIN32
  // A link on a drive may lead onto a share.
  if (!onADrive(*canon, true)) return std::nullopt;
  // On Windows the answer is the display form of the canonical path.
  return platform::win32::displayPath(*canon);
#else
  return std::move(*canon);
#endif
}

}  // namespace vesk::documents
