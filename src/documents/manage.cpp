#include "documents/manage.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "documents/confined.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"
#ifdef _WIN32
#include "platform/win32/win32.hpp"
#endif

namespace vesk::documents {

namespace {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr std::string_view kSeparators = "/\\";
// Characters Windows refuses in names; ":" would also open a hidden stream.
constexpr std::string_view kForbidden = "<>:\"|?*";
#else
constexpr char kSeparator = '/';
constexpr std::string_view kSeparators = "/";
constexpr std::string_view kForbidden = "";
#endif

bool isSep(char c) { return kSeparators.find(c) != std::string_view::npos; }

std::string_view lastName(std::string_view path) {
  const auto slash = path.find_last_of(kSeparators);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  if (slash == 0 || slash == std::string::npos) return std::string(1, kSeparator);
#ifdef _WIN32
  // A drive's root keeps its separator: "C:\".
  if (path[slash - 1] == ':') return path.substr(0, slash + 1);
#endif
  return path.substr(0, slash);
}

// `dir` and one more name below it.
std::string below(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || !isSep(out.back())) out += kSeparator;
  out += name;
  return out;
}

bool hasMarkdownEnding(std::string_view name) { return isMarkdownName(lastName(name)); }

// A name the page asks for: not empty, not "." or "..", no separator at the
// end, no control characters (NUL included).
bool isUsableName(std::string_view path) {
  if (path.empty() || isSep(path.back())) return false;
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || kForbidden.find(c) != std::string_view::npos;
  });
  if (control) return false;
  const std::string_view name = lastName(path);
  if (name.find_first_not_of(' ') == std::string_view::npos || name == "." || name == "..") return false;
#ifdef _WIN32
  // Every folder on the way too: one refused there would still be made.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find_first_of(kSeparators, start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part != "." && part != ".." && !platform::win32::isAcceptedName(part)) return false;
    start = end + 1;
  }
#endif
  return true;
}

std::string withMarkdownEnding(const std::string& path) { return hasMarkdownEnding(path) ? path : path + ".md"; }

// The page's form of a path below `base`: names joined by "/".
std::string relativeTo(const std::string& base, const std::string& full) {
  std::string rel = full.substr(isSep(base.back()) ? base.size() : base.size() + 1);
  std::replace(rel.begin(), rel.end(), kSeparator, '/');
  return rel;
}

// Where a name that may not exist yet lands: the deepest existing folder on
// its way, canonical (links followed), plus the names still to be made. It
// must lie inside `base` and not be `base` itself.
Result<std::string> confineNew(const std::string& base, const std::string& path) {
  using R = Result<std::string>;
  const std::string joined = platform::joinLexical(base, path);
  std::string dir = parentOf(joined);
  std::string rest(lastName(joined));
  for (;;) {
    if (auto canon = platform::canonicalPath(dir)) {
      std::string full = below(*canon, rest);
      if (full == base || !platform::isWithin(full, base)) return R::fail(ErrorCode::WriteOutsideFolder);
      return R::ok(std::move(full));
    }
    rest.insert(0, 1, kSeparator).insert(0, lastName(dir));
    std::string up = parentOf(dir);
    if (up == dir) return R::fail(ErrorCode::WriteOutsideFolder);  // no existing folder on the way
    dir = std::move(up);
  }
}

// An existing document of the folder, confined like writing. The entry
// itself is answered (a link stays a link), below its canonical folder.
Result<std::string> existingDocument(const std::string& base, const std::string& folder, const std::string& path) {
  using R = Result<std::string>;
  auto target = confine(folder, path, Access::Write);
  if (!target) return target;
  const std::string joined = platform::joinLexical(base, path);
  if (!platform::isRegularFile(*target) || !hasMarkdownEnding(*target) || !hasMarkdownEnding(joined)) {
    return R::fail(ErrorCode::NotMarkdown, path);
  }
  auto parent = platform::canonicalPath(parentOf(joined));
  if (!parent) return R::fail(ErrorCode::Gone, path);
  std::string entry = below(*parent, lastName(joined));
  if (!platform::isWithin(entry, base) || entry == base) return R::fail(ErrorCode::WriteOutsideFolder);
  return R::ok(std::move(entry));
}

// A platform failure as the command's: a link in the way stays "outside",
// anything else becomes `failure` with the system's text.
Error outsideOr(const Error& e, ErrorCode failure) {
  if (e.code == ErrorCode::WriteOutsideFolder) return e;
  return {failure, e.detail};
}

Result<std::string> canonicalFolder(const std::string& folder) {
  auto base = platform::canonicalPath(folder);
  return recoded(std::move(base), ErrorCode::FolderUnopenable);
}

}  // namespace

Result<std::string> createMarkdownFile(const std::string& folder, const std::string& path) {
  using R = Result<std::string>;
  auto base = canonicalFolder(folder);
  if (!base) return base;
  if (!isUsableName(path)) return R::fail(ErrorCode::BadName, path);
  auto full = confineNew(*base, withMarkdownEnding(path));
  if (!full) return full;
  const std::string rel = relativeTo(*base, *full);
  if (!isListedPath(rel)) return R::fail(ErrorCode::HiddenName, path);
  auto made = platform::createFileBelow(*base, rel);
  if (!made) return R::fail(outsideOr(made.error(), ErrorCode::CannotCreate));
  if (!*made) return R::fail(ErrorCode::AlreadyExists, rel);
  return R::ok(rel);
}

Result<std::string> renameMarkdownFile(const std::string& folder, const std::string& from, const std::string& to) {
  using R = Result<std::string>;
  auto base = canonicalFolder(folder);
  if (!base) return base;
  auto entry = existingDocument(*base, folder, from);
  if (!entry) return entry;
  if (!isUsableName(to)) return R::fail(ErrorCode::BadName, to);
  auto full = confineNew(*base, withMarkdownEnding(to));
  if (!full) return full;
  const std::string rel = relativeTo(*base, *full);
  if (!isListedPath(rel)) return R::fail(ErrorCode::HiddenName, to);
  auto moved = platform::renameBelow(*entry, *base, rel);
  if (!moved) return R::fail(outsideOr(moved.error(), ErrorCode::CannotRename));
  if (!*moved) return R::fail(ErrorCode::AlreadyExists, rel);
  return R::ok(rel);
}

Result<void> trashMarkdownFile(const std::string& folder, const std::string& path) {
  auto base = canonicalFolder(folder);
  if (!base) return Result<void>::fail(base.error());
  auto entry = existingDocument(*base, folder, path);
  if (!entry) return Result<void>::fail(entry.error());
  return recoded(platform::moveToTrash(*entry), ErrorCode::NoTrash);
}

std::string_view imageType(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
  }};
  const std::string_view last = lastName(name);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string ext = asciiLower(last.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return {};
}

Result<Image> readFolderImage(const std::string& folder, const std::string& path) {
  using R = Result<Image>;
  const std::string_view type = imageType(path);
  if (type.empty()) return R::fail(ErrorCode::NotAPicture, path);
  auto target = confine(folder, path, Access::Read);
  if (!target) return R::fail(target.error());
  // The bytes served are the target's, so its own name must be a picture's too.
  if (imageType(*target) != type || !platform::isRegularFile(*target)) {
    return R::fail(ErrorCode::NotAPicture, path);
  }
  Image image;
  image.type = type;
  if (auto r = platform::readFile(*target, image.bytes, nullptr, platform::kPictureSizeLimit); !r) {
    return R::fail(fileError(r.error(), path, ErrorCode::CannotRead));
  }
  return R::ok(std::move(image));
}

}  // namespace vesk::documents
