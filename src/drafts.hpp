// Drafts: the unsaved text of a document, kept in the user's private state
// folder so that a crash or a killed process loses nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "state.hpp"

namespace vesk::drafts {

struct Draft {
  std::string folder;
  std::string path;
  std::string content;
  std::optional<std::string> version;  // the document's version the edits started from
  std::int64_t savedAt = 0;            // milliseconds since the epoch
};

// $XDG_STATE_HOME/vesk/drafts (default ~/.local/state/vesk/drafts); on
// Windows %LOCALAPPDATA%\Vesk\drafts.
Result<std::string> draftsFolder();

// One file per document, replaced atomically, readable only by the user.
Result<void> save(const Draft& draft);
// Every readable draft, oldest first; files that are not drafts are skipped.
Result<std::vector<Draft>> all();
// Removes the document's draft; none is no failure.
Result<void> drop(const std::string& folder, const std::string& path);

// The close guard's "关闭并丢弃": the draft of the document whose edits are
// thrown away goes too (the page said which with its unsaved flag).
Result<void> dropDiscarded(const DirtyFlag& dirty);

// The draft file's name for a document.
std::string fileNameFor(const std::string& folder, const std::string& path);

}  // namespace vesk::drafts
