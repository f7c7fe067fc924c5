// Reading and writing documents strictly inside the open folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::documents {

enum class Access { Read, Write };

// The confinement check: the canonical path of an existing file or folder
// that lies inside the canonical `folder`, or the command's error message.
// Pipes, sockets and devices are refused.
Result<std::string> confine(const std::string& folder, const std::string& path, Access access);

// read_md_file: the document's bytes, which are UTF-8.
Result<std::string> readMarkdownFile(const std::string& folder, const std::string& path);

// write_md_file: replaces the existing document's content; never creates one
// and never leaves it half written.
Result<void> writeMarkdownFile(const std::string& folder, const std::string& path, std::string_view content);

}  // namespace vesk::documents
