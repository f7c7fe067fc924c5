// The Markdown walk: every Markdown file below a folder, as relative
// document paths.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vesk::documents {

struct MarkdownFile {
  std::string path;     // relative document path, UTF-8, "/" between names
  std::string rawPath;  // the same path in the names' own bytes; empty when identical
};

// Name test: not a folder is decided elsewhere; this is the extension rule
// (lower-cased name ends with ".md").
bool isMarkdownName(std::string_view name);

// The naming rule of the tree, which create and rename keep too: a relative
// path ("/" between names) whose names do not begin with "." and whose last
// name is a Markdown name.
bool isListedPath(std::string_view rel);

struct Walk {
  std::vector<MarkdownFile> files;  // sorted by UTF-8 bytes of `path`
  // Relative paths (UTF-8, "/") of the folders below the root that could not
  // be read and were left out; sorted. A folder that vanished is not one.
  std::vector<std::string> skipped;
  // With `wantFolders`: the path on disk of every folder walked, root first.
  std::vector<std::string> folders;
};

// Walks `folder` (as given, not canonicalised). Only what reading would open
// is listed: a link counts when it leads to something inside the folder,
// and each real folder is walked once, whatever number of routes lead to it
// (a real path wins over a link). Fails only when `folder` itself is no
// folder or cannot be read. Once `stop` is requested it opens no further
// folder and answers what it has.
Result<Walk> walkMarkdown(const std::string& folder, const std::stop_token& stop = {}, bool wantFolders = false);

// The same walk, handing each folder's files to `take` as soon as that folder
// is read, in the walk's own order (the files are moved out, and the answer's
// `files` stays empty). Sorting what `take` got by `path` (a stable sort)
// gives walkMarkdown's `files`.
using TakeFiles = std::function<void(std::vector<MarkdownFile>&)>;
Result<Walk> walkMarkdownInto(const std::string& folder, const TakeFiles& take, const std::stop_token& stop = {});

// list_md_files: the relative document paths and the folders left out.
struct Listing {
  std::vector<std::string> paths;
  std::vector<std::string> skipped;
};
Result<Listing> listMarkdownFolder(const std::string& folder, const std::stop_token& stop = {});

// The relative document paths only.
Result<std::vector<std::string>> listMarkdownFiles(const std::string& folder);

}  // namespace vesk::documents
