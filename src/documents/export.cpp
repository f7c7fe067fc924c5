/*
 * Decides and writes the destinations of HTML and PDF exports. exportTarget checks the name's
 * ending, canonicalizes the parent folder, confines it unless the user picked it, and refuses
 * folders, special files, and existing files unless replacing is allowed. Text is then written
 * atomically by writeExport. Engine output goes instead to a hidden scratch file from
 * exportScratchBeside in the same folder, and placeExport checks it before moving it over the
 * target.
 */
#include "documents/export.hpp"

#include <cstdint>
#include <random>

#include "platform/platform.hpp"

namespace vesk::documents {

namespace {

using Path = Result<std::string>;

// Only ASCII capitals in s are folded, so `ending` must be lower case; "Notes.PDF" matches ".pdf".
bool endsWithNoCase(std::string_view s, std::string_view ending) {
  if (s.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = s[s.size() - ending.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

bool hasEnding(std::string_view name, ExportKind kind) {
  if (kind == ExportKind::Pdf) return endsWithNoCase(name, ".pdf");
  return endsWithNoCase(name, ".html") || endsWithNoCase(name, ".htm");
}

// The last name of `path` and what stands before it.
std::pair<std::string, std::string> splitLast(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !platform::isSeparator(path[i - 1])) --i;
  // Separators before the name are dropped, but one character is kept: "a//b.pdf" gives "a" and
  // "b.pdf", "/x.pdf" gives "/" and "x.pdf".
  std::size_t parentEnd = i;
  while (parentEnd > 1 && platform::isSeparator(path[parentEnd - 1])) --parentEnd;
  return {path.substr(0, parentEnd), path.substr(i)};
}

std::string randomHex() {
  std::random_device rd;
  // Two draws are combined into 64 bits, then printed as 16 hex digits, highest first, shift 60
  // down to 0.
  const std::uint64_t v = (std::uint64_t{rd()} << 32) ^ rd();
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
  return out;
}

// Exports up to this size are read back to check what the engine wrote.
constexpr std::uint64_t kCheckedBytes = std::uint64_t{256} << 20;

}  // namespace

Result<std::string> exportTarget(const ExportPlace& place, ExportKind kind) {
  const std::string& asked = place.target;
  std::string joined;
  if (place.folder) {
    joined = platform::joinLexical(*place.folder, asked);
  } else {
    // Without a folder only a picked, absolute path can be meant.
    joined = platform::joinLexical("", asked);
    if (!place.picked) return Path::fail(ErrorCode::ExportOutside, asked);
  }
  auto [parent, name] = splitLast(joined);
  // The ending check keeps an export from overwriting a document: "notes.md" for Html is
  // ExportNameBad.
  if (name.empty() || name == "." || name == ".." || !hasEnding(name, kind)) {
    return Path::fail(ErrorCode::ExportNameBad, asked);
  }
  // The parent must already exist; nothing is created.
  auto dir = platform::canonicalPath(parent);
  if (!dir) return Path::fail(ErrorCode::FolderUnopenable, dir.detail());
  if (!platform::isDirectory(*dir)) return Path::fail(ErrorCode::NotAFolder, parent);
  // A picked path skips confinement; any other must lie inside the canonical folder.
  if (!place.picked) {
    auto folder = platform::canonicalPath(*place.folder);
    if (!folder) return Path::fail(ErrorCode::FolderUnopenable, folder.detail());
    if (!platform::isWithin(*dir, *folder)) return Path::fail(ErrorCode::ExportOutside, asked);
  }
  std::string target = platform::joinLexical(*dir, name);
  // A link in the way is replaced itself, never followed; a folder or a
  // pipe is not a file to replace.
  if (platform::isDirectory(target) || platform::isSpecialFile(target)) {
    return Path::fail(ErrorCode::NotAFile, asked);
  }
  // A successful canonicalPath serves as the existence test.
  if (!place.replace && platform::canonicalPath(target)) return Path::fail(ErrorCode::AlreadyExists, asked);
  return Path::ok(std::move(target));
}

Result<void> writeExport(const std::string& target, std::string_view content) {
  // A failure is recoded to ExportNotSaved; the new file gets mode 0644.
  return recoded(platform::writeFileAtomically(target, content, 0644), ErrorCode::ExportNotSaved);
}

std::string exportScratchBeside(const std::string& target) {
  // The scratch sits in the target's folder, so the later move stays in one directory; the leading
  // dot hides it from listings on Unix-like systems.
  return platform::joinLexical(splitLast(target).first, ".vesk-export-" + randomHex() + ".part");
}

Result<void> placeExport(const std::string& scratch, const std::string& target, ExportKind kind) {
  std::string head;
  platform::FileStamp stamp;
  // The read stops at kCheckedBytes, while the stamp still records the file's size.
  auto read = platform::readFile(scratch, head, &stamp, kCheckedBytes);
  // One too large to read for the check is taken as the engine wrote it.
  const bool good = read ? (kind == ExportKind::Pdf ? head.starts_with("%PDF-") : !head.empty())
                         : read.code() == ErrorCode::TooLarge && stamp.size > 0;
  // Swapping with an empty string frees up to 256 MiB before the move.
  std::string().swap(head);
  if (!good) {
    (void)platform::removeFile(scratch);
    return Result<void>::fail(ErrorCode::ExportNotSaved, read ? "the engine wrote no usable file" : read.detail());
  }
  if (auto r = platform::moveReplacing(scratch, target); !r) {
    (void)platform::removeFile(scratch);
    return Result<void>::fail(ErrorCode::ExportNotSaved, r.detail());
  }
  return Result<void>::ok();
}

}  // namespace vesk::documents
