// What both platform flavours share, built on their own Directory.
#include "platform/platform.hpp"

namespace vesk::platform {

Result<std::vector<std::string>> folderEntries(const std::string& path) {
  using R = Result<std::vector<std::string>>;
  auto dir = Directory::open(path);
  if (!dir) return R::fail(dir.error());
  std::vector<std::string> names;
  for (;;) {
    auto more = dir->next();
    if (!more) return R::fail(more.error());
    if (!*more) break;
    names.emplace_back(dir->name());
  }
  return R::ok(std::move(names));
}

}  // namespace vesk::platform
