#include "documents/walk.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "documents/text.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

namespace {

struct FileIdHash {
  std::size_t operator()(const platform::FileId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};

// One folder still to walk: its path on disk and its relative path, in
// UTF-8 (`rel`) and in the names' own bytes (`raw`, empty when the same).
struct Pending {
  std::string dir;
  std::string rel;
  std::string raw;
  bool link = false;  // reached through a link
};

class Walker {
 public:
  Walker(Walk& out, std::string base, const std::stop_token& stop, bool wantFolders, const TakeFiles* take = nullptr)
      : out_(out), base_(std::move(base)), stop_(stop), wantFolders_(wantFolders), take_(take) {}

  Result<void> run(const std::string& root) {
    // The root alone must be readable: without it there is nothing to list.
    auto opened = platform::Directory::open(root);
    if (!opened) return Result<void>::fail(ErrorCode::FolderUnreadable, opened.detail());
    seen_.insert(opened->id());
    if (wantFolders_) out_.folders.push_back(root);
    list(*opened, {root, "", ""});
    handOn();
    // Real folders first, then the links to folders not walked yet, in the
    // order of their paths, so that the route a folder is listed under does
    // not depend on the order the file system lists names in.
    for (;;) {
      while (!todo_.empty() && !stop_.stop_requested()) {
        Pending p = std::move(todo_.back());
        todo_.pop_back();
        enter(p);
      }
      if (links_.empty() || stop_.stop_requested()) break;
      std::vector<Pending> batch = std::exchange(links_, {});
      std::sort(batch.begin(), batch.end(), [](const Pending& a, const Pending& b) { return a.rel < b.rel; });
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) todo_.push_back(std::move(*it));
    }
    return Result<void>::ok();
  }

 private:
  void enter(const Pending& p) {
    auto opened = platform::Directory::open(p.dir);
    if (!opened) {
      // A folder removed since it was listed is simply no longer there. One
      // behind a link is named under its own path, if at all.
      if (!p.link && platform::isDirectory(p.dir)) out_.skipped.push_back(p.rel);
      return;
    }
    // Each real folder once: a web of links would otherwise multiply the walk.
    if (!seen_.insert(opened->id()).second) return;
    if (wantFolders_) out_.folders.push_back(p.dir);
    list(*opened, p);
    handOn();
  }

  // The files found so far go to the taker, if there is one.
  void handOn() {
    if (!take_ || out_.files.empty()) return;
    (*take_)(out_.files);
    out_.files.clear();
  }

  // Takes the entries of the open folder `d`; its subfolders go to todo_ and
  // links_, walked after `d` is closed so that open folders do not pile up.
  void list(platform::Directory& d, const Pending& at) {
    for (;;) {
      auto more = d.next();
      if (!more) {
        out_.skipped.push_back(at.rel);
        return;
      }
      if (!*more) return;
      const std::string_view name = d.name();
      if (name.front() == '.') continue;
      const auto kind = d.kind();
      const bool markdown = isMarkdownName(name);
      bool folder = kind == platform::Directory::Kind::Folder;
      bool link = false;
      if (kind == platform::Directory::Kind::Link) {
        if (!markdown && !d.isDirectory()) continue;
        // Only what a read would open: the link must lead inside the folder.
        auto target = platform::canonicalPath(childPath(at.dir, name));
        if (!target || !platform::isWithin(*target, base_)) continue;
        folder = platform::isDirectory(*target);
        if (!folder && !platform::isRegularFile(*target)) continue;
        link = true;
      } else if (!folder && kind != platform::Directory::Kind::File) {
        continue;  // pipes, sockets and devices are never documents
      }
      if (!folder && !markdown) continue;
      std::string utf8 = text::toUtf8Lossy(name);
      const bool rawDiffers = !at.raw.empty() || utf8 != name;
      std::string raw = rawDiffers ? join(at.raw.empty() ? at.rel : at.raw, name) : std::string();
      if (folder) {
        (link ? links_ : todo_).push_back({childPath(at.dir, name), join(at.rel, utf8), std::move(raw), link});
        continue;
      }
      out_.files.push_back({join(at.rel, utf8), std::move(raw)});
    }
  }

