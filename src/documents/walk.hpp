// The Markdown walk: every Markdown file below a folder, as relative
// document paths.
#pragma once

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

// Walks `folder` (as given, not canonicalised), sorted by UTF-8 bytes. Fails
// with the listing's messages.
Result<std::vector<MarkdownFile>> walkMarkdown(const std::string& folder);

// list_md_files: the relative document paths only.
Result<std::vector<std::string>> listMarkdownFiles(const std::string& folder);

}  // namespace vesk::documents
