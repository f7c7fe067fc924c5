/*
 * Builds version tokens from a file's stamp and a hash of its bytes. currentVersion reads a
 * canonical path as is, while markdownFileVersion first confines the path to the folder and
 * refuses content that is not UTF-8.
 */
#include "documents/version.hpp"

#include <cstdio>
#include <functional>

#include "documents/confined.hpp"
#include "documents/text.hpp"

namespace vesk::documents {

std::string versionToken(const platform::FileStamp& stamp, std::string_view bytes) {
  // std::hash values are only guaranteed stable within one run of the program, so tokens are meant
  // to be compared within it.
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  char buf[64];
  // For example, a size of 255 and a time of 16 give "ff-10-" followed by 16 hex digits of the
  // hash; the longest form is 50 characters, within buf.
  std::snprintf(buf, sizeof buf, "%llx-%llx-%016llx", static_cast<unsigned long long>(stamp.size),
                static_cast<unsigned long long>(stamp.modifiedNs), static_cast<unsigned long long>(hash));
  return buf;
}

Result<std::string> currentVersion(const std::string& target) {
  std::string bytes;
  platform::FileStamp stamp;
  if (auto r = platform::readFile(target, bytes, &stamp); !r) {
    // Too large to read, yet a version: a watch can still tell it changed.
    if (r.code() == ErrorCode::TooLarge) return Result<std::string>::ok(versionToken(stamp, {}) + "-large");
    return Result<std::string>::fail(r.error());
  }
  return Result<std::string>::ok(versionToken(stamp, bytes));
}

Result<std::string> markdownFileVersion(const std::string& folder, const std::string& path) {
  using R = Result<std::string>;
  auto target = confine(folder, path, Access::Read);
  if (!target) return target;
  std::string bytes;
  platform::FileStamp stamp;
  if (auto r = platform::readFile(*target, bytes, &stamp); !r)
    return R::fail(fileError(r.error(), path, ErrorCode::CannotRead));
  // A file that reads but is not valid UTF-8 gets no token.
  if (!text::isValidUtf8(bytes)) return R::fail(ErrorCode::NotUtf8);
  return R::ok(versionToken(stamp, bytes));
}

}  // namespace vesk::documents
