// Reading and writing documents strictly inside the open folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::documents {

enum class Access { Read, Write };

// The confinement check: the canonical path of an existing file or folder
// that lies inside the canonical `folder`, or why not.
// Pipes, sockets and devices are refused.
Result<std::string> confine(const std::string& folder, const std::string& path, Access access);

// A failed file access as the user reads it: permission, size and a full
// disk name `path`; anything else is `fallback` with the system's detail.
// For a save (fallback CannotWrite) a file too large is TooLargeToSave.
Error fileError(const Error& error, const std::string& path, ErrorCode fallback);

// read_md_file: the document's bytes, which are UTF-8.
Result<std::string> readMarkdownFile(const std::string& folder, const std::string& path);

// write_md_file: replaces the existing document's content; never creates one
// and never leaves it half written.
Result<void> writeMarkdownFile(const std::string& folder, const std::string& path, std::string_view content);

// write_md_file with a version check: with `expect`, a file whose token is no
// longer `expect` is left as it is and the answer is ChangedElsewhere.
// On success the canonical target and the token of the bytes just written.
struct Written {
  std::string target;
  std::string version;
};
Result<Written> writeMarkdownFileExpecting(const std::string& folder, const std::string& path, std::string_view content,
                                           const std::optional<std::string>& expect);

}  // namespace vesk::documents
