// Version tokens: a short string that changes whenever a file's bytes change.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace vesk::documents {

// The token of `bytes` read from a file with `stamp`: size, modification
// time and a hash of the content, so that a rewrite with the same size in
// the same clock tick still shows.
std::string versionToken(const platform::FileStamp& stamp, std::string_view bytes);

// The current token of the file at a canonical path; failure is the
// system's error text.
Result<std::string> currentVersion(const std::string& target);

// md_file_version: confined and checked exactly like read_md_file.
Result<std::string> markdownFileVersion(const std::string& folder, const std::string& path);

}  // namespace vesk::documents
