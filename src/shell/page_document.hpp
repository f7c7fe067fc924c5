// Which document under the page's own origin may reach the host, and how
// files of the open folder are served so that nothing in them can. Both
// shells follow these rules.
#pragma once

#include <array>
#include <string_view>

#include "config.hpp"

namespace vesk::shell {

// The page document: the one document the bridge is put in and whose calls
// the host answers (top frame only).
inline constexpr std::string_view kPagePath = "/index.html";
static_assert(kPagePath.substr(1) == config::kMainWindow.content);

// True when `uri` is the page document under `origin` (scheme and host,
// e.g. "vesk://app"), its query and fragment aside. Folder pictures and
// every other path under the origin are not.
constexpr bool isPageDocument(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  std::string_view rest = uri.substr(origin.size());
  return rest.substr(0, rest.find_first_of("?#")) == kPagePath;
}

struct Header {
  const char* name;
  const char* value;
};

// Sent with every answer from the open folder: shown on its own, such a
// file runs no script, loads nothing, and is never sniffed into a type that
// could.
inline constexpr std::array<Header, 2> kFolderFileHeaders{{
    {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"},
    {"X-Content-Type-Options", "nosniff"},
}};

}  // namespace vesk::shell