  static std::string join(const std::string& prefix, std::string_view name) {
    std::string s;
    s.reserve(prefix.size() + 1 + name.size());
    s = prefix;
    if (!s.empty()) s += '/';
    s += name;
    return s;
  }

  static std::string childPath(const std::string& dir, std::string_view name) {
    std::string s;
    s.reserve(dir.size() + 1 + name.size());
    s = dir;
    if (s.empty() || !platform::isSeparator(s.back())) s += '/';
    s += name;
    return s;
  }

  Walk& out_;
  std::string base_;  // the canonical root
  const std::stop_token& stop_;
  bool wantFolders_;
  const TakeFiles* take_;
  std::unordered_set<platform::FileId, FileIdHash> seen_;
  std::vector<Pending> todo_;
  std::vector<Pending> links_;
};

}  // namespace

bool isMarkdownName(std::string_view name) {
  // Only two characters outside ASCII lower-case to ASCII (U+212A to "k",
  // U+0130 to "i" + U+0307), so the full lower-case form ends in ".md"
  // exactly when the name's last three bytes are ".md" in any ASCII case.
  if (name.size() < 3) return false;
  const std::string_view tail = name.substr(name.size() - 3);
  return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'd';
}

bool isListedPath(std::string_view rel) {
  std::string_view name;
  for (std::size_t from = 0;; from += name.size() + 1) {
    const std::size_t slash = rel.find('/', from);
    name = rel.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (name.empty() || name.front() == '.') return false;
    if (slash == std::string_view::npos) return isMarkdownName(name);
  }
}

Result<Walk> walkMarkdown(const std::string& folder, const std::stop_token& stop, bool wantFolders) {
  using R = Result<Walk>;
  if (!platform::isDirectory(folder)) return R::fail(ErrorCode::NotAFolder, folder);
  auto base = platform::canonicalPath(folder);
  if (!base) return R::fail(ErrorCode::NotAFolder, folder);
  Walk walk;
  if (auto r = Walker(walk, std::move(*base), stop, wantFolders).run(folder); !r) return R::fail(r.error());
  std::stable_sort(walk.files.begin(), walk.files.end(),
                   [](const MarkdownFile& a, const MarkdownFile& b) { return a.path < b.path; });
  std::sort(walk.skipped.begin(), walk.skipped.end());
  walk.skipped.erase(std::unique(walk.skipped.begin(), walk.skipped.end()), walk.skipped.end());
  return R::ok(std::move(walk));
}

Result<Walk> walkMarkdownInto(const std::string& folder, const TakeFiles& take, const std::stop_token& stop) {
  using R = Result<Walk>;
  if (!platform::isDirectory(folder)) return R::fail(ErrorCode::NotAFolder, folder);
  auto base = platform::canonicalPath(folder);
  if (!base) return R::fail(ErrorCode::NotAFolder, folder);
  Walk walk;
  if (auto r = Walker(walk, std::move(*base), stop, false, &take).run(folder); !r) return R::fail(r.error());
  std::sort(walk.skipped.begin(), walk.skipped.end());
  walk.skipped.erase(std::unique(walk.skipped.begin(), walk.skipped.end()), walk.skipped.end());
  return R::ok(std::move(walk));
}

Result<Listing> listMarkdownFolder(const std::string& folder, const std::stop_token& stop) {
  using R = Result<Listing>;
  auto walk = walkMarkdown(folder, stop);
  if (!walk) return R::fail(walk.error());
  Listing out;
  out.paths.reserve(walk->files.size());
  for (auto& f : walk->files) out.paths.push_back(std::move(f.path));
  out.skipped = std::move(walk->skipped);
  return R::ok(std::move(out));
}

Result<std::vector<std::string>> listMarkdownFiles(const std::string& folder) {
  using R = Result<std::vector<std::string>>;
  auto listing = listMarkdownFolder(folder);
  if (!listing) return R::fail(listing.error());
  return R::ok(std::move(listing->paths));
}

}  // namespace vesk::documents
