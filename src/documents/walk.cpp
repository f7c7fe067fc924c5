#include "documents/walk.hpp"

#include <algorithm>
#include <utility>

#include "documents/text.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

namespace {

class Walker {
 public:
  explicit Walker(std::vector<MarkdownFile>& out) : out_(out) {}

  // Walks `dir`, whose relative path is `rel` (names as UTF-8) and `raw`
  // (names as stored), up to the first error.
  Result<void> walk(const std::string& dir, const std::string& rel, const std::string& raw) {
    // Subfolders are walked after this listing is closed, so that open
    // folders do not pile up with the depth.
    std::vector<std::pair<std::string, std::string>> subfolders;  // (name as UTF-8, raw name)
    platform::FileId self;
    {
      auto opened = platform::Directory::open(dir);
      if (!opened) return Result<void>::fail(ErrorCode::FolderUnreadable, opened.detail());
      platform::Directory& d = *opened;
      self = d.id();
      // A link back to a folder we are already inside would repeat it forever.
      if (std::find(ancestors_.begin(), ancestors_.end(), self) != ancestors_.end()) return Result<void>::ok();
      for (;;) {
        auto more = d.next();
        if (!more) return Result<void>::fail(ErrorCode::EntryUnreadable, more.detail());
        if (!*more) break;
        const std::string_view name = d.name();
        if (name.front() == '.') continue;
        const bool folder = d.isDirectory();
        if (!folder && !isMarkdownName(name)) continue;
        std::string utf8 = text::toUtf8Lossy(name);
        if (folder) {
          subfolders.emplace_back(std::move(utf8), std::string(name));
          continue;
        }
        MarkdownFile f;
        f.path = join(rel, utf8);
        if (!raw.empty() || utf8 != name) f.rawPath = join(raw.empty() ? rel : raw, name);
        out_.push_back(std::move(f));
      }
    }

    ancestors_.push_back(self);
    for (const auto& [utf8, name] : subfolders) {
      const std::string childRaw = (!raw.empty() || utf8 != name) ? join(raw.empty() ? rel : raw, name) : "";
      if (auto r = walk(childPath(dir, name), join(rel, utf8), childRaw); !r) return r;
    }
    ancestors_.pop_back();
    return Result<void>::ok();
  }

 private:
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

  std::vector<MarkdownFile>& out_;
  std::vector<platform::FileId> ancestors_;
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

Result<std::vector<MarkdownFile>> walkMarkdown(const std::string& folder) {
  using R = Result<std::vector<MarkdownFile>>;
  if (!platform::isDirectory(folder)) return R::fail(ErrorCode::NotAFolder, folder);
  std::vector<MarkdownFile> files;
  if (auto r = Walker(files).walk(folder, "", ""); !r) return R::fail(r.error());
  std::stable_sort(files.begin(), files.end(),
                   [](const MarkdownFile& a, const MarkdownFile& b) { return a.path < b.path; });
  return R::ok(std::move(files));
}

Result<std::vector<std::string>> listMarkdownFiles(const std::string& folder) {
  using R = Result<std::vector<std::string>>;
  auto files = walkMarkdown(folder);
  if (!files) return R::fail(files.error());
  std::vector<std::string> paths;
  paths.reserve(files->size());
  for (auto& f : *files) paths.push_back(std::move(f.path));
  return R::ok(std::move(paths));
}

}  // namespace vesk::documents
