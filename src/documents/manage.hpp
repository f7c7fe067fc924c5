// Creating, renaming and trashing documents of the open folder, and reading
// its pictures. Confined like writing: nothing outside the folder is touched.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::documents {

// create_md_file: a new, empty document at `path` (".md" added when the name
// has no Markdown ending; missing folders inside are made). Never replaces
// anything. The new document's path relative to the folder.
Result<std::string> createMarkdownFile(const std::string& folder, const std::string& path);

// rename_md_file: moves the document `from` to `to` (".md" added as above,
// missing folders made), never over an existing name. The new relative path.
Result<std::string> renameMarkdownFile(const std::string& folder, const std::string& from, const std::string& to);

// trash_md_file: moves the document to the desktop's trash; never deletes.
Result<void> trashMarkdownFile(const std::string& folder, const std::string& path);

// The content type of a picture name the page may show ("" for anything else).
std::string_view imageType(std::string_view name);

struct Image {
  std::string bytes;
  std::string_view type;
};

// A picture inside the open folder, confined like reading; only picture types.
Result<Image> readFolderImage(const std::string& folder, const std::string& path);

}  // namespace vesk::documents
