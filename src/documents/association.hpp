// Registering the program as a handler for Markdown files, for the current
// user only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::documents {

struct Registration {
  std::string exe;  // the executable's path (UTF-8)
  // The installed package's desktop entry when it already starts this very
  // program for Markdown: then no entry of the user's is written, so that
  // "open with" does not list Vesk twice.
  std::optional<std::string> packagedEntry;
};

// register_md_association; `appId` names the package's desktop entry.
Result<Registration> registerMarkdownAssociation(std::string_view appId);

// The packaged desktop entry `appId`.desktop (under $XDG_DATA_DIRS) when it
// starts `exe` for Markdown files. Always none on Windows.
std::optional<std::string> packagedEntryFor(const std::string& exe, std::string_view appId);

}  // namespace vesk::documents
