// The few OS calls the document service needs. POSIX flavour in posix/,
// Windows flavour in win32/; paths are UTF-8 on both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vesk::platform {

// "<system message> (os error N)", the message without trailing white space.
std::string errorText(int code);

// --- Path syntax -----------------------------------------------------------

bool isSeparator(char c);

// Joins `path` onto the absolute `base` without touching the disk: an
// absolute `path` replaces `base`; "." components drop out; ".." removes
// the last name built so far but never the root; empty `path` leaves `base`.
std::string joinLexical(std::string_view base, std::string_view path);

// True when canonical `target` is `folder` or lies below it, comparing whole
// components (so /notes2 is not inside /notes).
bool isWithin(std::string_view target, std::string_view folder);

// --- File system -----------------------------------------------------------

// The canonical absolute path of an existing object, every link followed.
Result<std::string> canonicalPath(const std::string& path);

// Whether `path` names a folder, links followed. A failed query is false.
bool isDirectory(const std::string& path);

// Whether `path` (links followed) names a pipe, socket or device: an object
// that is neither a regular file nor a folder. A failed query is false.
bool isSpecialFile(const std::string& path);

// Identity of a file system object, to recognise a folder met again.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// One folder opened for listing. Entries come in the file system's order;
// "." and ".." never come out.
class Directory {
 public:
  static Result<Directory> open(const std::string& path);

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  FileId id() const { return id_; }

  // Moves to the next entry. Result false at the end; a failure is the
  // system's error text.
  Result<bool> next();
  // Name of the current entry, raw bytes as stored (UTF-8 on Windows, an
  // unpaired surrogate as U+FFFD).
  std::string_view name() const { return name_; }
  // Whether the current entry is a folder, links followed; a failed query
  // counts as not a folder. Costs a query only for links and unknown types.
  bool isDirectory() const;
  // What the current entry itself is, a link not followed; Other for a pipe,
  // socket or device, and for an entry whose type cannot be read.
  enum class Kind { Folder, File, Link, Other };
  Kind kind() const;

 private:
  Directory() = default;
#ifdef _WIN32
  struct Listing;  // the find handle and the current entry
  std::unique_ptr<Listing> listing_;
  std::string nameUtf8_;
  FileId id_;
  std::string_view name_;
#else
  void* dir_ = nullptr;  // DIR*
  FileId id_;
  std::string_view name_;
  unsigned char type_ = 0;
#endif
};

// Size and last modification of a file, taken from the open file itself.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since the epoch
};

// The largest files read whole: a document, and a picture for the preview.
inline constexpr std::uint64_t kDocumentSizeLimit = 64ull << 20;
inline constexpr std::uint64_t kPictureSizeLimit = 50ull << 20;

// Reads a whole file of at most `limit` bytes. Failure is the system's error
// text, coded TooLarge above the limit, NoPermission where access is denied.
// With `stamp`, also the file's size and modification time as they were when
// the reading began (filled for a file over the limit too).
Result<void> readFile(const std::string& path, std::string& out, FileStamp* stamp = nullptr,
                      std::uint64_t limit = kDocumentSizeLimit);

// A folder held open while many files below it are read: each file is then
// opened by its path relative to the folder, and the folder's own path is
// not looked up again for every one. A folder that cannot be held open is
// joined to each path instead.
class HeldFolder {
 public:
  explicit HeldFolder(const std::string& path);
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  // The folder's path, ending with a separator.
  const std::string& path() const { return path_; }

 private:
  friend class ReadBuffer;
  std::string path_;
#ifndef _WIN32
  int fd_ = -1;
#endif
};

// A growable read buffer reused across many files.
class ReadBuffer {
 public:
  // Reads the whole regular file at `path`; false if it cannot be opened,
  // read, is not a regular file or is larger than kDocumentSizeLimit.
  bool load(const char* path);
  // The same for the file at `relative` ("/" between names) below `folder`.
  bool load(const HeldFolder& folder, const char* relative);
  std::string_view view() const { return {data_.get(), size_}; }
  // Whether the last load failed for the file's size alone.
  bool tooLarge() const { return tooLarge_; }

 private:
#ifdef _WIN32
  std::string joined_;
#else
  bool loadAt(int folder, const char* path);
  bool reserve(std::size_t capacity);
#endif
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool tooLarge_ = false;
};

