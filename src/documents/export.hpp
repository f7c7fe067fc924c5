// Where exports (HTML, PDF) of a document go: inside the open folder,
// confined like saves, or exactly where the user chose in the save dialog.
// Written whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::documents {

// The ending an export of each kind must carry: ".html" (".htm" too) or ".pdf".
enum class ExportKind { Html, Pdf };

struct ExportPlace {
  // The open folder (none for a document that has none).
  std::optional<std::string> folder;
  // Where the file goes: absolute, or relative to the folder.
  std::string target;
  // The user chose exactly this path in the save dialog: it may lie anywhere.
  bool picked = false;
  // An existing file of that name may be replaced (the dialog asked).
  bool replace = false;
};

// The absolute path the export is to be written to, its folder canonical;
// nothing is written. Refuses a target without the kind's ending (so a
// document is never overwritten by its export), one outside the folder that
// was not picked, a folder or special file in the way, and an existing file
// unless `replace`.
Result<std::string> exportTarget(const ExportPlace& place, ExportKind kind);

// Writes `content` at the checked `target`: aside first, then renamed over,
// so a failure leaves no half-written file and the old one as it was.
Result<void> writeExport(const std::string& target, std::string_view content);

// A fresh name beside `target` for an engine to write the export into.
std::string exportScratchBeside(const std::string& target);

// Takes the engine's finished `scratch` file into `target`; a scratch that is
// missing, empty or not of the kind is refused. The scratch is gone after
// either way.
Result<void> placeExport(const std::string& scratch, const std::string& target, ExportKind kind);

}  // namespace vesk::documents
