// The few OS calls the document service needs. POSIX flavour in posix/,
// Windows flavour in win32/; paths are UTF-8 on both.
#pragma once

#include <cstdint>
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

// Reads a whole file. Failure is the system's error text.
Result<void> readFile(const std::string& path, std::string& out);

// A growable read buffer reused across many files.
class ReadBuffer {
 public:
  // Reads the whole regular file at `path`; false if it cannot be opened,
  // read, or is not a regular file.
  bool load(const char* path);
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Replaces the content of the existing file `target` (a canonical path)
// without ever leaving it truncated or half written: the target must open for
// writing (no truncation), the content goes to a new file beside it, is
// flushed, takes over the target's permissions and is renamed over it. A
// target that disappears meanwhile is not created again. On failure the
// target is untouched and no new file remains.
Result<void> replaceFileContent(const std::string& target, std::string_view content);

// --- Program and desktop integration ---------------------------------------

// The running executable's path as the system reports it (raw bytes).
Result<std::string> executablePath();

// Registers `exePath` for the current user as a program that opens Markdown
// files, with `iconSvg` as its icon; never makes it the default handler.
Result<void> registerMarkdownHandler(const std::string& exePath, std::string_view iconSvg);

}  // namespace vesk::platform