// Replaces the content of the existing file `target` (a canonical path)
// without ever leaving it truncated or half written, keeping the file's
// identity: the target must open for writing (no truncation). Usually the
// content goes to a new file beside it, is flushed, takes over the target's
// owner, permissions and extended attributes (ACLs among them) and is
// swapped in. A file with other hard links, one whose owner or group the new
// file could not take, or one in a folder that takes no new file is written
// in place instead, after a flushed copy of the old content (removed again
// at the end) that puts it back if the write fails. A target that disappears
// meanwhile is not created again. On failure the target is untouched and no
// new file remains; failures are coded NoPermission, TooLarge and NoSpace
// where that is the cause, and RestoreFailed (detail: where the copy of the
// old content stays) if the old content could not be put back.
//
// With `guard`, `stillCurrent` is asked whether the content about to be
// replaced is the one the caller expects: before anything is written, and
// again after the swap with the path that then holds the old content. A "no"
// puts the old content back, leaves nothing behind and sets `refused`.
// `written` receives the stamp of the new file.
struct ReplaceGuard {
  std::function<bool(const std::string& pathOfOldContent)> stillCurrent;
  bool refused = false;
  FileStamp written;
};
Result<void> replaceFileContent(const std::string& target, std::string_view content, ReplaceGuard* guard = nullptr);

// --- Private per-user state ------------------------------------------------

// The per-user state folder ($XDG_STATE_HOME, else ~/.local/state; on
// Windows %LOCALAPPDATA%).
Result<std::string> stateHome();

// Creates `path` and its missing parents; `path` itself ends up a folder
// that only its owner may enter (mode 700), fixing the mode of one that
// already exists.
Result<void> ensurePrivateFolder(const std::string& path);

// Writes `content` to `path` so that a reader or a crash sees either the old
// file or the whole new one; the file gets `mode` (e.g. 0600) from the start.
Result<void> writeFileAtomically(const std::string& path, std::string_view content, unsigned mode);

// Names of the entries of a folder ("." and ".." left out).
Result<std::vector<std::string>> folderEntries(const std::string& path);

// Renames the file `from` to `to`, replacing what `to` names (a link is
// replaced itself, never followed); both in one folder, so readers see the
// old file or the whole new one.
Result<void> moveReplacing(const std::string& from, const std::string& to);

// Removes a file; one that is already gone is no failure.
Result<void> removeFile(const std::string& path);

// --- Creating, renaming and trashing --------------------------------------

// Whether `path` names a regular file, links followed. A failed query is false.
bool isRegularFile(const std::string& path);

// Creates every missing folder of the absolute `path` (mkdir -p).
Result<void> createFolders(const std::string& path);

// Creates the new, empty file `path`. Result false when the name is already
// taken by anything, a dangling link included; that object is left alone.
Result<bool> createFileExclusive(const std::string& path);

// Renames `from` to `to` without ever replacing what `to` names. Result false
// when `to` is already taken; nothing is renamed then.
Result<bool> renameNoReplace(const std::string& from, const std::string& to);

// The same two below the canonical folder `base`, at `rel` (names joined by
// "/", none of them "." or ".."): each missing folder on the way is made
// relative to an open handle of its parent, and no link on the way is
// followed, so that nothing lands outside `base` even while its folders are
// swapped for links. A link in the way fails with WriteOutsideFolder.
Result<bool> createFileBelow(const std::string& base, const std::string& rel);
Result<bool> renameBelow(const std::string& from, const std::string& base, const std::string& rel);

// Moves `path` (the entry itself, not what a link points to) to the
// desktop's trash (on Windows the Recycle Bin of a fixed disk). Fails, and
// keeps the file, when no trash can take it.
Result<void> moveToTrash(const std::string& path);

// --- Program and desktop integration ---------------------------------------

// The running executable's path as the system reports it (raw bytes). When
// the program file was replaced while running, the path where it stood if a
// program stands there now; else a failure that says why.
Result<std::string> executablePath();

// Registers `exePath` for the current user as a program that opens Markdown
// files, with `iconSvg` as its icon; never makes it the default handler.
Result<void> registerMarkdownHandler(const std::string& exePath, std::string_view iconSvg);

}  // namespace vesk::platform
