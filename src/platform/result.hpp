// A value or one coded error, for code below the command channel. What the
// user reads is made from the code at the command layer (errors.hpp); here
// an error carries only the code and the system's detail.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vesk {

enum class ErrorCode {
  Io,                  // a system call failed; the detail is the system's text
  Internal,            // a bug: a handler threw or never answered
  UnknownCommand,      // detail: the command's name
  InvalidArguments,    // detail: what the argument decoder says
  BadRequest,          // not a command call at all; detail: which way
  Superseded,          // a newer call of the same command replaced this one
  NoWindowHandle,      // the window's title bar cannot be reached
  NoDialog,            // no window to hang a dialog on
  NoBrowser,           // no window to hand a URL over from
  UrlNotAllowed,       // detail: the URL
  NotOnWindowsYet,     // detail: the command's name
  NoMainLoop,          // watching needs an event loop
  FolderUnopenable,    // the folder cannot be resolved
  NotAFolder,          // detail: the folder as given
  FolderUnreadable,    // listing a folder failed
  EntryUnreadable,     // reading a folder's next entry failed
  NotFound,            // detail: the path as given
  Gone,                // a file to change is missing; detail: the path
  ReadOutsideFolder,   // a path that leaves the open folder, for reading
  WriteOutsideFolder,  // ... and for writing
  NotAFile,            // a pipe, socket or device; detail: the path
  CannotRead,          // detail: the system's text
  NotUtf8,             // the file's bytes are not UTF-8
  CannotWrite,         // detail: the system's text
  ChangedElsewhere,    // detail: the path
  AlreadyExists,       // detail: the relative path taken
  BadName,             // detail: the name asked for
  NotMarkdown,         // detail: the path
  CannotCreate,        // detail: the system's text
  CannotRename,        // detail: the system's text
  NoTrash,             // detail: the system's text
  NotAPicture,         // detail: the path
  PictureRefused,      // not one of the picture types taken; detail: the name
  PictureMismatch,     // the bytes are another type than the name says; detail: the name
  PictureTooLarge,     // detail: the name
  PictureDataBad,      // the picture's data is not base64
  PictureUnreadable,   // a dropped file cannot be read; detail: the system's text
  PictureNotSaved,     // detail: the system's text
  NoProgramPath,       // the executable's path cannot be read
  ProgramGone,         // detail: where the replaced program stood
  CannotRegister,      // detail: the system's text
  DraftNotSaved,       // detail: the underlying error's text
  DraftsUnreadable,
  DraftNotDropped,
  NoPermission,       // detail: the path (the system's text below the command layer)
  TooLarge,           // a file over the size limit, or beyond the system's; detail as above
  TooLargeToSave,     // detail: the path
  NoSpace,            // the disk or quota is full; detail as above
  RestoreFailed,      // a failed in-place save; detail: where the old content stays
  HiddenName,         // a document name the tree would not show; detail: the name asked for
  NotTheOpenFolder,   // a window's file command for another folder; detail: the folder
  ExportNameBad,      // an export target without its format's ending; detail: the target
  ExportOutside,      // neither inside the open folder nor picked in the save dialog; detail: the target
  ExportNotSaved,     // detail: the system's text
  PrintFailed,        // detail: the engine's text
  NoPrinting,         // no window whose page could be printed
  DraftPieceMissing,  // a draft's piece that does not follow the one before; detail: its number
};
inline constexpr int kErrorCodeCount = static_cast<int>(ErrorCode::DraftPieceMissing) + 1;

struct Error {
  ErrorCode code = ErrorCode::Internal;
  std::string detail;
};

template <class T>
class [[nodiscard]] Result {
 public:
  static Result ok(T value) {
    Result r;
    r.value_ = std::move(value);
    return r;
  }
  static Result fail(const Error& error) {
    Result r;
    r.error_ = error;
    return r;
  }
  static Result fail(ErrorCode code, std::string detail = {}) { return fail(Error{code, std::move(detail)}); }

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Error& error() const { return error_; }
  ErrorCode code() const { return error_.code; }
  const std::string& detail() const { return error_.detail; }

 private:
  std::optional<T> value_;
  Error error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  static Result ok() { return Result(); }
  static Result fail(Error error) {
    Result r;
    r.failed_ = true;
    r.error_ = std::move(error);
    return r;
  }
  static Result fail(ErrorCode code, std::string detail = {}) { return fail(Error{code, std::move(detail)}); }

  explicit operator bool() const { return !failed_; }
  const Error& error() const { return error_; }
  ErrorCode code() const { return error_.code; }
  const std::string& detail() const { return error_.detail; }

 private:
  bool failed_ = false;
  Error error_;
};

// `r`, a failure taking `code` and keeping its detail: for a service that
// names which of its steps failed.
template <class T>
Result<T> recoded(Result<T> r, ErrorCode code) {
  if (!r) return Result<T>::fail(code, r.detail());
  return r;
}

}  // namespace vesk
