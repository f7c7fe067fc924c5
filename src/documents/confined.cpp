/*
 * Keeps reads and writes of documents inside the open folder. confine canonicalizes the folder and
 * the joined path, turns failures into errors, and refuses targets that lie outside the folder or
 * are special files. readMarkdownFile adds a read and a UTF-8 check. The write path replaces
 * content through the platform, with an optional check that the file still has the expected
 * version token. fileError turns platform failures into what the user is shown.
 */
#include "documents/confined.hpp"

#include "documents/text.hpp"
#include "documents/version.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

Result<std::string> confine(const std::string& folder, const std::string& path, Access access) {
  using R = Result<std::string>;
  const bool reading = access == Access::Read;
  // Both sides are canonical, so isWithin compares resolved paths, and links in the folder's own
  // path are resolved too.
  auto base = platform::canonicalPath(folder);
  if (!base) return R::fail(ErrorCode::FolderUnopenable, base.detail());
  // Existence is tested before confinement, so a missing file is reported
  // as missing wherever it would have been.
  auto target = platform::canonicalPath(platform::joinLexical(*base, path));
  if (!target && target.code() == ErrorCode::NoPermission) return R::fail(ErrorCode::NoPermission, path);
  // The access decides the code: a missing file is NotFound when reading and Gone when saving.
  if (!target) return R::fail(reading ? ErrorCode::NotFound : ErrorCode::Gone, path);
  // The target is canonical, so "../x.md" or a link leading out of the folder is refused here.
  if (!platform::isWithin(*target, *base)) {
    return R::fail(reading ? ErrorCode::ReadOutsideFolder : ErrorCode::WriteOutsideFolder);
  }
  // A pipe, socket or device named like a document: reading would answer
  // nothing sensible (or hang) and a save could not replace it.
  if (platform::isSpecialFile(*target)) return R::fail(ErrorCode::NotAFile, path);
  return target;
}

Result<std::string> readMarkdownFile(const std::string& folder, const std::string& path) {
  using R = Result<std::string>;
  auto target = confine(folder, path, Access::Read);
  if (!target) return target;
  std::string bytes;
  if (auto r = platform::readFile(*target, bytes); !r)
    return R::fail(fileError(r.error(), path, ErrorCode::CannotRead));
  // Bytes that are not UTF-8 are refused with no detail.
  if (!text::isValidUtf8(bytes)) return R::fail(ErrorCode::NotUtf8);
  return R::ok(std::move(bytes));
}

Error fileError(const Error& error, const std::string& path, ErrorCode fallback) {
  switch (error.code) {
    case ErrorCode::TooLarge:
      // Only a save, with fallback CannotWrite, turns TooLarge into TooLargeToSave.
      return {fallback == ErrorCode::CannotWrite ? ErrorCode::TooLargeToSave : ErrorCode::TooLarge, path};
    case ErrorCode::NoPermission:
    case ErrorCode::NoSpace:
      return {error.code, path};
    case ErrorCode::RestoreFailed:
      // RestoreFailed keeps its own detail, not the path.
      return error;
    default:
      // Any other code becomes the fallback; the system's detail is kept and the path is dropped.
      return {fallback, error.detail};
  }
}

Result<void> writeMarkdownFile(const std::string& folder, const std::string& path, std::string_view content) {
  auto r = writeMarkdownFileExpecting(folder, path, content, std::nullopt);
  return r ? Result<void>::ok() : Result<void>::fail(r.error());
}

Result<Written> writeMarkdownFileExpecting(const std::string& folder, const std::string& path, std::string_view content,
                                           const std::optional<std::string>& expect) {
  using R = Result<Written>;
  auto target = confine(folder, path, Access::Write);
  if (!target) return R::fail(target.error());
  platform::ReplaceGuard guard;
  if (expect) {
    // The guard lives in this call, so capturing expect by reference holds. A file whose version
    // cannot be read counts as changed.
    guard.stillCurrent = [&](const std::string& old) {
      auto now = currentVersion(old);
      return now && *now == *expect;
    };
  }
  if (auto r = platform::replaceFileContent(*target, content, &guard); !r) {
    // refused tells a refusal by the check apart from a failed write.
    if (guard.refused) return R::fail(ErrorCode::ChangedElsewhere, path);
    return R::fail(fileError(r.error(), path, ErrorCode::CannotWrite));
  }
  // The token is made from the stamp the replacement recorded and the bytes written, so the caller
  // can give it as expect on the next save.
  return R::ok({std::move(*target), versionToken(guard.written, content)});
}

}  // namespace vesk::documents
